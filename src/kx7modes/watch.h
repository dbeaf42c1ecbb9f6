// kx7modes watch: a resident run that keeps the display in its mode, apply's
// pass at its start and after each event that may have knocked the display
// out of it, in the user's own session (the task starts it at log-on).
#pragma once

#include "kx7modes/forms.h"

// Exit statuses of watch; a pass's own status is logged, never the run's.
enum class WatchStatus : int {
    Ended = 0,           // as asked, or another watcher runs already; --status: each session has one
    WatcherMissing = 1,  // --status: a session with a user has no watcher
    BadCommandLine = 2,
    NotInConsoleSession = 8,  // SYSTEM, outside the console session
    CannotListen = -1,
};

int RunWatch(const WatchOptions &Options, const ModesRun &Io);
