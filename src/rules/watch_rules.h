// The watcher's rules, apart from Windows and the library: when a pass is
// due (a burst of events is one pass, made once the events have settled;
// a pass also after a quiet spell), when changes stop (a storm of them is
// another program or a driver fighting back), and which passes the log
// keeps (a pass like the one before is only counted).
#pragma once

#include <deque>
#include <string>

// What the watcher waits for.
enum class WatchEvent {
    Quiet,             // nothing came within the wait
    DisplayChanged,    // WM_DISPLAYCHANGE
    DevicesChanged,    // WM_DEVICECHANGE, DBT_DEVNODES_CHANGED
    MonitorArrived,    // WM_DEVICECHANGE, a monitor interface's arrival
    Resumed,           // WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC or PBT_APMRESUMESUSPEND
    Unlocked,          // WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK
    ConsoleConnected,  // WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT
    StopAsked,         // watch --stop, through the session's stop event
    Closed,            // WM_CLOSE to the watcher's window
    SessionEnding,     // WM_ENDSESSION
    ConsoleClosing,    // Ctrl+C, Ctrl+Break or the console closing
};

// The window messages the watcher reacts to, and the values that tell
// which event each is, by Windows' numbers (the Windows body checks them
// against Windows' headers).
constexpr unsigned int kWmDisplayChange = 0x007E;
constexpr unsigned int kWmDeviceChange = 0x0219;
constexpr unsigned int kWmPowerBroadcast = 0x0218;
constexpr unsigned int kWmSessionChange = 0x02B1;  // WM_WTSSESSION_CHANGE
constexpr unsigned int kWmClose = 0x0010;
constexpr unsigned int kWmEndSession = 0x0016;
constexpr unsigned long long kDevNodesChanged = 0x0007;  // DBT_DEVNODES_CHANGED
constexpr unsigned long long kDeviceArrival = 0x8000;    // DBT_DEVICEARRIVAL
constexpr unsigned long kDeviceInterface = 0x0005;       // DBT_DEVTYP_DEVICEINTERFACE
constexpr unsigned long long kResumeSuspend = 0x0007;    // PBT_APMRESUMESUSPEND
constexpr unsigned long long kResumeAutomatic = 0x0012;  // PBT_APMRESUMEAUTOMATIC
constexpr unsigned long long kConsoleConnect = 0x1;      // WTS_CONSOLE_CONNECT
constexpr unsigned long long kSessionUnlock = 0x8;       // WTS_SESSION_UNLOCK

// The event a window message is, or Quiet for one the watcher leaves to
// Windows. DeviceType: a device message's dbch_devicetype, else 0.
WatchEvent WindowMessageEvent(unsigned int Message, unsigned long long WParam, unsigned long DeviceType);

// This session's watcher, in the session's own namespace: its claim, a
// mapping that holds its process's id and start while it runs, and its
// own event that asks it to stop. A claim name that another object holds
// is passed over for the next, so that a stale or squatted name neither
// stops a watcher nor lets a second one start beside it.
constexpr int kWatcherClaims = 3;
std::string WatcherClaimName(int Claim);  // Local\kx7mode-watch, Local\kx7mode-watch-2, ...
std::string WatcherStopName(int Claim);   // the claim's name and "-stop"

// Who may do what with them: SYSTEM and the administrators all; the
// session's user (UserSid) only to read the claim and its owner, and to
// signal the stop event; nobody to write the claim or change either's
// permissions, the creator included (OWNER RIGHTS).
std::string WatcherClaimSddl(const std::string &UserSid);
std::string WatcherStopSddl(const std::string &UserSid);

// The event's name in the log, as what started a pass or the watcher's end.
const char *WatchEventName(WatchEvent Event);

// Whether the event ends the watcher.
bool EndsWatcher(WatchEvent Event);

constexpr unsigned long long kNoWait = ~0ULL;  // nothing is due: wait for an event

class PassSchedule {
public:
    // SettleMilliseconds after the last event a pass is due; EveryMilliseconds
    // (0: never) after the last pass or event, one also. Now: the first pass.
    PassSchedule(unsigned long long SettleMilliseconds, unsigned long long EveryMilliseconds, unsigned long long Now);

    void Noted(WatchEvent Event, unsigned long long Now);

    // What starts a pass due at Now, or null when none is due.
    const char *Due(unsigned long long Now) const;

    // How long until a pass is due; kNoWait when only an event can make one.
    unsigned long long Wait(unsigned long long Now) const;

    void Passed(unsigned long long Now);

private:
    unsigned long long Settle;
    unsigned long long Every;
    unsigned long long LastPass;
    unsigned long long LastEvent = 0;
    WatchEvent Pending = WatchEvent::Quiet;
};

// More than kStormChanges changes within kStormMilliseconds stop changes
// until kStormMilliseconds after the last of them.
constexpr int kStormChanges = 5;
constexpr unsigned long long kStormMilliseconds = 10ULL * 60 * 1000;

class ChangeStorm {
public:
    // Whether a pass at Now may change the mode.
    bool MayChange(unsigned long long Now) const { return Now >= StoppedUntil; }

    // A change made at Now; true when it starts a storm.
    bool Changed(unsigned long long Now);

    // Whether changes stopped before Now resume at Now, once.
    bool Resumes(unsigned long long Now);

    // How many changes within kStormMilliseconds started the storm.
    static constexpr int Storming() { return kStormChanges + 1; }

    unsigned long long Until() const { return StoppedUntil; }

private:
    std::deque<unsigned long long> Changes;
    unsigned long long StoppedUntil = 0;
    bool Stopped = false;
};

// The log's lines for the passes: a pass that changed nothing and ended as
// the last one did is counted, and the count goes in front of the next
// line; a change is always a line.
class PassLines {
public:
    // The line to log for a pass (started by Cause, ending in Outcome,
    // Changed when it asked for a change), or empty.
    std::string Line(const std::string &Cause, const std::string &Outcome, bool Changed);

    // What goes in front of another line: the passes counted since the
    // last line, once (empty when none).
    std::string Counted();

private:
    std::string Last;
    int Repeats = 0;
};
