/*
 * Holds the constant table of the forms the program can be called in, and the lookups on it. Each
 * row ties a form's name to the functions that declare its options and run it, the library entry
 * points it needs, its name in the log, its use of the console session and its help texts.
 * FindModesForm and IndexForm pick a row; PlacementTermsOf and OpenLibrary then take a row, and
 * for the terms its parsed options, to prepare a run.
 */
#include "modes_forms.h"

#include <algorithm>

#include "modes_task.h"
#include "modes_tool.h"
#include "modes_unattended.h"
#include "modes_watch.h"

namespace {

// The two functions are template arguments, so a row whose declaring and running functions
// disagree on the Options type doesn't compile. DeclareAs and RunAs bring them to the common
// pointer types that let all rows share one table.
template <typename Options, void (*DeclareOptions)(CLI::App &, Options &),
          int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm Form(const char *Name, EntryPointSet EntryPoints, const char *LogName, ConsoleUse Console,
                         int NotAtConsoleStatus, const char *Summary, const char *Statuses)
{
    // The values go in by position, so their order has to follow the members of ModesForm.
    // KeepsLog is worked out from the Options type and can't be set by the row.
    return {Name,      nullptr,  DeclareAs<Options, DeclareOptions>, RunAs<Options, RunOptions>,
            EntryPoints, LogName, Console, NotAtConsoleStatus, TakesLog<Options>::value, Summary, Statuses};
}

// A lone option has no declaring function: the pointer is null, so it must not be called for such
// a row. The parser keeps to this by giving these forms NoOptions directly.
template <int (*RunOptions)(const NoOptions &, const ModesRun &)>
constexpr ModesForm LoneOption(const char *Name, const char *Alias, const char *Summary)
{
    return {Name, Alias, nullptr, RunAs<NoOptions, RunOptions>, {}, nullptr, ConsoleUse::Anywhere, 0, false, Summary,
            nullptr};
}

// The statuses come from three separate enums and are cast because a row keeps a plain int. apply
// and check share one; list and the set by index share another.
constexpr int kListAway = static_cast<int>(ListStatus::LibraryFailed);
constexpr int kUnattendedAway = static_cast<int>(UnattendedStatus::NotInConsoleSession);
constexpr int kWatchAway = static_cast<int>(WatchStatus::NotInConsoleSession);

// The list and the set by index need the display query; their later calls
// say their own failures, as the fixed run's lines do.
constexpr EntryPointSet kDisplayQuery{ADLEntryPoint::ADL_Display_DisplayInfo_Get};
// For apply, check and watch, which also have to read the mode a display is in.
constexpr EntryPointSet kCurrentMode{ADLEntryPoint::ADL_Display_DisplayInfo_Get, ADLEntryPoint::ADL_Display_Modes_Get};

constexpr const char kListSummary[] = "list, or kx7modes alone, lists every connected display's modes, through the display library or, "
    "through Windows, each by its GDI device, its monitor's own name and its adapter.";
constexpr const char kListStatuses[] = "Exit status: 0 done, -1 the display library failed, 2 bad arguments.";
constexpr const char kSetSummary[] = "DISPLAY MODE ROTATION sets a display to one of its modes.";
constexpr const char kSetStatuses[] = "Exit status: as list's.";
constexpr const char kApplySummary[] =
    "apply sets the first connected display whose name holds TEXT to the mode and rotation, unless it is in it "
    "already, and reads the mode back; through Windows the name is the monitor's own, and the change is kept in "
    "Windows' display settings. Each outcome line ends with the way taken.";
// Covers check as well, whose own text just refers to this one; that is why status 1 is listed
// here. The numbers are typed by hand and have to be kept in step with the statuses the runs
// return.
constexpr const char kApplyStatuses[] =
    "Exit status:\n"
    "  0  in the mode (set and read back, already in it, or found by --dry-run)\n"
    "  1  check: not in the mode\n"
    "  2  bad command line\n"
    "  3  no connected display matches (with auto: through neither way)\n"
    "  4  the display does not offer the mode\n"
    "  5  the library or Windows refused the change\n"
    "  6  the library or Windows accepted the change, but the mode read back differs\n"
    "  7  the display library cannot be loaded, created or queried, or lacks an entry point; or Windows' display "
    "calls cannot be had\n"
    "  8  not in the console session, and no run there can be started\n"
    "  9  the change lock is held by another run, or cannot be opened";
constexpr const char kCheckSummary[] = "check says whether that display is in the mode, and changes nothing.";
constexpr const char kCheckStatuses[] = "Exit status: as apply's.";
constexpr const char kWatchSummary[] =
    "watch applies the mode as apply does at its start, and after each display, device, resume, unlock or "
    "console-connect event once the events have settled, and after a quiet spell; more than 5 changes within 10 "
    "minutes stop changes for 10 minutes.";
constexpr const char kWatchStatuses[] = "Exit status: 0 ended as asked, or another watcher runs; 2 bad arguments; 8 "
                                        "run outside the console session as SYSTEM; -1 it cannot listen.";
constexpr const char kTaskSummary[] =
    "task install registers the task that starts the watcher of this program's folder (or FOLDER) at each log-on, "
    "unlock, console connect and resume, logging to log\\kx7modes.log there, when nobody else may change the folder "
    "and its programs; task remove removes it, unless it runs a program of another folder; task show writes its XML, "
    "as Task Scheduler exports a task.";
constexpr const char kTaskStatuses[] =
    "Exit status: 0 done, -1 the folder or a program refused, or Task Scheduler or the log folder failed, 2 bad "
    "arguments.";

// The order of the rows is the order of the usage lines in the help. Exactly one row has an empty
// name, the set by index, and IndexForm depends on it being there. task names no entry points, as
// it works on Task Scheduler and not on the display.
constexpr ModesForm kForms[] = {
    Form<ListOptions, DeclareListOptions, RunList>("list", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway,
                                                   kListSummary, kListStatuses),
    Form<SetOptions, DeclareSetOptions, RunSetByIndex>("", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway,
                                                       kSetSummary, kSetStatuses),
    Form<ApplyOptions, DeclareApplyOptions, RunApply>("apply", kCurrentMode, "apply", ConsoleUse::Relaunch,
                                                      kUnattendedAway, kApplySummary, kApplyStatuses),
    Form<CheckOptions, DeclareCheckOptions, RunCheck>("check", kCurrentMode, "check", ConsoleUse::Relaunch,
                                                      kUnattendedAway, kCheckSummary, kCheckStatuses),
    Form<WatchOptions, DeclareWatchOptions, RunWatch>("watch", kCurrentMode, "watch", ConsoleUse::Resident,
                                                      kWatchAway, kWatchSummary, kWatchStatuses),
    Form<TaskOptions, DeclareTaskOptions, RunTask>("task", {}, "task", ConsoleUse::Anywhere, 0, kTaskSummary,
                                                   kTaskStatuses),
    LoneOption<RunVersion>("--version", nullptr, nullptr),
    LoneOption<RunHelp>("--help", "-h",
                        "--version writes the version of kx7modes; --help, or -h, also after a verb, writes this text."),
};

// Evaluated by the static_assert below, so a mismatch stops the build: a row for WatchOptions with
// a null LogName would fail it, and so would a log name given to list.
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

// Gives the part that apply, check and watch have in common, as a pointer into Options itself. For
// the other alternatives the last get_if yields null, which callers have to test for.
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

const ModesForm *FindModesForm(const std::string &Word)
{
    const ModesFormTable Forms = ModesForms();
    const auto *const Found = std::find_if(Forms.begin(), Forms.end(), [&Word](const ModesForm &Row) {
        // The first test keeps an empty argument from matching the nameless row. Names and aliases
        // are compared whole and with case, so "-h" finds --help but "--hel" finds nothing.
        return Row.Name[0] != '\0' && (Word == Row.Name || (Row.Alias != nullptr && Word == Row.Alias));
    });
    return Found == Forms.end() ? nullptr : Found;
}

const ModesForm &IndexForm()
{
    const ModesFormTable Forms = ModesForms();
    // The result is dereferenced without a test against the end, which holds as long as the table
    // keeps its nameless row.
    return *std::find_if(Forms.begin(), Forms.end(), [](const ModesForm &Row) { return Row.Name[0] == '\0'; });
}

// Forms other than list, apply, check and watch get the default terms.
PlacementTerms PlacementTermsOf(const ModesForm &Form, ModesOptions &Options)
{
    PlacementTerms Terms;
    if (const auto *List = std::get_if<ListOptions>(&Options)) {
        Terms.LinesOnErr = List->Json;
    }
    if (UnattendedOptions *Unattended = UnattendedOf(Options)) {
        // A pointer, not a copy: Options has to outlive the returned terms, and a change made
        // through it shows in the options the form runs with. This is why Options is taken as
        // non-const.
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
    // Entry points are looked up only once the library is initialised. After a failure Missing
    // keeps its initial value and says nothing about the library, so InitCode has to be looked at
    // first.
    if (Opened.InitCode == ADL_OK) {
        Opened.Missing = Opened.Display->FirstMissing(Form.EntryPoints);
    }
    return Opened;
}
