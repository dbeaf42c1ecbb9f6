#include "kx7modes/task.h"
#include "kx7modes/task_sessions.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "kx7modes/options.h"
#include "rules/event_log.h"
#include "rules/log_file.h"
#include "rules/task_xml.h"
#include "rules/console_run.h"
#include "rules/object_security.h"
#include "platform/program_file.h"
#include "rules/run_log.h"
#include "rules/sha256.h"
#include "platform/standard_streams.h"
#include "platform/task_scheduler.h"
#include "platform/text_encoding.h"
#include "rules/windows_error.h"

namespace {

std::string TaskPath()
{
    return std::string("\\") + kLogonTaskName;
}

int Status(TaskStatus Value)
{
    return static_cast<int>(Value);
}

// What the two failures an administrator can mend mean.
const char *SchedulerHint(long Code)
{
    constexpr long kAccessDenied = static_cast<long>(0x80070005UL);
    constexpr long kClassNotRegistered = static_cast<long>(0x80040154UL);
    return Code == kAccessDenied         ? " (access denied: run it as an administrator)"
           : Code == kClassNotRegistered ? " (no Task Scheduler 2.0: it needs Windows Vista or later)"
                                         : "";
}

// What an action says, on its stream and, with --log, in the log too: the
// package runs the actions with no console, so the log alone keeps why one
// failed. Lines are UTF-8. The log opens with the first line, after
// install has made the log folders.
class TaskReport {
public:
    TaskReport(const TaskOptions &Options, const ModesRun &Io) : Options(Options), Io(Io) {}

    void Out(const std::string &Line) { Say(Io.Out, Line); }
    void Err(const std::string &Line) { Say(Io.Err, Line); }
    std::ostream &OutStream() { return Io.Out; }

private:
    void Say(std::ostream &Stream, const std::string &Line)
    {
        Stream << Utf8ToSystemText(Line) << std::endl;
        if (!Log) {
            Log.emplace(
                Options.LogFile, std::string(Io.Form.LogName) + " " + TaskActionName(Options.Action) + ": ", Io.Err);
        }
        Log->Write(Log->LineOf(Line));
    }

    const TaskOptions &Options;
    const ModesRun &Io;
    std::optional<RunLogFile> Log;
};

int SchedulerError(TaskReport &Report, const std::string &What, const SchedulerReply &Reply)
{
    Report.Err("kx7modes: cannot " + What + " the task " + TaskPath() + ": " + Reply.FailedCall + " failed with " +
               HresultText(Reply.Code) + SchedulerHint(Reply.Code));
    return Status(TaskStatus::Failed);
}

// The folder whose programs the task runs: --folder's, or this program's.
std::string TaskFolder(const TaskOptions &Options)
{
    return Options.Folder.empty() ? ProgramFolder() : Options.Folder;
}

// The line, after Prefix, that says why Folder cannot be trusted to run as
// SYSTEM or at every user's log-on; empty when it can.
std::string UntrustedFolder(const std::string &Folder, const char *Prefix)
{
    const std::string Line = UntrustedChainLine(ProgramChainOf(Folder), SystemDirectoryOwner());
    return Line.empty() ? Line : Prefix + Line;
}

// The watcher's options that install and show write into the task.
std::vector<std::string> WatchWords(const TaskOptions &Options)
{
    std::vector<std::string> Words;
    for (const auto &[Name, Value] : {std::pair<const char *, const std::string &>{"--match", Options.Match},
                                      {"--mode", Options.Mode},
                                      {"--rotation", Options.Rotation}}) {
        if (!Value.empty()) {
            Words.insert(Words.end(), {Name, Value});
        }
    }
    return Words;
}

// The programs of a folder, in the order of --sha256's digests.
const char *const kPrograms[] = {"kx7mode.exe", "kx7modes.exe", "kx7modesw.exe"};
constexpr std::size_t kDigestLength = 64;

// The line that names the first program of Folder whose bytes are not
// those Digests gives for it; empty when none is. The package passes the
// digests of its own copies: a program someone put in the folder before
// it, which Windows Installer keeps when its version is newer, is not
// registered however trusted its folder may be.
std::string ForeignProgram(const std::string &Folder, const std::string &Digests)
{
    for (std::size_t k = 0; k < std::size(kPrograms); ++k) {
        const std::string Path = Folder + "\\" + kPrograms[k];
        const std::string Expected = Digests.substr(k * (kDigestLength + 1), kDigestLength);
        std::string Bytes;
        unsigned long Error = 0;
        if (!ReadProgramFile(Path, kProgramFileOpening, Bytes, Error)) {
            return "kx7modes: " + Path + " cannot be read to compare it with the package's own (" +
                   WindowsError(Error) + ")";
        }
        const std::string Digest = Sha256Hex(Bytes);
        if (Digest != Expected) {
            std::string Line = "kx7modes: " + Path + " is not the package's own: its SHA-256 is ";
            Line += Digest;
            Line += ", not ";
            Line += Expected;
            return Line;
        }
    }
    return std::string();
}

// The event source, for the folder's kx7modes.exe, which holds its
// messages; said only when it fails, which leaves the task as it is.
// task remove leaves it, so that the events already written keep their
// text while the program stays.
void RegisterEvents(const std::string &Folder, TaskReport &Report)
{
    const unsigned long Error = WriteEventSource({Folder + "\\kx7modes.exe"});
    if (Error != 0) {
        Report.Out(std::string("warning: cannot register the event source ") + kEventSourceName + ": " +
                   WindowsError(Error) + "; its events show without their text");
    }
}

int Install(const TaskOptions &Options, TaskReport &Report, const std::vector<std::string> &Watch)
{
    // A task that runs a program others may replace, or one that is not
    // the package's, would run their code at every log-on: nothing is made
    // or registered for such a folder.
    const std::string Folder = TaskFolder(Options);
    std::string Refusal = UntrustedFolder(Folder, "kx7modes: ");
    if (Refusal.empty() && !Options.Digests.empty()) {
        Refusal = ForeignProgram(Folder, Options.Digests);
    }
    if (!Refusal.empty()) {
        Report.Err(Refusal);
        return Status(TaskStatus::Failed);
    }
    const std::string LogFolder = LogFolderOf(Folder);
    std::string Problem;
    if (!PrepareLogFolders(LogFolder, Problem)) {
        Report.Err("kx7modes: cannot prepare the log folder " + LogFolder + ": " + Problem);
        return Status(TaskStatus::Failed);
    }
    const SchedulerReply Reply = RegisterTask(kLogonTaskName, LogonTaskXml(Folder, Watch), kTaskLogonGroup);
    if (!Reply.FailedCall.empty()) {
        return SchedulerError(Report, "register", Reply);
    }
    std::string Words;
    for (const std::string &Word : Watch) {
        Words += " " + CommandLineWord(Word);
    }
    Report.Out("registered the task " + TaskPath() + ": " + Folder + "\\kx7modesw.exe watch" + Words +
               " at log-on, unlock, console connect and resume, logging in " + LogFolder);
    if (Reply.Code != 0) {
        Report.Out("kx7modes: warning: Task Scheduler registered it with " + HresultText(Reply.Code) +
                   ": not every trigger may start it");
    }
    RegisterEvents(Folder, Report);
    for (const SessionStartLine &Line : StartInUsersSessions(kLogonTaskName)) {
        Line.Warning ? Report.Err(Line.Text) : Report.Out(Line.Text);
    }
    return Status(TaskStatus::Done);
}

// The task stays when the programs it runs are all of another folder: the
// other architecture's package, or a copy by hand elsewhere, registered
// it, and this uninstall must not take it away. A task that names no
// program (Wine's Task Scheduler keeps none) is this name's, and goes.
int Remove(const std::string &Folder, TaskReport &Report)
{
    std::string Xml;
    bool Absent = false;
    SchedulerReply Reply = RegisteredTaskXml(kLogonTaskName, Xml, Absent);
    if (Reply.FailedCall.empty() && !Absent) {
        const std::vector<std::string> Programs = TaskPrograms(Xml);
        if (!Programs.empty() && std::none_of(Programs.begin(), Programs.end(), [&Folder](const std::string &Program) {
                return InFolder(Program, Folder);
            })) {
            Report.Out("kept the task " + TaskPath() + ": it runs " + Programs.front() + ", not a program of " +
                       Folder);
            return Status(TaskStatus::Done);
        }
        Reply = DeleteTask(kLogonTaskName, Absent);
    }
    if (!Reply.FailedCall.empty()) {
        return SchedulerError(Report, "remove", Reply);
    }
    Report.Out(Absent ? "no task " + TaskPath() + " was registered" : "removed the task " + TaskPath());
    return Status(TaskStatus::Done);
}

// The XML as Task Scheduler exports it, so that "task show > FILE" makes a
// file that schtasks /create /xml takes.
int Show(const std::string &Folder, TaskReport &Report, const std::vector<std::string> &Watch)
{
    const std::string Untrusted = UntrustedFolder(Folder, "kx7modes: warning: ");
    if (!Untrusted.empty()) {
        Report.Err(Untrusted);
    }
    std::string File;
    if (!Utf16LeFile(LogonTaskXml(Folder, Watch), File)) {
        Report.Err("kx7modes: this program's folder is not a well-formed name");
        return Status(TaskStatus::Failed);
    }
    std::ostream &Out = Report.OutStream();
    Out.flush();
    UseBinaryOutput();
    if (!Out.write(File.data(), static_cast<std::streamsize>(File.size())).flush()) {
        Report.Err("kx7modes: cannot write the task to standard output");
        return Status(TaskStatus::Failed);
    }
    return Status(TaskStatus::Done);
}

}  // namespace

int RunTask(const TaskOptions &Options, const ModesRun &Io)
{
    TaskReport Report(Options, Io);
    const std::vector<std::string> Watch = WatchWords(Options);
    const std::string Folder = TaskFolder(Options);
    switch (Options.Action) {
    case TaskAction::Install: return Install(Options, Report, Watch);
    case TaskAction::Show: return Show(Folder, Report, Watch);
    case TaskAction::Remove: break;
    }
    if (!Watch.empty()) {
        Io.Err << "kx7modes: task: " << Watch.front() << " is for install and show, not remove (see kx7modes --help)"
               << std::endl;
        return Status(TaskStatus::BadCommandLine);
    }
    return Remove(Folder, Report);
}

namespace {

constexpr std::pair<const char *, TaskAction> kTaskActions[] = {
    {"install", TaskAction::Install}, {"remove", TaskAction::Remove}, {"show", TaskAction::Show}};

// A full path on a drive below its root, each name in it a plain one: no
// empty name, no "." or "..", no stream (':'), and only backslashes.
bool IsFolderPath(const std::string &Path)
{
    const bool Drive =
        Path.size() > 3 && std::isalpha(static_cast<unsigned char>(Path[0])) != 0 && Path.compare(1, 2, ":\\") == 0;
    if (!Drive || Path.find_first_of("/:*?\"<>|", 2) != std::string::npos) {
        return false;
    }
    for (std::size_t Start = 3; Start <= Path.size();) {
        const std::size_t End = std::min(Path.find('\\', Start), Path.size());
        const std::string Name = Path.substr(Start, End - Start);
        if (Name.empty() || Name == "." || Name == "..") {
            return false;
        }
        Start = End + 1;
    }
    return true;
}

// FOLDER: as IsFolderPath, with a final backslash or without (Windows
// Installer gives a folder with one); kept without it.
CLI::Validator FolderCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            const std::string Folder = !Text.empty() && Text.back() == '\\' ? Text.substr(0, Text.size() - 1) : Text;
            if (!IsFolderPath(Folder)) {
                return "--folder '" + Text + "' is not a full path on a drive, such as C:\\kx7mode";
            }
            Text = Folder;
            return std::string();
        },
        "");
}

// DIGESTS: the three programs' SHA-256, 64 hexadecimal digits each, in
// lower case.
CLI::Validator DigestsCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            constexpr std::size_t kDigestLength = 64;
            const bool Digests = Text.size() == 3 * kDigestLength + 2 && Text[kDigestLength] == ',' &&
                                 Text[2 * kDigestLength + 1] == ',' &&
                                 Text.find_first_not_of("0123456789abcdefABCDEF,") == std::string::npos &&
                                 std::count(Text.begin(), Text.end(), ',') == 2;
            if (!Digests) {
                return std::string(
                    "--sha256 is not three SHA-256 digests of 64 hexadecimal digits, separated by commas");
            }
            std::transform(Text.begin(), Text.end(), Text.begin(), [](char Digit) {
                return Digit >= 'A' && Digit <= 'F' ? static_cast<char>(Digit - 'A' + 'a') : Digit;
            });
            return std::string();
        },
        "");
}

}  // namespace

const char *TaskActionName(TaskAction Action)
{
    return std::find_if(std::begin(kTaskActions),
                        std::end(kTaskActions),
                        [Action](const auto &Each) { return Each.second == Action; })
        ->first;
}

void DeclareTaskOptions(CLI::App &App, TaskOptions &Options)
{
    AddWord(App, "ACTION", Options.Action, "what to do with the task")
        ->type_name("install|remove|show")
        ->transform(NameCheck("ACTION", kTaskActions));
    AddOption(App,
              "--folder",
              Options.Folder,
              "FOLDER",
              "the task runs the programs of FOLDER, not of this program's own folder")
        ->transform(FolderCheck());
    AddOption(App,
              "--sha256",
              Options.Digests,
              "DIGESTS",
              "install: only when kx7mode.exe, kx7modes.exe and kx7modesw.exe there have these SHA-256 digests, "
              "in that order, separated by commas")
        ->transform(DigestsCheck());
    DeclareLogOption(App, Options.LogFile);
    // For install and show: the watcher's own, for a machine without policy.
    AddOption(App, "--match", Options.Match, "TEXT", kMatchHelp)->check(NotEmptyCheck("--match TEXT is empty"));
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ", kModeHelp)->check(ModeCheck());
    AddOption(App, "--rotation", Options.Rotation, "DEG", kRotationHelp)->transform(RotationCheck("--rotation"));
    // The digests vouch for what the task is made to run: remove and show run nothing.
    App.callback([&Options] {
        if (Options.Action != TaskAction::Install && !Options.Digests.empty()) {
            throw CLI::ValidationError("--sha256 is for task install alone");
        }
    });
}
