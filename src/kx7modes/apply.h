// kx7modes apply: sets the display to the mode unless it is in it already,
// and reads the mode back; for log-on scripts and fleet tools.
#pragma once

#include "kx7modes/run.h"
#include "kx7modes/unattended.h"

// Both flags start false: a plain apply leaves a display alone that is already in the mode, and
// changes one that is not.
struct ApplyOptions : UnattendedOptions {
    bool Force = false;
    bool DryRun = false;
};

// Distinct and positive but the first, so that "if errorlevel N" can tell
// them apart.
constexpr ExitStatus kApplyStatuses[] = {
    {UnattendedStatus::InMode, "in the mode (set and read back, already in it, or found by --dry-run)"},
    {UnattendedStatus::BadCommandLine, "bad command line, or a policy value that is not valid"},
    {UnattendedStatus::NoDisplay, "no connected display matches (with auto: through neither way)"},
    {UnattendedStatus::ModeNotOffered, "the display does not offer the mode"},
    {UnattendedStatus::ChangeRefused, "the library or Windows refused the change"},
    {UnattendedStatus::NotInModeAfterChange,
     "the library or Windows accepted the change, but the mode read back differs"},
    {UnattendedStatus::LibraryFailed,
     "the display library cannot be loaded, created or queried, or lacks an entry point; or Windows' display calls "
     "cannot be had"},
    {UnattendedStatus::NotInConsoleSession, "not in the console session, and no run there can be started"},
    {UnattendedStatus::LockUnavailable,
     "the change lock is held by another run, squatted (its name is another kind of object, or its owner is not "
     "trusted), or cannot be opened"},
};
// Evaluated while compiling, so a status entered twice in the table stops the build.
static_assert(EachOnce(kApplyStatuses), "each status once");

// The entries are matched to FormTerms by position, so a new one must go in at its field's place.
// The summary is one long line without breaks, since the help code wraps it at 79 columns. Its
// "defaults below" are the "(default ...)" endings of the option lines, which FormHelp puts after
// the summary.
constexpr FormTerms kApplyTerms{
    FormKind::Verb,
    "apply",
    nullptr,
    kCurrentMode,
    "apply",
    ConsoleUse::Relaunch,
    static_cast<int>(UnattendedStatus::NotInConsoleSession),
    "apply sets the first connected display whose name holds TEXT to the mode and rotation, unless it is in it "
    "already, and reads the mode back; through Windows the name is the monitor's own, and the change is kept in "
    "Windows' display settings. Each outcome line ends with the way taken. --match, --mode and --rotation left out "
    "come from the policy HKLM\\SOFTWARE\\Policies\\kx7mode (Match, Mode, Rotation; for watch also SettleSeconds, "
    "EverySeconds and WaitSeconds) where it sets them, else from the defaults below.",
    StatusesOf(kApplyStatuses),
};

// Has to run before App parses: a word that no declared option takes is left over and reported as
// an unknown option or unexpected argument.
void DeclareApplyOptions(CLI::App &App, ApplyOptions &Options);
// The result is RunChange's, passed on unchanged.
int RunApply(const ApplyOptions &Options, const ModesRun &Io);
