// Runs the scenario table against one build of the programs: natively over
// the in-process stand-in (optionally under a wrapper such as valgrind), or
// the Windows executables under Wine with the stand-in DLL in a private
// prefix. See tests/scenarios/README.md.
//
//   runner --list --scenarios=DIR [--target=T]     every run's name for the target; checks every file
//   runner --show=NAME --scenarios=DIR             one run as read, includes and rows resolved
//   runner --run=NAME --scenarios=DIR TARGET...    one run; 0 when it gives what it must
//   runner --update TARGET... FILE...              rewrites the files' expectations from what
//                                                  the programs did
//
// TARGET: --target=native|wine32|wine64 --programs=DIR --scratch=DIR
//         [--wrapper=PROGRAM,ARGUMENT,...] [--timeout=SECONDS]
//         Wine: --standin=DIR --wine=RECIPE --prefix=DIR --deploy=DIR
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "e2e/process.h"
#include "scenario/language.h"

namespace fs = std::filesystem;
using scenario::Expectation;

namespace {

// Also the order in which Check reports differences, Show prints expectations and Update appends
// kinds that a file has no lines for.
const Expectation AllKinds[] = {
    Expectation::Stdout, Expectation::Stderr, Expectation::Exit, Expectation::Journal, Expectation::Log};

struct Options {
    std::string Mode;  // list, show, run or update
    std::string Name;
    fs::path Scenarios;
    std::string Target = "native";
    fs::path Programs;
    fs::path Scratch;
    fs::path StandinDlls;
    fs::path WineRecipe;
    fs::path Prefix;
    fs::path Deploy;
    // Put in front of the native program, the wrapper's own program first; empty runs the program
    // directly. The Wine targets do not use it.
    std::vector<std::string> Wrapper;
    int iTimeoutSeconds = 300;
    // The arguments that do not begin with "--"; only the update mode reads them.
    std::vector<fs::path> Files;
};

// A type of its own so that main can tell a wrong command line from a run that could not be made,
// and mark its message with the runner's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty parts in the middle are kept, but none follows a final separator: "a,,b" gives "a", "" and
// "b", while "a,b," gives "a" and "b". An empty Text gives no parts.
std::vector<std::string> SplitOn(const std::string &Text, char Separator)
{
    std::vector<std::string> Parts;
    std::istringstream In(Text);
    for (std::string Part; std::getline(In, Part, Separator);) {
        Parts.push_back(Part);
    }
    return Parts;
}

Options ReadOptions(int argc, char **argv)
{
    Options O;
    // Each handler gets the text after the equals sign. Paths are made absolute here because the
    // child processes start in other working folders, where a relative path would lead elsewhere.
    const std::map<std::string, std::function<void(const std::string &)>> On = {
        {"--list", [&O](const std::string &) { O.Mode = "list"; }},
        {"--update", [&O](const std::string &) { O.Mode = "update"; }},
        {"--show",
         [&O](const std::string &v) {
             O.Mode = "show";
             O.Name = v;
         }},
        {"--run",
         [&O](const std::string &v) {
             O.Mode = "run";
             O.Name = v;
         }},
        {"--scenarios", [&O](const std::string &v) { O.Scenarios = fs::absolute(v); }},
        {"--target", [&O](const std::string &v) { O.Target = v; }},
        {"--programs", [&O](const std::string &v) { O.Programs = fs::absolute(v); }},
        {"--scratch", [&O](const std::string &v) { O.Scratch = fs::absolute(v); }},
        {"--standin", [&O](const std::string &v) { O.StandinDlls = fs::absolute(v); }},
        {"--wine", [&O](const std::string &v) { O.WineRecipe = fs::absolute(v); }},
        {"--prefix", [&O](const std::string &v) { O.Prefix = fs::absolute(v); }},
        {"--deploy", [&O](const std::string &v) { O.Deploy = fs::absolute(v); }},
        {"--wrapper", [&O](const std::string &v) { O.Wrapper = SplitOn(v, ','); }},
        {"--timeout", [&O](const std::string &v) { O.iTimeoutSeconds = std::stoi(v); }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string Argument = argv[i];
        if (Argument.rfind("--", 0) != 0) {
            O.Files.push_back(fs::absolute(Argument));
            continue;
        }
        // Only the first equals sign separates, so a value may hold more of them. "--timeout=30"
        // looks up "--timeout" and hands over "30"; "--list" has none, so the whole argument is
        // looked up and the handler gets an empty text.
        const std::size_t iEquals = Argument.find('=');
        const auto Handler = On.find(Argument.substr(0, iEquals));
        if (Handler == On.end()) {
            throw UsageError("unknown option " + Argument);
        }
        Handler->second(iEquals == std::string::npos ? "" : Argument.substr(iEquals + 1));
    }
    // Each mode option overwrites Mode, so with several on the command line the last one counts,
    // and so does its name.
    if (O.Mode.empty()) {
        throw UsageError("give --list, --show=NAME, --run=NAME or --update");
    }
    if (O.Target != "native" && O.Target != "wine32" && O.Target != "wine64") {
        throw UsageError("--target is native, wine32 or wine64, not " + O.Target);
    }
    return O;
}

// ---- Running ----

std::string ReadText(const fs::path &Path)
{
    // A missing file reads as empty, so a journal or log that the program never made compares as
    // having no lines.
    return ReadWholeFile(Path.string());
}

void WriteText(const fs::path &Path, const std::string &Text)
{
    // Binary, so that the bytes land as given; the log sizes that PlaceLog promises depend on it.
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    if (!Out) {
        throw std::runtime_error("cannot write " + Path.string());
    }
}

// Whether the last line had its newline is lost here: "a\nb" and "a\nb\n" both give "a" and "b".
// EndsLines exists to see that difference.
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
std::string FoldLineEnds(const std::string &Text)
{
    std::string Folded;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Drops a CR only when an LF follows directly. "a\r\n" becomes "a\n", "a\r\r\n" becomes
        // "a\r\n", and a CR on its own stays, so odd output still shows up as a difference.
        if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) {
            Folded += Text[i];
        }
    }
    return Folded;
}

ProcessRun::Stdout StdoutOf(scenario::OutputKind Kind)
{
    switch (Kind) {
    case scenario::OutputKind::Pipe: return ProcessRun::Pipe;
    case scenario::OutputKind::Closed: return ProcessRun::Closed;
    case scenario::OutputKind::Full: return ProcessRun::Full;
    default: return ProcessRun::File;
    }
}

// What one run left behind, in a form that both targets share, so that Check and Update need not
// know how it was made.
struct Observed {
    ProcessResult Process;
    std::vector<std::string> Journal;
    std::vector<std::string> Log;  // run.log in the working directory, its time stamps as TIME
};

// "2026-12-18T13:30:05Z pid=4711 ..." -> "TIME pid=PID ...": the programs'
// own clock is the system's under Wine, and process ids differ at each run.
// The lines end in CRLF on every target; a line without its CR keeps it
// visible as not ending so.
std::vector<std::string> LogLines(const fs::path &Path)
{
    std::vector<std::string> Lines;
    std::istringstream In(ReadText(Path));
    for (std::string Line; std::getline(In, Line);) {
        if (!Line.empty() && Line.back() == '\r') {
            Line.pop_back();
        } else {
            Line += " (no CR)";
        }
        const std::size_t Blank = Line.find(' ');
        // The stamp in the example above is 20 characters long, at positions 0 to 19, so its Z is
        // at 19 and the first blank at 20. A line without a blank fails the first test, and
        // Line[19] is then not read.
        if (Blank == 20 && Line[19] == 'Z') {
            Line = "TIME" + Line.substr(Blank);
        }
        const std::size_t Pid = Line.find(" pid=");
        // The search starts one past the match, since the match itself begins with a blank. A pid
        // that ends the line has no blank after it, and that line is left as it is.
        const std::size_t PidEnd = Pid == std::string::npos ? Pid : Line.find(' ', Pid + 1);
        if (PidEnd != std::string::npos) {
            Line = Line.substr(0, Pid) + " pid=PID" + Line.substr(PidEnd);
        }
        Lines.push_back(Line);
    }
    return Lines;
}

// Whom log-place foreign-owner gives run.log to: no user of the machine.
constexpr uid_t kForeignUid = 4242;

// What the run finds in its working folder: a run.log of R.LogBefore bytes,
// or a run.log that is a hard link or a symbolic link to other.txt, or a
// folder "linked" that is a symbolic link to the working folder itself.
void PlaceLog(const scenario::Run &R, const fs::path &Work)
{
    // The newline is one of the counted bytes: 5 gives four x and a newline, 1 gives the newline
    // alone.
    if (R.LogBefore > 0) {
        WriteText(Work / "run.log", std::string(static_cast<std::size_t>(R.LogBefore - 1), 'x') + "\n");
    }
    // Creating a link fails when run.log is already there, so neither of these two places can be
    // combined with a LogBefore above 0.
    if (R.LogPlace == "hard-link" || R.LogPlace == "symlink") {
        WriteText(Work / "other.txt", "");
        if (R.LogPlace == "hard-link") {
            fs::create_hard_link(Work / "other.txt", Work / "run.log");
        } else {
            // A relative target is resolved from the folder that holds the link, so this reaches
            // other.txt in Work wherever Work lies.
            fs::create_symlink("other.txt", Work / "run.log");
        }
    } else if (R.LogPlace == "linked-folder") {
        // The link points to its own folder: linked/run.log and run.log name the same file.
        fs::create_directory_symlink(".", Work / "linked");
    } else if (R.LogPlace == "folder-aside") {
        // This place and the two after it occupy the name run.log.1 before the program starts,
        // with a folder, a plain file or a second name of other.txt. The text in the files makes a
        // later change to them visible.
        fs::create_directory(Work / "run.log.1");
    } else if (R.LogPlace == "file-aside") {
        WriteText(Work / "run.log.1", "an older log\n");
    } else if (R.LogPlace == "hard-link-aside") {
        WriteText(Work / "other.txt", "keep\n");
        fs::create_hard_link(Work / "other.txt", Work / "run.log.1");
    } else if (R.LogPlace == "foreign-owner") {
        // Another user's, which anyone may write: only its owner refuses it.
        WriteText(Work / "run.log", "keep\n");
        // All permissions, 0777, without the three execute bits leaves 0666. Setting them
        // explicitly makes the result independent of the umask that applied when the file was
        // created.
        fs::permissions(Work / "run.log",
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
        if (chown((Work / "run.log").c_str(), kForeignUid, kForeignUid) != 0) {
            throw std::runtime_error("cannot give run.log to another user (the scenarios run as root)");
        }
    }
}

// A line for each name that must be absent from Work but is there, among
// the log's lines, so that the comparison shows it.
void NoteAbsent(const scenario::Run &R, const fs::path &Work, std::vector<std::string> &Log)
{
    // The status is taken of the name itself and not of what a link points to, so a dangling link
    // counts as there. A status that cannot be read for some other reason than absence is noted
    // too.
    for (const std::string &Name : R.Absent) {
        std::error_code Error;
        if (fs::symlink_status(Work / fs::u8path(Name), Error).type() != fs::file_type::not_found) {
            Log.push_back("(" + Name + " exists)");
        }
    }
}

fs::path ScratchOf(const Options &O, const scenario::Run &R)
{
    std::string Folder = R.Name;
    // The slashes of a run's name become dots, so PROGRAM/FILE/CASE gets the single folder
    // PROGRAM.FILE.CASE.
    std::replace(Folder.begin(), Folder.end(), '/', '.');
    const fs::path Scratch = O.Scratch / Folder;
    // Files of an earlier run must go first, since an old journal would be read as this run's when
    // the program writes none. The folder is not removed after the run, so its files can be looked
    // at.
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    return Scratch;
}

// One folder serves as the working folder, as the place of the scenario and the journal, and as
// the scratch directory where RunProcess puts its output files. Everything the program is to find
// is placed before it starts, and everything is read back after it has ended.
Observed RunNative(const Options &O, const scenario::Run &R)
{
    const fs::path Scratch = ScratchOf(O, R);
    WriteText(Scratch / "scenario.txt", R.LibraryText);
    PlaceLog(R, Scratch);
    ProcessRun Run;
    // With --wrapper=valgrind,-q the command becomes valgrind, -q, the program and then the run's
    // arguments. Without a wrapper the program itself comes first.
    Run.Arguments = O.Wrapper;
    Run.Arguments.push_back((O.Programs / (R.Program + "_native")).string());
    Run.Arguments.insert(Run.Arguments.end(), R.Arguments.begin(), R.Arguments.end());
    Run.Environment = {"KX7_STANDIN_SCENARIO=" + (Scratch / "scenario.txt").string(),
                       "KX7_STANDIN_JOURNAL=" + (Scratch / "journal.txt").string()};
    Run.WorkingDirectory = Scratch.string();
    Run.StdoutKind = StdoutOf(R.Stdout);
    Run.iTimeoutSeconds = O.iTimeoutSeconds;
    Observed Result{RunProcess(Run, Scratch.string()), {}, {}};
    Result.Journal = Lines(ReadText(Scratch / "journal.txt"));
    Result.Log = LogLines(Scratch / fs::u8path(R.LogName));
    // Must follow the line above, which replaces the whole list.
    NoteAbsent(R, Scratch, Result.Log);
    return Result;
}

// The stand-in DLL that exports what the run's library exports.
fs::path StandinDllFor(const Options &O, const standin::Scenario &Library)
{
    // Three cases have a DLL: nothing missing, exactly one entry point missing, with its name in
    // the file name, and all of them missing. Two missing out of a longer list, for example, ends
    // in the exception below.
    const std::set<std::string> &Missing = Library.MissingEntryPoints;
    if (Missing.empty()) {
        return O.StandinDlls / "standin-all.dll";
    }
    if (Missing.size() == 1) {
        return O.StandinDlls / ("standin-no-" + *Missing.begin() + ".dll");
    }
    if (Missing.size() == standin::Exports().size()) {
        return O.StandinDlls / "standin-none.dll";
    }
    throw std::runtime_error("no stand-in DLL lacks exactly these entry points");
}

// Called on the way to a Wine run only, so whatever is not wine32 is wine64 here.
std::string Bits(const Options &O)
{
    return O.Target == "wine32" ? "32" : "64";
}

// The recipe is called with the prefix, the word size and then Words. Words must not be empty,
// because its first entry names the step in the error text. The step has ProcessRun's own default
// time-out, not the one from --timeout; a step killed at that deadline has status -1 and so throws
// as well.
void RunRecipe(const Options &O, const std::vector<std::string> &Words, const fs::path &Scratch)
{
    ProcessRun Step;
    Step.Arguments = {O.WineRecipe.string(), O.Prefix.string(), Bits(O)};
    Step.Arguments.insert(Step.Arguments.end(), Words.begin(), Words.end());
    Step.WorkingDirectory = Scratch.string();
    const ProcessResult Result = RunProcess(Step, Scratch.string());
    if (Result.iExitStatus != 0) {
        throw std::runtime_error(Words[0] + " in the Wine prefix failed: " + Result.Stderr);
    }
}

// The library files in the system directory, and stray copies where the
// run plants them.
void InstallLibraries(const Options &O, const scenario::Run &R, const fs::path &App, const fs::path &Work,
                      const fs::path &Scratch)
{
    std::vector<std::string> Install = {"install", StandinDllFor(O, R.Library).string()};
    Install.insert(Install.end(), R.Library.Files.begin(), R.Library.Files.end());
    RunRecipe(O, Install, Scratch);
    // The prefix outlives the run, so both folders are emptied to keep an earlier run's files out
    // of this one. For the same reason two runs must not use one prefix at the same time.
    for (const fs::path &Folder : {App, Work}) {
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    for (const std::string &Where : R.Plants) {
        // "beside" means the program's folder, and any other word the working folder. The stray
        // copy is the DLL with all entry points, whatever the run's own library lacks.
        fs::copy_file(O.StandinDlls / "standin-all.dll", (Where == "beside" ? App : Work) / "atiadlxx.dll");
    }
}

// A deploy script's kx7modes.exe, installed as the package installs it: in
// the working folder (C:\work\, with its log folder), recorded in the
// registry, while the script runs from C:\app\ as from a fleet tool's
// cache, with a kx7modes.exe beside it (one that crashes) that it must
// never take.
void InstallForScript(const Options &O, const scenario::Run &R, const fs::path &Program, const fs::path &Work,
                      const fs::path &Scratch)
{
    // Only the program is left out for "none"; the registry entry below is still written, and so
    // points to a folder without it.
    if (R.Installed != "none") {
        fs::copy_file(Program, Work / "kx7modes.exe");
    }
    fs::create_directories(Work / "log" / "system");  // the installed log folders
    fs::copy_file(O.Programs / "tests-wine" / "crash_run.exe", O.Prefix / "drive_c" / "app" / "kx7modes.exe");
    // All registry steps are joined by "&" into one cmd line, so a single Wine start does them.
    // "&" goes on to the next command even after a failure, which matters because deleting a key
    // that does not exist fails.
    std::vector<std::string> Register = {"run", "wine", "cmd", "/c"};
    // An earlier run may have left the key in either registry view, so both are cleared before one
    // is written.
    for (const char *View : {"64", "32"}) {
        Register.insert(
            Register.end(),
            {"reg", "delete", "HKLM\\Software\\kx7mode", "/f", std::string("/reg:") + View, ">nul", "2>&1", "&"});
    }
    if (R.Installed != "unregistered") {
        // "32-bit-view" writes to the 32-bit view on both targets. Otherwise the view follows the
        // target, so on wine32 the two come to the same.
        const std::string View = R.Installed == "32-bit-view" ? "32" : Bits(O);
        const std::string Folder = R.Installed == "no-final-backslash" ? "C:\\work"
                                   : R.Installed == "no-drive"         ? "\\app\\"
                                                                       : "C:\\work\\";
        Register.insert(Register.end(),
                        {"reg",
                         "add",
                         "HKLM\\Software\\kx7mode",
                         "/v",
                         "InstallDir",
                         "/d",
                         Folder,
                         "/f",
                         "/reg:" + View,
                         ">nul",
                         "&"});
    }
    // Gives cmd a status of 0 whatever the steps before it returned; RunRecipe would otherwise
    // take a leftover failure for its own.
    Register.insert(Register.end(), {"exit", "0"});
    RunRecipe(O, Register, Scratch);
    // After the registry is written, which runs reg.exe from here too.
    if (R.PlantedTools) {
        for (const char *Tool : {"reg.exe", "find.exe"}) {
            fs::copy_file(
                O.Programs / "tests-wine" / "crash_run.exe", Work / Tool, fs::copy_options::overwrite_existing);
        }
    }
}

Observed RunUnderWine(const Options &O, const scenario::Run &R)
{
    const fs::path Scratch = ScratchOf(O, R);
    const fs::path App = O.Prefix / "drive_c" / "app";
    const fs::path Work = O.Prefix / "drive_c" / "work";
    // Has to come before anything else is put into App or Work, because it empties both.
    InstallLibraries(O, R, App, Work, Scratch);
    // The name the program gets in App. A session test comes before a script, and with a script
    // the program is kx7modes.exe whatever R.Program says.
    const std::string Exe = R.SessionTest      ? "kx7modes_session_test.exe"
                            : R.Script.empty() ? R.Program + ".exe"
                                               : "kx7modes.exe";
    // Where the program is copied from. For "crash" the source is crash_run.exe, but it is
    // installed under the expected name, so whoever starts it cannot tell by the name.
    const fs::path Program = R.SessionTest            ? O.Programs / "tests-wine" / Exe
                             : R.Installed == "crash" ? O.Programs / "tests-wine" / "crash_run.exe"
                                                      : O.Programs / Exe;
    if (R.Script.empty()) {
        fs::copy_file(Program, App / Exe);
    } else {
        InstallForScript(O, R, Program, Work, Scratch);
    }
    if (R.SessionTest) {
        WriteText(App / "session-test.txt", "0");  // this run is SYSTEM's in session 0, the one it starts is not
    }
    WriteText(Work / "scenario.txt", R.LibraryText);
    PlaceLog(R, Work);

    ProcessRun Run;
    // The command grows from left to right: the recipe's words, perhaps hold_first.exe with what
    // it holds, perhaps a launcher, the program or script, and last the run's arguments. Each
    // helper receives all that follows it as its own arguments, so the order of the blocks below
    // matters.
    Run.Arguments = {O.WineRecipe.string(), O.Prefix.string(), Bits(O), "run", "wine"};
    if (!R.Squat.empty() || !R.HoldOpen.empty()) {
        const char *const Hold = "hold_first.exe";
        fs::copy_file(O.Programs / "tests-wine" / Hold, App / Hold);
        // Squat is passed on as it stands, while HoldOpen is a name inside the working folder.
        // When both are set, Squat is the one used.
        const std::string What = R.Squat.empty() ? "C:\\work\\" + R.HoldOpen : R.Squat;
        Run.Arguments.insert(Run.Arguments.end(), {std::string("C:\\app\\") + Hold, What});
    }
    // The first case that fits decides, so a run that is both together and a session test is
    // started by run_together.exe.
    if (R.Together) {
        const char *const Together = "run_together.exe";
        fs::copy_file(O.Programs / "tests-wine" / Together, App / Together);
        Run.Arguments.insert(Run.Arguments.end(), {std::string("C:\\app\\") + Together, "C:\\app\\" + Exe});
    } else if (R.SessionTest) {
        // Given a handle to keep from its console run, and told whether that run outlived it.
        const char *const Check = "console_run_check.exe";
        fs::copy_file(O.Programs / "tests-wine" / Check, App / Check);
        Run.Arguments.push_back(std::string("C:\\app\\") + Check);
        if (R.KillSystemRun) {
            Run.Arguments.push_back("kill");
        }
        Run.Arguments.push_back("C:\\app\\" + Exe);
    } else if (R.Script.empty()) {
        Run.Arguments.push_back("C:\\app\\" + Exe);
    } else {
        fs::copy_file(O.Deploy / R.Script, App / R.Script);
        Run.Arguments.insert(Run.Arguments.end(), {"cmd", "/c", "C:\\app\\" + R.Script});
    }
    // Added last in all four cases, so a script gets the run's arguments just as a program does.
    Run.Arguments.insert(Run.Arguments.end(), R.Arguments.begin(), R.Arguments.end());
    // Windows paths, as the programs see them; they name the same files that are written and read
    // through Work here.
    Run.Environment = {"KX7_STANDIN_SCENARIO=C:\\work\\scenario.txt", "KX7_STANDIN_JOURNAL=C:\\work\\journal.txt"};
    if (R.Together) {
        Run.Environment.emplace_back(
            "KX7_STANDIN_STATE=C:\\work\\state.txt");  // the second run sees the first's change
    }
    Run.WorkingDirectory = Work.string();
    Run.StdoutKind = StdoutOf(R.Stdout);
    Run.iTimeoutSeconds = O.iTimeoutSeconds;
    Observed Result{RunProcess(Run, Scratch.string()), {}, {}};
    // Only the two streams are folded. The log's line ends are part of what is tested, and
    // LogLines deals with them itself.
    Result.Process.Stdout = FoldLineEnds(Result.Process.Stdout);
    Result.Process.Stderr = FoldLineEnds(Result.Process.Stderr);
    Result.Journal = Lines(ReadText(Work / "journal.txt"));
    Result.Log = LogLines(Work / fs::u8path(R.LogName));
    NoteAbsent(R, Work, Result.Log);
    return Result;
}

Observed Observe(const Options &O, const scenario::Run &R)
{
    // ReadOptions lets only three targets through, so anything but native is one of the two Wine
    // targets.
    return O.Target == "native" ? RunNative(O, R) : RunUnderWine(O, R);
}

// ---- Comparing ----

// What the run gave, of one kind, as the lines of a scenario file hold it.
std::vector<std::string> ActualOf(const Observed &Result, Expectation Kind)
{
    switch (Kind) {
    case Expectation::Stdout: return Lines(Result.Process.Stdout);
    case Expectation::Stderr: return Lines(Result.Process.Stderr);
    case Expectation::Journal: return Result.Journal;
    case Expectation::Log: return Result.Log;
    default: break;
    }
    const int iStatus = Result.Process.iExitStatus;
    // Statuses above 127 are shown as negative numbers: 255 becomes -1 and 128 becomes -128, while
    // 127 stays. This is for the text form only; Matches compares the status unfolded.
    return {std::to_string(iStatus > 127 ? iStatus - 256 : iStatus)};
}

bool EndsLines(const std::string &Text)
{
    return Text.empty() || Text.back() == '\n';
}

// How many lines equal Text.
int CountOf(const std::vector<std::string> &Lines, const std::string &Text)
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), Text));
}

bool CountsMatch(const std::vector<scenario::JournalCount> &Counts, const std::vector<std::string> &Lines)
{
    // Both bounds are included, so 0 to 0 demands that the line be absent. An empty list of counts
    // would pass, which is why Matches comes here only when there are some.
    return std::all_of(Counts.begin(), Counts.end(), [&Lines](const scenario::JournalCount &Count) {
        const int Found = CountOf(Lines, Count.Text);
        return Found >= Count.Least && Found <= Count.Most;
    });
}

// The counts that check Kind's lines in place of the lines themselves.
const std::vector<scenario::JournalCount> &CountsOf(const scenario::Run &R, Expectation Kind)
{
    // Static, because the function returns a reference and a local list would be gone by the time
    // the caller reads it. The other two results belong to R and live as long as it does.
    static const std::vector<scenario::JournalCount> None;
    return Kind == Expectation::Journal ? R.JournalCounts : Kind == Expectation::Log ? R.LogCounts : None;
}

// Decides one kind. Where the run has counts for it, they replace the comparison of the lines, and
// the order of the lines or further ones no longer matter; otherwise the lines must be equal in
// text, number and order.
bool Matches(const scenario::Run &R, const Observed &Result, Expectation Kind)
{
    if (Kind == Expectation::Exit) {
        return Result.Process.iExitStatus == R.iExitStatus;
    }
    if (!CountsOf(R, Kind).empty()) {
        return CountsMatch(CountsOf(R, Kind), ActualOf(Result, Kind));
    }
    const std::string &Whole = Kind == Expectation::Stdout ? Result.Process.Stdout : Result.Process.Stderr;
    if (Kind != Expectation::Journal && !EndsLines(Whole)) {
        return false;
    }
    return ActualOf(Result, Kind) == R.ExpectedTexts(Kind);
}

void PrintLines(const char *Keyword, const std::vector<std::string> &Texts, const char *Marker)
{
    for (const std::string &Text : Texts) {
        // LineForm is also what Update writes into a file, so a line shown here looks as it would
        // there.
        std::cout << Marker << scenario::LineForm(Keyword, Text) << "\n";
    }
}

// 0 when the run gave exactly what it must; otherwise each difference.
int Check(const Options &O, const scenario::Run &R)
{
    const Observed Result = Observe(O, R);
    // Comes before any comparison: output cut off by the kill would only add differences that say
    // nothing about the program.
    if (Result.Process.bTimedOut) {
        std::cout << R.Where.Text() << ": " << R.Name << " was still running after " << O.iTimeoutSeconds
                  << " s and was killed\n";
        return 1;
    }
    int iFailures = 0;
    // Goes on after a difference, so one run reports each kind that differs.
    for (const Expectation Kind : AllKinds) {
        if (Matches(R, Result, Kind)) {
            continue;
        }
        ++iFailures;
        const char *const Keyword = scenario::KeywordOf(Kind);
        std::cout << R.Where.Text() << ": " << R.Name << " on " << O.Target << ": '" << Keyword << "' differs\n";
        // CountsOf is empty for a kind checked line by line, and the loop then prints nothing.
        for (const scenario::JournalCount &Count : CountsOf(R, Kind)) {
            std::cout << "  expected " << Count.Least << " to " << Count.Most << " of: " << Count.Text << "\n";
            std::cout << "  actual:   " << CountOf(ActualOf(Result, Kind), Count.Text) << "\n";
        }
        PrintLines(Keyword, R.ExpectedTexts(Kind), "  expected: ");
        PrintLines(Keyword, ActualOf(Result, Kind), "  actual:   ");
    }
    return iFailures == 0 ? 0 : 1;
}

// The result points into Runs, which the caller must keep for as long as it uses the run; a
// temporary list would leave it dangling.
const scenario::Run &FindRun(const std::vector<scenario::Run> &Runs, const std::string &Name)
{
    for (const scenario::Run &R : Runs) {
        if (R.Name == Name) {
            return R;
        }
    }
    throw UsageError("no run named " + Name);
}

std::vector<scenario::Run> RunsOfFile(const std::string &Name, const fs::path &Scenarios)
{
    const std::vector<std::string> Parts = SplitOn(Name, '/');
    if (Parts.size() < 2) {
        throw UsageError("a run's name is PROGRAM/FILE or PROGRAM/FILE/CASE, not " + Name);
    }
    // PROGRAM/FILE/CASE leads to PROGRAM/FILE.scenario under Scenarios. The case is not needed to
    // find the file; FindRun picks it out by the full name.
    return scenario::ReadFile((Scenarios / Parts[0] / (Parts[1] + ".scenario")).string(), Parts[0]);
}

void Show(const scenario::Run &R)
{
    std::cout << "# " << R.Name << " (" << R.Where.Text() << ")\n" << R.LibraryText << "args";
    for (const std::string &Argument : R.Arguments) {
        // With an empty keyword LineForm's text starts with its separator, which is cut off here
        // because a blank has just been written. The count lines further down rely on that
        // separator instead.
        std::cout << " " << scenario::LineForm("", Argument).substr(1);
    }
    std::cout << "\n";
    for (const std::string &Where : R.Plants) {
        std::cout << "plant " << Where << "\n";
    }
    if (R.Together) {
        std::cout << "together\n";
    }
    if (!R.Squat.empty()) {
        std::cout << "squat " << R.Squat << "\n";
    }
    if (!R.HoldOpen.empty()) {
        std::cout << "hold-open " << R.HoldOpen << "\n";
    }
    if (R.SessionTest) {
        std::cout << (R.KillSystemRun ? "session-test killed\n" : "session-test\n");
    }
    if (!R.Installed.empty()) {
        std::cout << "installed " << R.Installed << "\n";
    }
    if (R.PlantedTools) {
        std::cout << "planted-tools\n";
    }
    if (!R.LogPlace.empty()) {
        std::cout << "log-place " << R.LogPlace << "\n";
    }
    for (const std::string &Name : R.Absent) {
        std::cout << "absent " << Name << "\n";
    }
    if (R.LogBefore > 0) {
        std::cout << "log-before " << R.LogBefore << "\n";
    }
    if (!R.OnlyOn.empty()) {
        std::cout << "only " << R.OnlyOn << "\n";
    }
    // Indexed by the value of scenario::OutputKind, so the names must stay in the order of that
    // enumeration, and a new kind needs its name here.
    const char *const Kinds[] = {"file", "pipe", "closed", "full"};
    std::cout << "stdout " << Kinds[static_cast<int>(R.Stdout)] << "\n";
    for (const Expectation Kind : AllKinds) {
        PrintLines(scenario::KeywordOf(Kind), R.ExpectedTexts(Kind), "");
    }
    for (const scenario::JournalCount &Count : R.JournalCounts) {
        std::cout << "journal-count " << Count.Least << " " << Count.Most << scenario::LineForm("", Count.Text) << "\n";
    }
    for (const scenario::JournalCount &Count : R.LogCounts) {
        std::cout << "log-count " << Count.Least << " " << Count.Most << scenario::LineForm("", Count.Text) << "\n";
    }
}

// ---- Updating ----

// The new lines of one kind that replace a file's own lines of that kind.
struct Rewrite {
    // Line numbers in the file, counted from 1. The set keeps them sorted, so its first entry is
    // where the new lines go; an empty set means that they are appended to the file.
    std::set<int> OldLines;
    std::vector<std::string> NewLines;
};

// The cases of one file share its expectation lines, so one text must suit them all. This throws
// when the cases gave different lines, or when an old line comes from an include or a case row and
// so cannot be replaced in place.
void AddRewrite(const std::vector<scenario::Run> &Runs, const std::vector<Observed> &Results, Expectation Kind,
                std::vector<Rewrite> &Rewrites)
{
    const char *const Keyword = scenario::KeywordOf(Kind);
    Rewrite Change;
    for (std::size_t k = 0; k < Runs.size(); ++k) {
        const auto Found = Runs[k].Expected.find(Kind);
        if (Found != Runs[k].Expected.end()) {
            for (const scenario::ExpectedLine &Line : Found->second) {
                if (Line.Where.bIncluded || Line.Where.bSubstituted) {
                    throw std::runtime_error(Line.Where.Text() + ": the expected '" + Keyword +
                                             "' comes from an include or a case row; update it by hand");
                }
                // Several cases usually name the same line; the set keeps it once.
                Change.OldLines.insert(Line.Where.iLine);
            }
        }
        const std::vector<std::string> Actual = ActualOf(Results[k], Kind);
        if (k > 0 && Actual != ActualOf(Results[0], Kind)) {
            throw std::runtime_error(Runs[k].Where.Text() + ": the cases give different '" + Keyword +
                                     "' lines; update them by hand");
        }
        // Started afresh for each case. The check above has made sure that every case gave the
        // same lines as the first, so it does not matter that the last one's remain.
        Change.NewLines.clear();
        for (const std::string &Text : Actual) {
            Change.NewLines.push_back(scenario::LineForm(Keyword, Text));
        }
    }
    Rewrites.push_back(Change);
}

void ApplyRewrites(const fs::path &File, const std::vector<Rewrite> &Rewrites)
{
    const std::vector<std::string> Old = Lines(ReadText(File));
    std::map<int, const Rewrite *> StartsAt;
    std::set<int> Dropped;
    std::vector<const Rewrite *> Appended;
    for (const Rewrite &Change : Rewrites) {
        if (Change.OldLines.empty()) {
            Appended.push_back(&Change);
        } else {
            StartsAt[*Change.OldLines.begin()] = &Change;
            Dropped.insert(Change.OldLines.begin(), Change.OldLines.end());
        }
    }
    std::string Text;
    for (int iLine = 1; iLine <= static_cast<int>(Old.size()); ++iLine) {
        // Must come before the test for dropped lines, since the line that marks the place is
        // itself one of them.
        if (const auto Start = StartsAt.find(iLine); Start != StartsAt.end()) {
            for (const std::string &Line : Start->second->NewLines) {
                Text += Line + "\n";
            }
        }
        if (Dropped.count(iLine) == 0) {
            // Every kept line gets a newline, so a last line that had none gains one.
            Text += Old[static_cast<std::size_t>(iLine - 1)] + "\n";
        }
    }
    for (const Rewrite *Change : Appended) {
        for (const std::string &Line : Change->NewLines) {
            Text += Line + "\n";
        }
    }
    // The file is opened for writing only now, after the old text has been read and the new one is
    // complete.
    WriteText(File, Text);
}

void Update(const Options &O, const fs::path &File)
{
    // The program's name is that of the folder holding the file, the same rule by which RunsOfFile
    // finds a file from a run's name.
    const std::vector<scenario::Run> Runs = scenario::ReadFile(File.string(), File.parent_path().filename().string());
    // Checked for the whole file before the first program is started, so that one unsuitable run
    // stops the update without any waiting.
    for (const scenario::Run &R : Runs) {
        // What the native programs do says nothing of a run they do not make.
        if (!R.OnlyOn.empty() && O.Target.rfind(R.OnlyOn, 0) != 0) {
            throw std::runtime_error(R.Where.Text() + ": " + R.Name + " runs only on " + R.OnlyOn + ", not " +
                                     O.Target + "; " + File.string() + " is not rewritten");
        }
    }
    // All runs are made before anything is written. An exception up to that point leaves the file
    // as it was.
    std::vector<Observed> Results;
    for (const scenario::Run &R : Runs) {
        Results.push_back(Observe(O, R));
        if (Results.back().Process.bTimedOut) {
            throw std::runtime_error(R.Where.Text() + ": still running after the time-out; nothing rewritten");
        }
    }
    std::vector<Rewrite> Rewrites;
    for (const Expectation Kind : AllKinds) {
        // One run that differs is enough to rewrite the kind, and AddRewrite then looks at all
        // runs. A kind that matches throughout keeps its lines untouched, including where they
        // stand.
        bool bAllMatch = true;
        for (std::size_t k = 0; k < Runs.size(); ++k) {
            bAllMatch = bAllMatch && Matches(Runs[k], Results[k], Kind);
        }
        if (!bAllMatch) {
            AddRewrite(Runs, Results, Kind, Rewrites);
        }
    }
    if (!Rewrites.empty()) {
        ApplyRewrites(File, Rewrites);
        std::cout << "updated " << File.string() << "\n";
    }
}

int Main(int argc, char **argv)
{
    const Options O = ReadOptions(argc, argv);
    if (O.Mode == "list") {
        for (const scenario::Run &R : scenario::ReadTable(O.Scenarios.string())) {
            // Compares only the start of the target, so "wine" would fit both wine32 and wine64,
            // and a full name only itself.
            if (R.OnlyOn.empty() || O.Target.rfind(R.OnlyOn, 0) == 0) {
                std::cout << R.Name << "\n";
            }
        }
        return 0;
    }
    if (O.Mode == "update") {
        int iFailures = 0;
        for (const fs::path &File : O.Files) {
            // Caught per file, so one that cannot be updated does not keep the others from it; the
            // exit status of 1 still tells that something failed.
            try {
                Update(O, File);
            } catch (const std::exception &Problem) {
                std::cerr << Problem.what() << "\n";
                ++iFailures;
            }
        }
        return iFailures == 0 ? 0 : 1;
    }
    // Show and run share these steps. Runs has to stay a named variable, because R refers to an
    // element of it.
    const std::vector<scenario::Run> Runs = RunsOfFile(O.Name, O.Scenarios);
    const scenario::Run &R = FindRun(Runs, O.Name);
    if (O.Mode == "show") {
        Show(R);
        return 0;
    }
    return Check(O, R);
}

}  // namespace

int main(int argc, char **argv)
{
    // Status 1 is left to Main, for a run that differs or a file not updated; 2 means that the
    // work could not be done at all. UsageError has to be caught first, because the handler for
    // std::exception would take it too.
    try {
        return Main(argc, argv);
    } catch (const UsageError &Problem) {
        std::cerr << "runner: " << Problem.what() << "\n";
        return 2;
    } catch (const std::exception &Problem) {
        std::cerr << Problem.what() << "\n";
        return 2;
    }
}
