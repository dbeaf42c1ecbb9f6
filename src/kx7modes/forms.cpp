#include "kx7modes/forms.h"

#include <algorithm>

#include "kx7modes/task.h"
#include "kx7modes/tool.h"
#include "kx7modes/unattended.h"
#include "kx7modes/watch.h"

namespace {

template <typename Options, void (*DeclareOptions)(CLI::App &, Options &),
          int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm Form(const char *Name, EntryPointSet EntryPoints, const char *LogName, ConsoleUse Console,
                         int NotAtConsoleStatus, const char *Summary, const char *Statuses)
{
    return {Name,
            nullptr,
            DeclareAs<Options, DeclareOptions>,
            RunAs<Options, RunOptions>,
            EntryPoints,
            LogName,
            Console,
            NotAtConsoleStatus,
            TakesLog<Options>::value,
            Summary,
            Statuses};
}

template <typename Options, int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm LoneOption(const char *Name, const char *Aliases, const char *Summary)
{
    return {Name,
            Aliases,
            nullptr,
            RunAs<Options, RunOptions>,
            {},
            nullptr,
            ConsoleUse::Anywhere,
            0,
            false,
            Summary,
            nullptr};
}

constexpr int kListAway = static_cast<int>(ListStatus::LibraryFailed);
constexpr int kUnattendedAway = static_cast<int>(UnattendedStatus::NotInConsoleSession);
constexpr int kWatchAway = static_cast<int>(WatchStatus::NotInConsoleSession);

// The list and the set by index need the display query; their later calls
// say their own failures, as the fixed run's lines do.
constexpr EntryPointSet kDisplayQuery{ADLEntryPoint::ADL_Display_DisplayInfo_Get};
constexpr EntryPointSet kCurrentMode{ADLEntryPoint::ADL_Display_DisplayInfo_Get, ADLEntryPoint::ADL_Display_Modes_Get};

constexpr const char kListSummary[] =
    "list, or kx7modes alone, lists every connected display's modes, through the display library or, "
    "through Windows, each by its GDI device, its monitor's own name and its adapter.";
constexpr const char kListStatuses[] = "Exit status: 0 done, -1 the display library failed, 2 bad arguments.";
constexpr const char kSetSummary[] = "DISPLAY MODE ROTATION sets a display to one of its modes.";
constexpr const char kApplySummary[] =
    "apply sets the first connected display whose name holds TEXT to the mode and rotation, unless it is in it "
    "already, and reads the mode back; through Windows the name is the monitor's own, and the change is kept in "
    "Windows' display settings. Each outcome line ends with the way taken. --match, --mode and --rotation left out "
    "come from the policy HKLM\\SOFTWARE\\Policies\\kx7mode (Match, Mode, Rotation; for watch also SettleSeconds, "
    "EverySeconds and WaitSeconds) where it sets them, else from the defaults below.";
constexpr const char kApplyStatuses[] =
    "Exit status:\n"
    "  0  in the mode (set and read back, already in it, or found by --dry-run)\n"
    "  2  bad command line, or a policy value that is not valid\n"
    "  3  no connected display matches (with auto: through neither way)\n"
    "  4  the display does not offer the mode\n"
    "  5  the library or Windows refused the change\n"
    "  6  the library or Windows accepted the change, but the mode read back differs\n"
    "  7  the display library cannot be loaded, created or queried, or lacks an entry point; or Windows' display "
    "calls cannot be had\n"
    "  8  not in the console session, and no run there can be started\n"
    "  9  the change lock is held by another run, squatted (its name is another kind of object, or its owner "
    "is not trusted), or cannot be opened";
constexpr const char kCheckSummary[] = "check says whether that display is in the mode, and changes nothing.";
constexpr const char kCheckStatuses[] =
    "Exit status:\n"
    "  0  in the mode\n"
    "  1  not in the mode\n"
    "  2  bad command line\n"
    "  3  no connected display matches\n"
    "  7  the display library cannot be loaded, created or queried, or lacks an entry point\n"
    "  8  not in the console session, and no run there can be started";
constexpr const char kWatchSummary[] =
    "watch applies the mode as apply does at its start, and after each display, device, resume, unlock or "
    "console-connect event once the events have settled, and after a quiet spell; more than 5 changes within 10 "
    "minutes hold changes back for 10 minutes, the passes meanwhile only checking. At a console it writes each "
    "change, each failure and its end. --stop, WM_CLOSE, the session's end, Ctrl+C and the console's close end "
    "any of its waits at once.";
constexpr const char kWatchStatuses[] =
    "Exit status: 0 ended as asked, or another watcher runs; with --stop, the watcher stopped or none runs; with "
    "--status, each session with a user has a watcher; 1 --status: a session with a user has none; 2 bad arguments "
    "or policy value; 8 run outside the console session as SYSTEM (not --stop, --status); -1 it cannot listen; with "
    "--stop, the watcher cannot be asked, or still runs after 10 s.";
constexpr const char kTaskSummary[] =
    "task install registers the task that starts the watcher of this program's folder (or FOLDER) at each log-on, "
    "unlock, console connect and resume, logging to log\\kx7modes.log there, when nobody else may change the folder "
    "and its programs; task remove removes it, unless it runs a program of another folder; task show writes its XML, "
    "as Task Scheduler exports a task. install and show write --match, --mode and --rotation into the watcher's "
    "arguments, for a machine without policy.";
constexpr const char kTaskStatuses[] =
    "Exit status: 0 done (show writes the XML of a folder that is not safe too, with a warning); -1 the folder is "
    "not safe to run from (someone else may change it, its programs or a folder above, or one is a link), a program "
    "is not the package's (--sha256), or Task Scheduler, the log folder or standard output failed; 2 bad arguments.";

constexpr ModesForm kForms[] = {
    Form<ListOptions, DeclareListOptions, RunList>("list", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway,
                                                   kListSummary, kListStatuses),
    Form<SetOptions, DeclareSetOptions, RunSetByIndex>("", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway,
                                                       kSetSummary, kListStatuses),
    Form<ApplyOptions, DeclareApplyOptions, RunApply>("apply", kCurrentMode, "apply", ConsoleUse::Relaunch,
                                                      kUnattendedAway, kApplySummary, kApplyStatuses),
    Form<CheckOptions, DeclareCheckOptions, RunCheck>("check", kCurrentMode, "check", ConsoleUse::Relaunch,
                                                      kUnattendedAway, kCheckSummary, kCheckStatuses),
    Form<WatchOptions, DeclareWatchOptions, RunWatch>("watch", kCurrentMode, "watch", ConsoleUse::Resident, kWatchAway,
                                                      kWatchSummary, kWatchStatuses),
    Form<TaskOptions, DeclareTaskOptions, RunTask>("task", {}, "task", ConsoleUse::Anywhere, 0, kTaskSummary,
                                                   kTaskStatuses),
    LoneOption<NoOptions, RunVersion>("--version", nullptr, nullptr),
    LoneOption<HelpOptions, RunHelp>("--help", "-h help /?",
                                     "--version writes this program's name and version; --help (or -h, help, /?) "
                                     "writes this text; COMMAND --help, or help COMMAND, writes that command's "
                                     "options, their defaults and its exit statuses."),
};

constexpr bool LogsAreNamed()
{
    for (const ModesForm &Row : kForms) {
        // cppcheck-suppress useStlAlgorithm ; std::any_of is not constexpr before C++20
        if (Row.KeepsLog != (Row.LogName != nullptr)) {
            return false;
        }
    }
    return true;
}
static_assert(LogsAreNamed(), "a form that takes --log has a name in the log, and no other form has one");

UnattendedOptions *UnattendedOf(ModesOptions &Options)
{
    if (auto *Apply = std::get_if<ApplyOptions>(&Options)) {
        return Apply;
    }
    if (auto *Check = std::get_if<CheckOptions>(&Options)) {
        return Check;
    }
    return std::get_if<WatchOptions>(&Options);
}

}  // namespace

ModesFormTable ModesForms()
{
    return {kForms, sizeof kForms / sizeof kForms[0]};
}

bool NamesForm(const ModesForm &Form, const std::string &Word)
{
    if (Form.Name[0] == '\0' || Word.empty() || Word.find(' ') != std::string::npos) {
        return false;
    }
    const std::string Spellings =
        std::string(" ") + Form.Name + " " + (Form.Aliases != nullptr ? Form.Aliases : "") + " ";
    return Spellings.find(" " + Word + " ") != std::string::npos;
}

const ModesForm *FindModesForm(const std::string &Word)
{
    const ModesFormTable Forms = ModesForms();
    const auto *const Found =
        std::find_if(Forms.begin(), Forms.end(), [&Word](const ModesForm &Row) { return NamesForm(Row, Word); });
    return Found == Forms.end() ? nullptr : Found;
}

const ModesForm &IndexForm()
{
    const ModesFormTable Forms = ModesForms();
    return *std::find_if(Forms.begin(), Forms.end(), [](const ModesForm &Row) { return Row.Name[0] == '\0'; });
}

PlacementTerms PlacementTermsOf(const ModesForm &Form, ModesOptions &Options)
{
    PlacementTerms Terms;
    if (const auto *List = std::get_if<ListOptions>(&Options)) {
        Terms.LinesOnErr = List->Json;
    }
    if (UnattendedOptions *Unattended = UnattendedOf(Options)) {
        Terms.WaitSeconds = &Unattended->WaitSeconds;
        Terms.LogFile = Unattended->LogFile;
        Terms.LogHeading = UnattendedLogHeading(Form.LogName, *Unattended);
    }
    return Terms;
}

OpenedLibrary OpenLibrary(const ModesForm &Form)
{
    OpenedLibrary Opened;
    Opened.Display = std::make_unique<ADLDisplay>();
    Opened.InitCode = Opened.Display->InitADL();
    if (Opened.InitCode == ADL_OK) {
        Opened.Missing = Opened.Display->FirstMissing(Form.EntryPoints);
    }
    return Opened;
}
