// Runs each scenario file against a build of the program: natively over the
// in-process stand-in, or the Windows executable under Wine with the stand-in
// DLL installed in a private prefix. Both read the same files.
//
// A scenario file holds the stand-in's statements and these lines:
//   run PROGRAM [ARGUMENT ...]   what to start (default: kx7mode)
//   out TEXT / err TEXT          one expected line of standard output / error
//   exit N                       the expected exit status (-1 is 255)
//   journal TEXT                 one expected line of the library's journal
//   plant beside|cwd             a stray atiadlxx.dll beside the program or in
//                                its working directory (Wine only)
//   stdout pipe|closed|full      standard output is a pipe, a closed
//                                descriptor or /dev/full instead of a file
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "e2e/process.h"
#include "standin/standin.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    std::string Kind;         // native, wine32 or wine64
    fs::path Programs;        // folder of the programs
    fs::path StandinDlls;     // folder of the stand-in DLLs (Wine)
    fs::path Scenarios;
    fs::path Scratch;
    std::vector<std::string> Wrapper;  // native: runs each program under this, e.g. valgrind
};

Target TheTarget;

struct ScenarioFile {
    std::string Name;
    std::string StandinText;
    std::vector<std::string> Command = {"kx7mode"};
    std::string Stdout;
    std::string Stderr;
    int iExitStatus = -2;
    std::vector<std::string> Journal;
    std::vector<std::string> Plants;
    ProcessRun::Stdout StdoutKind = ProcessRun::File;

    friend void PrintTo(const ScenarioFile &Scenario, std::ostream *Out) { *Out << Scenario.Name; }
};

std::vector<std::string> Words(const std::string &Text)
{
    std::istringstream In(Text);
    std::vector<std::string> List;
    for (std::string Word; In >> Word;) {
        List.push_back(Word);
    }
    return List;
}

// Splits a line into its keyword and the text after the one blank behind it.
std::pair<std::string, std::string> KeywordAndRest(const std::string &Line)
{
    const std::size_t iBlank = Line.find(' ');
    if (iBlank == std::string::npos) {
        return {Line, ""};
    }
    return {Line.substr(0, iBlank), Line.substr(iBlank + 1)};
}

ProcessRun::Stdout StdoutKindNamed(const std::string &Name)
{
    if (Name == "pipe") {
        return ProcessRun::Pipe;
    }
    if (Name == "closed") {
        return ProcessRun::Closed;
    }
    if (Name == "full") {
        return ProcessRun::Full;
    }
    throw std::runtime_error("no standard output of kind '" + Name + "'");
}

ScenarioFile ReadScenarioFile(const fs::path &Path)
{
    ScenarioFile Scenario;
    Scenario.Name = Path.stem().string();
    std::ifstream In(Path);
    for (std::string Line; std::getline(In, Line);) {
        const auto [Keyword, Rest] = KeywordAndRest(Line);
        if (Keyword == "run") {
            Scenario.Command = Words(Rest);
        } else if (Keyword == "out") {
            Scenario.Stdout += Rest + "\n";
        } else if (Keyword == "err") {
            Scenario.Stderr += Rest + "\n";
        } else if (Keyword == "exit") {
            Scenario.iExitStatus = std::stoi(Rest) & 0xff;
        } else if (Keyword == "journal") {
            Scenario.Journal.push_back(Rest);
        } else if (Keyword == "plant") {
            Scenario.Plants.push_back(Rest);
        } else if (Keyword == "stdout") {
            Scenario.StdoutKind = StdoutKindNamed(Rest);
        } else {
            Scenario.StandinText += Line + "\n";
        }
    }
    return Scenario;
}

std::vector<ScenarioFile> AllScenarios()
{
    std::vector<fs::path> Paths;
    for (const fs::directory_entry &Entry : fs::directory_iterator(TheTarget.Scenarios)) {
        if (Entry.path().extension() == ".scenario") {
            Paths.push_back(Entry.path());
        }
    }
    std::sort(Paths.begin(), Paths.end());
    std::vector<ScenarioFile> Scenarios;
    for (const fs::path &Path : Paths) {
        Scenarios.push_back(ReadScenarioFile(Path));
    }
    return Scenarios;
}

std::string ReadText(const fs::path &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteText(const fs::path &Path, const std::string &Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> List;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) {
        List.push_back(Line);
    }
    return List;
}

// Windows text mode ends lines with CRLF; the expectations use LF.
std::string FoldLineEnds(std::string Text)
{
    std::string Folded;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) {
            Folded += Text[i];
        }
    }
    return Folded;
}

struct Observed {
    ProcessResult Process;
    std::vector<std::string> Journal;
};

Observed RunNative(const ScenarioFile &Scenario)
{
    const fs::path Scratch = TheTarget.Scratch / Scenario.Name;
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    WriteText(Scratch / "scenario.txt", Scenario.StandinText);
    ProcessRun Run;
    Run.Arguments = TheTarget.Wrapper;
    Run.Arguments.push_back((TheTarget.Programs / (Scenario.Command[0] + "_native")).string());
    Run.Arguments.insert(Run.Arguments.end(), Scenario.Command.begin() + 1, Scenario.Command.end());
    Run.Environment = {"KX7_STANDIN_SCENARIO=" + (Scratch / "scenario.txt").string(),
                       "KX7_STANDIN_JOURNAL=" + (Scratch / "journal.txt").string()};
    Run.WorkingDirectory = Scratch.string();
    Run.StdoutKind = Scenario.StdoutKind;
    Observed Result{RunProcess(Run, Scratch.string()), {}};
    Result.Journal = Lines(ReadText(Scratch / "journal.txt"));
    return Result;
}

// The Wine prefix, made once for the whole run, with a wineserver that stays
// up between the runs.
class WinePrefix {
public:
    static fs::path Root() { return TheTarget.Scratch / "prefix"; }
    static fs::path DriveC() { return Root() / "drive_c"; }
    static fs::path System32() { return DriveC() / "windows" / "system32"; }

    static std::vector<std::string> Environment()
    {
        return {"WINEPREFIX=" + Root().string(), std::string("WINEARCH=") + (TheTarget.Kind == "wine32" ? "win32" : "win64"),
                "WINEDEBUG=-all",
                // Never Wine's own library of these names: only a file installed
                // in the prefix, as on a real machine.
                "WINEDLLOVERRIDES=atiadlxx,atiadlxy=n"};
    }

    static void Run(const std::vector<std::string> &Command, bool bMustSucceed = true)
    {
        ProcessRun Step;
        Step.Arguments = Command;
        Step.Environment = Environment();
        Step.WorkingDirectory = TheTarget.Scratch.string();
        Step.iTimeoutSeconds = 300;
        const ProcessResult Result = RunProcess(Step, TheTarget.Scratch.string());
        if (bMustSucceed && Result.iExitStatus != 0) {
            throw std::runtime_error(Command[0] + " failed: " + Result.Stderr);
        }
    }
};

class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        fs::create_directories(TheTarget.Scratch);
        if (!fs::exists(WinePrefix::Root() / "system.reg")) {
            fs::remove_all(WinePrefix::Root());
            WinePrefix::Run({"wineboot", "-i"});
        }
        // A wineserver that stays up for every run, so that none is started
        // with a run's standard output.
        WinePrefix::Run({"wineserver", "-k"}, false);
        WinePrefix::Run({"wineserver", "-p"});
        // Wine's own background processes start with the first program and
        // keep its standard output open: let them hold a file, not a
        // scenario's pipe.
        WinePrefix::Run({"wine", "cmd.exe", "/c", "exit"});
        fs::create_directories(WinePrefix::DriveC() / "app");
        fs::create_directories(WinePrefix::DriveC() / "work");
    }

    void TearDown() override { WinePrefix::Run({"wineserver", "-k"}); }
};

// The DLL that exports what the scenario's library exports.
fs::path StandinDllFor(const standin::Scenario &Scene)
{
    const std::set<std::string> &Missing = Scene.MissingEntryPoints;
    if (Missing.empty()) {
        return TheTarget.StandinDlls / "standin-all.dll";
    }
    if (Missing.size() == 1) {
        return TheTarget.StandinDlls / ("standin-no-" + *Missing.begin() + ".dll");
    }
    if (Missing.size() == standin::Exports().size()) {
        return TheTarget.StandinDlls / "standin-none.dll";
    }
    throw std::runtime_error("no stand-in DLL lacks exactly these entry points");
}

void InstallLibraries(const ScenarioFile &Scenario, const fs::path &App, const fs::path &Work)
{
    const standin::Scenario Scene = standin::ParseScenario(Scenario.StandinText);
    for (const char *FileName : {"atiadlxx.dll", "atiadlxy.dll"}) {
        fs::remove(WinePrefix::System32() / FileName);
        fs::remove(App / FileName);
        fs::remove(Work / FileName);
    }
    const fs::path Dll = StandinDllFor(Scene);
    for (const std::string &FileName : Scene.Files) {
        fs::copy_file(Dll, WinePrefix::System32() / FileName);
    }
    for (const std::string &Where : Scenario.Plants) {
        fs::copy_file(TheTarget.StandinDlls / "standin-all.dll", (Where == "beside" ? App : Work) / "atiadlxx.dll");
    }
}

Observed RunUnderWine(const ScenarioFile &Scenario)
{
    const fs::path App = WinePrefix::DriveC() / "app";
    const fs::path Work = WinePrefix::DriveC() / "work";
    InstallLibraries(Scenario, App, Work);
    const std::string Exe = Scenario.Command[0] + ".exe";
    fs::copy_file(TheTarget.Programs / Exe, App / Exe, fs::copy_options::overwrite_existing);
    WriteText(Work / "scenario.txt", Scenario.StandinText);
    fs::remove(Work / "journal.txt");

    ProcessRun Run;
    Run.Arguments = Scenario.Command;
    Run.Arguments[0] = "C:\\app\\" + Exe;
    Run.Arguments.insert(Run.Arguments.begin(), "wine");
    Run.Environment = WinePrefix::Environment();
    Run.Environment.push_back("KX7_STANDIN_SCENARIO=C:\\work\\scenario.txt");
    Run.Environment.push_back("KX7_STANDIN_JOURNAL=C:\\work\\journal.txt");
    Run.WorkingDirectory = Work.string();
    Run.StdoutKind = Scenario.StdoutKind;
    Observed Result{RunProcess(Run, TheTarget.Scratch.string()), {}};
    Result.Process.Stdout = FoldLineEnds(Result.Process.Stdout);
    Result.Process.Stderr = FoldLineEnds(Result.Process.Stderr);
    Result.Journal = Lines(ReadText(Work / "journal.txt"));
    return Result;
}

class ScenarioTest : public ::testing::TestWithParam<ScenarioFile> {};

TEST_P(ScenarioTest, OutputExitStatusAndJournal)
{
    const ScenarioFile &Scenario = GetParam();
    ASSERT_NE(Scenario.iExitStatus, -2) << "the scenario names no exit status";
    const Observed Result = TheTarget.Kind == "native" ? RunNative(Scenario) : RunUnderWine(Scenario);
    EXPECT_EQ(Result.Process.Stdout, Scenario.Stdout);
    EXPECT_EQ(Result.Process.Stderr, Scenario.Stderr);
    EXPECT_EQ(Result.Process.iExitStatus, Scenario.iExitStatus);
    EXPECT_EQ(Result.Journal, Scenario.Journal);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(AllScenarios()),
                         [](const ::testing::TestParamInfo<ScenarioFile> &Info) {
                             std::string Name = Info.param.Name;
                             std::replace(Name.begin(), Name.end(), '-', '_');
                             return Name;
                         });

// --target=native|wine32|wine64 --programs=DIR --scenarios=DIR --scratch=DIR
// [--standin=DIR] [--wrapper=PROGRAM,ARGUMENT,...]; read before gtest
// registers the scenarios.
void ReadTarget(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string Argument = argv[i];
        const std::size_t iEquals = Argument.find('=');
        const std::string Key = Argument.substr(0, iEquals);
        std::string Value = iEquals == std::string::npos ? "" : Argument.substr(iEquals + 1);
        if (Key == "--target") {
            TheTarget.Kind = Value;
        } else if (Key == "--programs") {
            TheTarget.Programs = fs::absolute(Value);
        } else if (Key == "--standin") {
            TheTarget.StandinDlls = fs::absolute(Value);
        } else if (Key == "--scenarios") {
            TheTarget.Scenarios = fs::absolute(Value);
        } else if (Key == "--scratch") {
            TheTarget.Scratch = fs::absolute(Value);
        } else if (Key == "--wrapper") {
            std::replace(Value.begin(), Value.end(), ',', ' ');
            TheTarget.Wrapper = Words(Value);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    ReadTarget(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (TheTarget.Kind != "native") {
        ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    }
    return RUN_ALL_TESTS();
}
