// Where kx7modes may ask the display library: only in the console session,
// where the panel is. A run elsewhere (session 0 as SYSTEM, a remote or
// disconnected session) runs itself again at the console when it can, and
// otherwise ends with status 8.
#pragma once

#include <cstddef>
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

// At most this much of the console run's output is kept.
constexpr std::size_t kPassedOutputBytes = std::size_t{64} * 1024;

// The console run's command line: Image and each argument quoted so that
// CommandLineToArgvW, and the C runtime, read back exactly the words given
// (UTF-8 in and out; the quoting concerns only '"' and '\\').
std::string ConsoleCommandLine(const std::string &Image, const std::vector<std::string> &Arguments);

// How the console run is created: no window (it would cover the kiosk),
// a Unicode environment block, and an attribute list that lets it inherit
// its output pipe (inheritance on, so that the list's one handle passes).
// Windows' own values; session_win32.cpp checks them against its headers.
constexpr unsigned long kCreateNoWindow = 0x08000000UL;
constexpr unsigned long kCreateUnicodeEnvironment = 0x00000400UL;
constexpr unsigned long kExtendedStartupInfoPresent = 0x00080000UL;
constexpr unsigned long kConsoleRunCreationFlags =
    kCreateNoWindow | kCreateUnicodeEnvironment | kExtendedStartupInfoPresent;
constexpr bool kConsoleRunInheritsHandles = true;

// Whether a session's WTSINFOEXW record (WTSSessionInfoEx, Windows 7 and
// later) says it is locked: false for a record too short or of another
// level. Windows 7 and Server 2008 R2 give the two flags the other way
// round, so their version decides how the flag reads.
bool SessionRecordLocked(const unsigned char *Record, std::size_t Bytes, const WindowsVersion &Windows);

// The extra time a console run gets beyond the wait it is given, for its
// own work (the read-back, the change lock, loading the library).
constexpr unsigned long kConsoleRunMarginMilliseconds = 60000;
