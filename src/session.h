// Where and as whom the program runs: its own session, the console's, and
// whether it runs as SYSTEM or as an administrator. session_win32.cpp asks
// Windows; the native test build answers from the stand-in's scenario.
#pragma once

struct SessionInfo {
    unsigned long ProcessSession = 0;
    unsigned long ConsoleSession = 0;
    bool System = false;         // the run is SYSTEM's
    bool Administrator = false;  // an elevated administrator's
};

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
