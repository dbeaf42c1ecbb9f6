// Where and as whom the program runs: its own session, the console's,
// whether it runs as SYSTEM or as an administrator, and whether a user is at
// the console; and the start of this program again in the console session.
// session_win32.cpp asks Windows; the native test build answers from the
// stand-in's scenario.
#pragma once

#include <string>
#include <vector>

struct SessionInfo {
    unsigned long ProcessSession = 0;
    unsigned long ConsoleSession = 0;
    bool System = false;         // the run is SYSTEM's
    bool Administrator = false;  // an elevated administrator's
    bool ConsoleUser = false;    // someone is logged on at the console
    bool ConsoleLocked = false;  // and the console session is locked
};

// A run of this program in the console session as its user.
struct ConsoleRun {
    bool Started = false;
    std::string FailedCall;   // when not started: the call that failed
    unsigned long Error = 0;  // and Windows' error
    bool TimedOut = false;    // still running at the bound, and ended
    int ExitStatus = 0;
    std::string Output;  // what it wrote to standard output, as it wrote it, up to 64 KiB
    std::string Tail;    // the last bytes it wrote, however much it wrote: its status line
};

// Starts this program's own image again in the console session, as the
// user logged on there, without a window, with Arguments (UTF-8), giving it
// only the pipe of its standard output and standard error; waits for it up
// to Milliseconds and ends it at that bound.
ConsoleRun RunInConsoleSession(const std::vector<std::string> &Arguments, unsigned long Milliseconds);

SessionInfo CurrentSession();

// The process's id, for the log.
unsigned long CurrentProcessId();

struct WindowsVersion {
    unsigned long Major = 0;
    unsigned long Minor = 0;
    unsigned long Build = 0;
};

// The running Windows' own version, whatever the program's manifest says.
WindowsVersion CurrentWindowsVersion();
