// kx7modes apply and check: the unattended forms for log-on scripts and
// fleet tools, with waiting, read-back and a log.
#pragma once

#include <functional>
#include <string>

#include "rules/event_log.h"
#include "kx7modes/forms.h"

// Exit statuses of apply and check, each distinct and positive but the
// first, so that "if errorlevel N" can tell them apart.
enum class UnattendedStatus : int {
    InMode = 0,
    NotInMode = 1,
    BadCommandLine = 2,
    NoDisplay = 3,
    ModeNotOffered = 4,
    ChangeRefused = 5,
    NotInModeAfterChange = 6,
    LibraryFailed = 7,
    NotInConsoleSession = 8,
    LockUnavailable = 9,
};

// The runs of apply and check; the result is the process's exit status.
int RunApply(const ApplyOptions &Options, const ModesRun &Io);
int RunCheck(const CheckOptions &Options, const ModesRun &Io);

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
PassOutcome ApplyPass(const ApplyOptions &Options, const ModesRun &Io, const PassTerms &Terms);

// The mode Options want, as the outcome lines and the log give it.
std::string WantedModeText(const UnattendedOptions &Options);

// The event a run's ending writes: a change made, one that failed or was
// refused (Changes: the run was to change the display, not a dry run or a
// check), or no panel found; false when none is due.
bool OutcomeEvent(const PassOutcome &Outcome, bool Changes, EventId &Id);

// Writes that event, if any, for a run of the form named Way in the log.
void ReportOutcome(const char *Way, const UnattendedOptions &Options, const PassOutcome &Outcome, bool Changes);

// The heading of the log lines of a run named LogName in the log, before
// it has found a display: those of placing it.
std::string UnattendedLogHeading(const char *LogName, const UnattendedOptions &Options);

// "800x600x32@61 rotation 90 (from policy)": the wanted mode and where it
// came from, as the log's lines head them.
std::string WantedModeHeading(const UnattendedOptions &Options);
