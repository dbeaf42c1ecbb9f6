// What kx7modes watch waits for, and the one watcher of a session.
// watch_events_win32.cpp listens with a hidden top-level window of its own
// class (WM_DISPLAYCHANGE reaches top-level windows only), registered for
// monitor arrivals and for session changes, and a named event in the
// session's namespace for watch --stop; USER32 and WTSAPI32 are loaded
// for it alone. watch_events.cpp decides, from what the Windows body finds
// under the watcher's names, whose claim holds and which objects are the
// watcher's own. The native test build's stand-in plays the events its
// test gives, on the test clock, and the names' objects its test makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pinned.h"
#include "rules/watch_rules.h"

// What the watcher has done so far, for watch --status: counts, and times
// in UTC as the log writes them (empty: none).
struct WatcherTally {
    unsigned long long Passes = 0;
    unsigned long long Changes = 0;
    std::string LastChange;
    std::string HeldUntil;
};

// What Open found: watching, another watcher's claim that holds, or a
// failure; and each of the watcher's names that was passed over, as a line
// for the log.
struct WatchClaim {
    enum Kind { Watching, OtherWatcher, Failed };
    Kind What = Failed;
    unsigned long Other = 0;  // OtherWatcher: its process id
    std::string Problem;      // Failed: why
    std::vector<std::string> Found;
};

class WatchEvents {
public:
    WatchEvents();
    ~WatchEvents();
    KX7_PINNED(WatchEvents);

    // Claims this session's watcher and starts listening.
    WatchClaim Open();

    // The next event, waited for up to Milliseconds (kNoWait: as long as it
    // takes) without using the processor; Quiet when none came.
    WatchEvent Next(unsigned long long Milliseconds);

    // What watch --status shows of this watcher, written into its claim.
    void Publish(const WatcherTally &Tally);

    struct Listener;  // the platform's: the claim, the stop event, the window

private:
    std::unique_ptr<Listener> Own;
    std::string UserSid;  // the watcher's user's
    std::string Since;    // when it started watching
};

// What a claim holds: its watcher's process id and when that process
// started (a FILETIME), which together name one process: an id is given
// again only after its process has ended; and what the watcher has done,
// which it writes as it goes (its user may read it, not write it). Each
// text ends in a zero, empty when there is none.
struct WatcherRecord {
    unsigned long long Process = 0;
    unsigned long long Started = 0;
    unsigned long long Passes = 0;
    unsigned long long Changes = 0;
    char Since[24] = {};       // when it started watching, in UTC as the log writes it
    char LastChange[24] = {};  // when it last changed the mode
    char HeldUntil[24] = {};   // while the storm guard holds changes back: until when
    char User[96] = {};        // its user's SID
};

// One session with a user in it, as watch --status and --stop --all go
// through them, and its watcher if one runs.
struct SessionWatcher {
    unsigned long Session = 0;
    std::string LoggedOn;  // the session's user, DOMAIN\name, as Windows gives it
    bool Runs = false;
    WatcherRecord Record;  // Runs: its claim's record
    int Claim = 0;         // Runs: the claim's number
};

// The watchers of this session, and of every session with a user when
// Everywhere (SYSTEM's or an administrator's run): a claim counts only
// when its owner is SYSTEM, the administrators or its watcher's user, and
// its process runs, in that session.
std::vector<SessionWatcher> SeeWatchers(bool Everywhere);

// What watch --stop found of one watcher.
struct WatcherStop {
    enum Kind { Stopped, NoWatcher, StillRunning, Failed };
    Kind What = NoWatcher;
    unsigned long Session = 0;
    unsigned long Process = 0;  // the watcher's process id
    std::string Problem;        // Failed: why
};

// Asks the watchers SeeWatchers(Everywhere) finds to end, each at once,
// then waits up to Milliseconds for each; one NoWatcher when none runs.
std::vector<WatcherStop> StopWatchers(bool Everywhere, unsigned long Milliseconds);

// The platform's part, which watch_events.cpp drives.

// What the watcher's wait waits on beside its window's messages, in this
// order: its own stop event, and the event its console's handler sets on
// Ctrl+C, Ctrl+Break and the console's close.
constexpr WatchEvent kWaitedEvents[] = {WatchEvent::StopAsked, WatchEvent::ConsoleClosing};
constexpr unsigned long kWaitedCount = sizeof kWaitedEvents / sizeof kWaitedEvents[0];

// What is under one of the watcher's names.
struct NamedObject {
    enum Kind {
        Absent,     // nothing
        Made,       // this watcher made it, with its descriptor, and holds it
        Found,      // an object of the kind asked for, made before
        OtherKind,  // another kind of object
        Refused,    // Windows refused to open or make it
    };
    Kind What = Absent;
    std::string OwnerSid;     // Found: its owner, empty when unreadable
    WatcherRecord Record;     // Found, a claim: what it holds
    unsigned long Error = 0;  // Refused: Windows' error
};

// Access that a look at another watcher's claim asks for: READ_CONTROL (its
// owner), SECTION_MAP_READ and SECTION_QUERY (its record).
constexpr unsigned long kClaimLookAccess = 0x00020005UL;
// The views of a claim: FILE_MAP_READ to read its record, FILE_MAP_WRITE
// (on the handle that made it) for this watcher's own.
constexpr unsigned long kClaimReadAccess = 0x00000004UL;
constexpr unsigned long kClaimWriteAccess = 0x00000002UL;
// The mapping's protection, PAGE_READWRITE, and its size, the record's.
constexpr unsigned long kClaimProtection = 0x04UL;
constexpr unsigned long kClaimBytes = sizeof(WatcherRecord);
// What watch --stop asks of the stop event: EVENT_MODIFY_STATE.
constexpr unsigned long kStopAskAccess = 0x00000002UL;
// What a claim's process is opened with, tried in turn:
// PROCESS_QUERY_LIMITED_INFORMATION (Vista and later, and any process of
// the user's, elevated or not) or PROCESS_QUERY_INFORMATION (Windows XP),
// each with SYNCHRONIZE, to wait for its end.
constexpr unsigned long kProcessLookAccess[] = {0x00101000UL, 0x00100400UL};

// The name of a watcher's object, Local\ as WatcherClaimName gives it, as
// another session's process opens it in session Session: through the
// object manager's link of each session's namespace, Session\N\.
std::string WatcherNameIn(const std::string &Name, unsigned long Session);

// The claim Name: its owner and record (opened with kClaimLookAccess).
NamedObject LookAtClaim(const std::string &Name);
// Writes Record, but for the process and its start, into this watcher's claim.
void WriteRecord(WatchEvents::Listener &Own, const WatcherRecord &Record);
// Makes the claim Name with Sddl, holding this process's record; Found
// when another process made it first.
NamedObject MakeClaim(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl);
// Lets the claim go, when its stop event is not the watcher's own.
void DropClaim(WatchEvents::Listener &Own);
// Makes the stop event Name with Sddl; Found, with its owner, when it
// exists already (it is not waited on then).
NamedObject MakeStopEvent(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl);
// The window and the console's handler; false with Problem.
bool Listen(WatchEvents::Listener &Own, std::string &Problem);

// Whether the process that Record names runs: that id, started then.
bool WatcherRuns(const WatcherRecord &Record);
// And whether it runs in session Session.
bool WatcherRunsIn(const WatcherRecord &Record, unsigned long Session);
// WTSEnumerateSessionsW's version, and the states of a session that a user
// is logged on to: WTSActive and WTSDisconnected.
constexpr unsigned long kSessionListVersion = 1;
bool IsUsersSession(int State);
// The sessions with a user logged on, active or disconnected, as
// WTSEnumerateSessionsW gives them; empty when they cannot be read.
std::vector<SessionWatcher> LoggedOnSessions();
// Sets the event Name (opened with kStopAskAccess); false with Problem.
bool AskToStop(const std::string &Name, std::string &Problem);
// Whether the process that Record names has ended within Milliseconds.
bool WatcherEnds(const WatcherRecord &Record, unsigned long Milliseconds);

// The running user's SID and the owner its token gives what it makes, or
// empty where it cannot be read.
std::vector<std::string> WatcherUserSids();
