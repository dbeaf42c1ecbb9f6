// kx7modes' events in the Windows Event Log: the source kx7mode in the
// Application log, whose messages (event_messages.mc) the programs hold as
// a resource. Which event, its type and its strings are decided here;
// event_log_win32.cpp passes them to ReportEventW as they are, and the
// native test build's stand-in records them. An event that cannot be
// written is lost, never a failure of the run.
#pragma once

#include <string>
#include <vector>

// The source, and its registration: the key under HKLM that names the
// file holding its messages (EventMessageFile, REG_EXPAND_SZ) and the
// types it writes (TypesSupported, REG_DWORD: error, warning, information).
constexpr const char kEventSourceName[] = "kx7mode";
constexpr const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\kx7mode";
constexpr unsigned long kEventTypesSupported = 0x0007;

// ReportEventW's types, by Windows' numbers (EVENTLOG_*_TYPE).
enum class EventType : unsigned short { Error = 0x0001, Warning = 0x0002, Information = 0x0004 };

// Each event's fixed ID, the message's ID in event_messages.mc; the guide
// lists them.
enum class EventId : unsigned long {
    ModeSet = 100,        // a change made and read back
    ChangeFailed = 200,   // a change that failed or was refused
    NoPanel = 300,        // no connected display is the panel
    ChangesHeld = 400,    // the storm guard holds changes back
    ChangesResume = 401,  // and lets them go again
    WatcherStarted = 500,
    WatcherEnded = 501,
    CannotWatch = 502,  // a watcher that could not start listening
    LogRefused = 600,   // a log refused or that cannot be written
};

EventType TypeOfEvent(EventId Id);

// ReportEventW's category: none (the source has no category file).
constexpr unsigned short kEventCategory = 0;

// One event: its ID, type and the message's insertion strings, in order
// %1 the line (as the console and the log say it), %2 the user's SID,
// %3 the session, %4 the way (the form that wrote it: apply, check,
// watch, task), %5 the mode wanted (empty where none is).
struct LoggedEvent {
    EventId Id = EventId::ModeSet;
    EventType Type = EventType::Information;
    std::vector<std::string> Strings;
};

LoggedEvent MakeEvent(EventId Id, const std::string &Line, const std::string &Way, const std::string &Mode);

// Writes the event of Id for this run (MakeEvent); nothing is said of a failure.
void ReportRunEvent(EventId Id, const std::string &Line, const std::string &Way, const std::string &Mode);

// The platform's part: writes Event to the Application log as
// kEventSourceName, ignoring a failure; and this process's session, for
// its strings (one call: a process never changes session, and the run has
// asked where it runs already).
void WriteEvent(const LoggedEvent &Event);
unsigned long EventSessionId();

// The registration of the source for MessageFile (UTF-8, the installed
// kx7modes.exe), as a hand install makes it (the package makes the same
// with a row of its own): the values under kEventSourceKey, and Windows'
// error when they cannot be written (0 when they are).
struct EventSourceValues {
    std::string MessageFile;
    unsigned long TypesSupported = kEventTypesSupported;
};
unsigned long WriteEventSource(const EventSourceValues &Values);

// The key's rights asked (KEY_SET_VALUE) and how it is made
// (REG_OPTION_NON_VOLATILE), by Windows' numbers.
constexpr unsigned long kEventSourceKeyAccess = 0x0002;
constexpr unsigned long kEventSourceKeyOptions = 0x0000;
