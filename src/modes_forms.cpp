#include "modes_forms.h"

#include <algorithm>

#include "modes_task.h"
#include "modes_tool.h"
#include "modes_unattended.h"
#include "modes_watch.h"

namespace {

template <typename Options, void (*DeclareOptions)(CLI::App &, Options &),
          int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm Form(const char *Name, EntryPointSet EntryPoints, const char *LogName, ConsoleUse Console,
                         int NotAtConsoleStatus)
{
    return {Name,    nullptr,           DeclareAs<Options, DeclareOptions>, RunAs<Options, RunOptions>, EntryPoints,
            LogName, Console, NotAtConsoleStatus, TakesLog<Options>::value};
}

template <int (*RunOptions)(const NoOptions &, const ModesRun &)>
constexpr ModesForm LoneOption(const char *Name, const char *Alias)
{
    return {Name, Alias, nullptr, RunAs<NoOptions, RunOptions>, {}, nullptr, ConsoleUse::Anywhere, 0, false};
}

constexpr int kListAway = static_cast<int>(ListStatus::LibraryFailed);
constexpr int kUnattendedAway = static_cast<int>(UnattendedStatus::NotInConsoleSession);
constexpr int kWatchAway = static_cast<int>(WatchStatus::NotInConsoleSession);

// The list and the set by index need the display query; their later calls
// say their own failures, as the fixed run's lines do.
constexpr EntryPointSet kDisplayQuery{ADLEntryPoint::ADL_Display_DisplayInfo_Get};
constexpr EntryPointSet kCurrentMode{ADLEntryPoint::ADL_Display_DisplayInfo_Get, ADLEntryPoint::ADL_Display_Modes_Get};

constexpr ModesForm kForms[] = {
    Form<ListOptions, DeclareListOptions, RunList>("list", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway),
    Form<SetOptions, DeclareSetOptions, RunSetByIndex>("", kDisplayQuery, nullptr, ConsoleUse::Relaunch, kListAway),
    Form<ApplyOptions, DeclareApplyOptions, RunApply>("apply", kCurrentMode, "apply", ConsoleUse::Relaunch,
                                                      kUnattendedAway),
    Form<CheckOptions, DeclareCheckOptions, RunCheck>("check", kCurrentMode, "check", ConsoleUse::Relaunch,
                                                      kUnattendedAway),
    Form<WatchOptions, DeclareWatchOptions, RunWatch>("watch", kCurrentMode, "watch", ConsoleUse::Resident,
                                                      kWatchAway),
    Form<TaskOptions, DeclareTaskOptions, RunTask>("task", {}, "task", ConsoleUse::Anywhere, 0),
    LoneOption<RunVersion>("--version", nullptr),
    LoneOption<RunHelp>("--help", "-h"),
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

const ModesForm *FindModesForm(const std::string &Word)
{
    const ModesFormTable Forms = ModesForms();
    const auto *const Found = std::find_if(Forms.begin(), Forms.end(), [&Word](const ModesForm &Row) {
        return Row.Name[0] != '\0' && (Word == Row.Name || (Row.Alias != nullptr && Word == Row.Alias));
    });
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
