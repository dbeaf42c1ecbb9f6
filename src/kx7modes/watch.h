// kx7modes watch: a resident run that keeps the display in its mode, apply's
// pass at its start and after each event that may have knocked the display
// out of it, in the user's own session (the task starts it at log-on).
#pragma once

#include "kx7modes/run.h"
#include "kx7modes/unattended.h"

// apply's pass at the start, and again after each event that may have
// knocked the display out of its mode; --stop ends this session's watcher,
// --status shows it; with --all, SYSTEM's or an administrator's run does so
// for every session.
struct WatchOptions : UnattendedOptions {
    WatchOptions() { WaitSeconds = 120; }
    int SettleSeconds = 3;
    int EverySeconds = 300;  // 0: never
    bool Stop = false;
    ValueSource SettleFrom = ValueSource::BuiltIn;
    ValueSource EveryFrom = ValueSource::BuiltIn;
    bool Status = false;
    bool All = false;   // --stop, --status: every session's
    bool Json = false;  // --status: as JSON
};

// Exit statuses of watch; a pass's own status is logged, never the run's.
enum class WatchStatus : int {
    Ended = 0,
    WatcherMissing = 1,
    BadCommandLine = kBadCommandLineStatus,
    NotInConsoleSession = 8,
    CannotListen = -1,
};

constexpr ExitStatus kWatchStatuses[] = {
    {WatchStatus::Ended,
     "ended as asked, or another watcher runs; with --stop, the watcher stopped or none runs; with --status, each "
     "session with a user has a watcher"},
    {WatchStatus::WatcherMissing, "--status: a session with a user has none"},
    {WatchStatus::BadCommandLine, "bad arguments or policy value"},
    {WatchStatus::NotInConsoleSession, "run outside the console session as SYSTEM (not --stop, --status)"},
    {WatchStatus::CannotListen, "it cannot listen; with --stop, the watcher cannot be asked, or still runs after 10 s"},
};
static_assert(EachOnce(kWatchStatuses), "each status once");

constexpr FormTerms kWatchTerms{
    FormKind::Verb,
    "watch",
    nullptr,
    kCurrentMode,
    "watch",
    ConsoleUse::Resident,
    static_cast<int>(WatchStatus::NotInConsoleSession),
    "watch applies the mode as apply does at its start, and after each display, device, resume, unlock or "
    "console-connect event once the events have settled, and after a quiet spell; more than 5 changes within 10 "
    "minutes hold changes back for 10 minutes, the passes meanwhile only checking. At a console it writes each "
    "change, each failure and its end. --stop, WM_CLOSE, the session's end, Ctrl+C and the console's close end "
    "any of its waits at once.",
    StatusesOf(kWatchStatuses),
};

void DeclareWatchOptions(CLI::App &App, WatchOptions &Options);
int RunWatch(const WatchOptions &Options, const ModesRun &Io);

// --stop and --status reach the watchers from any session; a watcher takes
// policy's values, --stop none.
PlacementTerms PlacementOf(const WatchOptions &Options, const char *LogName);
PolicyVerdict TakePolicy(WatchOptions &Options);
