// kx7modes check: says whether the display is in the mode, and changes
// nothing.
#pragma once

#include "kx7modes/run.h"
#include "kx7modes/unattended.h"

// Adds no field: check has neither --force nor --dry-run, as it makes no change that they could
// govern.
struct CheckOptions : UnattendedOptions {};

// NotInMode is an ordinary answer here, where apply has NotInModeAfterChange for a failed change;
// the statuses for a refused change and the lock are absent.
constexpr ExitStatus kCheckStatuses[] = {
    {UnattendedStatus::InMode, "in the mode"},
    {UnattendedStatus::NotInMode, "not in the mode"},
    {UnattendedStatus::BadCommandLine, "bad command line"},
    {UnattendedStatus::NoDisplay, "no connected display matches"},
    {UnattendedStatus::LibraryFailed,
     "the display library cannot be loaded, created or queried, or lacks an entry point"},
    {UnattendedStatus::NotInConsoleSession, "not in the console session, and no run there can be started"},
};
static_assert(EachOnce(kCheckStatuses), "each status once");

// Matched by position, like kApplyTerms; the status given here for a missing console session is
// also in the table above.
constexpr FormTerms kCheckTerms{
    FormKind::Verb,
    "check",
    nullptr,
    kCurrentMode,
    "check",
    ConsoleUse::Relaunch,
    static_cast<int>(UnattendedStatus::NotInConsoleSession),
    "check says whether that display is in the mode, and changes nothing.",
    StatusesOf(kCheckStatuses),
};

void DeclareCheckOptions(CLI::App &App, CheckOptions &Options);
int RunCheck(const CheckOptions &Options, const ModesRun &Io);
