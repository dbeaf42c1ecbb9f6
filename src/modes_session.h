// Where kx7modes may ask the display library: only in the console session,
// where the panel is. A run elsewhere (session 0 as SYSTEM, a remote or
// disconnected session) runs itself again at the console when it can, and
// otherwise ends with status 8.
#pragma once

#include <string>
#include <vector>

#include "session.h"

struct Placement {
    enum Kind { AtConsole, ConsoleRunNeeded, NotAtConsole };
    Kind What = AtConsole;
    std::string Problem;  // NotAtConsole: why, with both session numbers
};

// Where a run in Where may ask the library.
Placement PlaceRun(const SessionInfo &Where);

// The line of a run in the console session that could not start, or did not
// end in time.
std::string ConsoleRunProblem(const SessionInfo &Where, const ConsoleRun &Run, unsigned long Seconds);

// The arguments for the run at the console: the same, without --log (the
// run that starts it keeps the log), and with --wait (when WaitSeconds is
// not negative) set to WaitSeconds.
std::vector<std::string> ConsoleArguments(const std::vector<std::string> &Arguments, int WaitSeconds);

// What may be passed on of the console run's output: at most 64 KiB, with
// every control character but the line end removed, ending in a line end.
std::string PassedOutput(const std::string &Output);

// The last line of Output, for the log.
std::string LastLine(const std::string &Output);

// The extra time a console run gets beyond the wait it is given, for its
// own work (the read-back, the change lock, loading the library).
constexpr unsigned long kConsoleRunMarginMilliseconds = 60000;
