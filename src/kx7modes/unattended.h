// What apply, check and watch share: the display and mode they are after
// (their options' common part, and its declaration), and the unattended
// pass that finds the display and checks or changes its mode, within a
// wait, with read-back and a log, for log-on scripts and fleet tools.
#pragma once

#include <functional>
#include <string>

#include "kx7modes/command_line.h"
#include "kx7modes/run.h"
#include "rules/event_log.h"

// What apply, check and watch take.
struct UnattendedOptions {
    std::string Match = kPanelName;
    WantedMode Mode;
    int Rotation = kWorkingRotation;  // degrees
    int WaitSeconds = 0;
    std::string LogFile;  // empty: no log
    // Set by the parser for what the command line gives, and by policy.
    ValueSource MatchFrom = ValueSource::BuiltIn;
    ValueSource ModeFrom = ValueSource::BuiltIn;
    ValueSource RotationFrom = ValueSource::BuiltIn;
    ValueSource WaitFrom = ValueSource::BuiltIn;
    DisplayWay Via = DisplayWay::Auto;
};

// --match, --mode, --rotation, --wait and --via, in the order of --help;
// each given one wins over policy's value.
void DeclareTargetOptions(CLI::App &App, UnattendedOptions &Options);

// Exit statuses of apply and check, each distinct and positive but the
// first, so that "if errorlevel N" can tell them apart.
enum class UnattendedStatus : int {
    InMode = 0,
    NotInMode = 1,
    BadCommandLine = kBadCommandLineStatus,
    NoDisplay = 3,
    ModeNotOffered = 4,
    ChangeRefused = 5,
    NotInModeAfterChange = 6,
    LibraryFailed = 7,
    NotInConsoleSession = 8,
    LockUnavailable = 9,
};

// They need the current mode; apply asks for the entry points of a change
// only when it makes one.
constexpr EntryPointSet kCurrentMode{ADLEntryPoint::ADL_Display_DisplayInfo_Get, ADLEntryPoint::ADL_Display_Modes_Get};

// What apply asks beyond the display and the mode.
struct ChangeTerms {
    bool Force = false;   // set the mode even when the display is in it
    bool DryRun = false;  // find the mode and change nothing
};

// The runs of apply (a change) and check, within the wait Io leaves them;
// the result is the process's exit status.
int RunChange(const UnattendedOptions &Options, const ChangeTerms &Change, const ModesRun &Io);
int RunCheckOnly(const UnattendedOptions &Options, const ModesRun &Io);

// Their placement: the wait, the log and its heading; and the policy taken
// into the mode they want.
PlacementTerms PlacementOf(const UnattendedOptions &Options, const char *LogName);
PolicyVerdict TakePolicy(UnattendedOptions &Options);

// One apply as the watcher makes it: tried within Options' wait, with
// nothing written to standard output; its status, its line, and whether it
// asked the library for a change.
struct PassOutcome {
    int Status = 0;
    std::string Line;
    bool Changed = false;
};
// What the watcher lets a pass do: change the mode, or only check it (while
// changes are held back); and how it waits between tries and for the change
// lock: Pause waits up to its milliseconds, false when the run is to end at
// once, which ends the pass with the last try's outcome.
struct PassTerms {
    bool MayChange = true;
    std::function<bool(unsigned long)> Pause;
};
PassOutcome ApplyPass(const UnattendedOptions &Options, const ModesRun &Io, const PassTerms &Terms);

// The mode Options want, as the outcome lines and the log give it.
std::string WantedModeText(const UnattendedOptions &Options);

// The event a run's ending writes: a change made, one that failed or was
// refused (Changes: the run was to change the display, not a dry run or a
// check), or no panel found; false when none is due.
bool OutcomeEvent(const PassOutcome &Outcome, bool Changes, EventId &Id);

// Writes that event, if any, for a run of the form named Way in the log.
void ReportOutcome(const char *Way, const UnattendedOptions &Options, const PassOutcome &Outcome, bool Changes);

// "800x600x32@61 rotation 90 (from policy)": the wanted mode and where it
// came from, as the log's lines head them.
std::string WantedModeHeading(const UnattendedOptions &Options);
