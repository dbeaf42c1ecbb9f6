// Where kx7modes may ask the display library: only in the console session,
// where the panel is. A run elsewhere (session 0 as SYSTEM, a remote or
// disconnected session) runs itself again at the console when it can, and
// otherwise ends with status 8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/session.h"

struct Placement {
    enum Kind { AtConsole, ConsoleRunNeeded, NotAtConsole };
    Kind What = AtConsole;
    std::string Problem;  // NotAtConsole: why, with both session numbers
};

// Where a run in Where may ask the library.
Placement PlaceRun(const SessionInfo &Where);

// The environment variable that tells a run it is a console run, which
// then ends its output with the status line; the run that starts it adds
// it to the user's environment block.
constexpr const char kConsoleRunVariable[] = "KX7_CONSOLE_RUN";

// The console run's last line: its exit status, so that an ending that is
// not the run's own (a process that ends it, or writes to its pipe) is
// never taken for its status.
std::string ConsoleRunStatusLine(int Status);

// What a console run told, taken only when it started, ended within
// Seconds, and its last line names the status it ended with: Output
// (without that line, as PassedOutput makes it) and Status; otherwise
// Problem, the line that says why not (status 8, or -1 for the list forms).
struct ConsoleRunOutcome {
    std::string Problem;
    int Status = 0;
    std::string Output;
};
ConsoleRunOutcome ReadConsoleRun(const SessionInfo &Where, const ConsoleRun &Run, unsigned long Seconds);

// Why a run in Where starts no run in the console session from a chain
// that cannot be trusted: Untrusted, the line that says why not.
std::string UntrustedConsoleRunProblem(const SessionInfo &Where, const std::string &Untrusted);

// The arguments for the run at the console: the same, without --log (the
// run that starts it keeps the log), and with --wait (when WaitSeconds is
// not negative) set to WaitSeconds.
std::vector<std::string> ConsoleArguments(const std::vector<std::string> &Arguments, int WaitSeconds);

// What may be passed on of the console run's output: at most 64 KiB, with
// every control character but the line end removed, ending in a line end.
std::string PassedOutput(const std::string &Output);

// The last line of Output, for the log.
std::string LastLine(const std::string &Output);

// At most this much of the console run's output is kept, and this much of
// its end, for its status line.
constexpr std::size_t kPassedOutputBytes = std::size_t{64} * 1024;
constexpr std::size_t kKeptTailBytes = 256;

// The console run's command line: Image and each argument quoted so that
// CommandLineToArgvW, and the C runtime, read back exactly the words given
// (UTF-8 in and out; the quoting concerns only '"' and '\\').
std::string ConsoleCommandLine(const std::string &Image, const std::vector<std::string> &Arguments);

// One word of a command line as those read it back: bare when it holds no
// blank, tab or quote, otherwise quoted as the console run's are.
std::string CommandLineWord(const std::string &Word);

// How the console run is created: no window (it would cover the kiosk),
// a Unicode environment block, an attribute list that lets it inherit its
// output pipe (inheritance on, so that the list's one handle passes), and
// suspended until it is in its job; out of this process's own job where
// that job lets it go, so that its own job can hold it. Windows' own
// values; session_win32.cpp checks them against its headers and passes
// what is decided here as it is.
constexpr unsigned long kCreateNoWindow = 0x08000000UL;
constexpr unsigned long kCreateUnicodeEnvironment = 0x00000400UL;
constexpr unsigned long kExtendedStartupInfoPresent = 0x00080000UL;
constexpr unsigned long kCreateSuspended = 0x00000004UL;
constexpr unsigned long kCreateBreakawayFromJob = 0x01000000UL;
constexpr unsigned long kConsoleRunCreationFlags =
    kCreateNoWindow | kCreateUnicodeEnvironment | kExtendedStartupInfoPresent | kCreateSuspended;
constexpr unsigned long ConsoleRunCreationFlags(bool MayBreakAway)
{
    return kConsoleRunCreationFlags | (MayBreakAway ? kCreateBreakawayFromJob : 0UL);
}
constexpr int kConsoleRunInheritsHandles = 1;  // TRUE

// The console run's output pipe: inbound, read overlapped so that no read
// outlasts the bound, and the first instance of its name, so that nobody
// else's pipe of that name is used (PIPE_ACCESS_INBOUND,
// FILE_FLAG_OVERLAPPED, FILE_FLAG_FIRST_PIPE_INSTANCE); one instance, in
// bytes, refusing remote clients (PIPE_REJECT_REMOTE_CLIENTS); only SYSTEM
// and the administrators may open it, so that nobody else connects first.
constexpr unsigned long kConsoleRunPipeOpenMode = 0x00000001UL | 0x40000000UL | 0x00080000UL;
constexpr unsigned long kConsoleRunPipeMode = 0x00000008UL;
constexpr unsigned long kConsoleRunPipeInstances = 1;
constexpr const char kConsoleRunPipeSddl[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// The console run's job ends it, and all it started, when its last handle
// closes: when the run that started it ends, however it ends
// (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE); the bound ends it before that.
constexpr unsigned long kConsoleRunJobLimits = 0x00002000UL;

// The console run's process and thread security descriptors: SYSTEM and
// the administrators may do anything; its user, and whoever owns it (an
// OWNER RIGHTS entry, so that owning it gives back nothing more), may only
// wait for it and query it: no PROCESS_DUP_HANDLE (its pipe), VM_WRITE,
// TERMINATE, CREATE_THREAD or WRITE_DAC, so that nothing of the user's can
// forge or cut short what it tells the SYSTEM run.
constexpr unsigned long kConsoleProcessUserRights = 0x00101400UL;  // SYNCHRONIZE, PROCESS_QUERY_(LIMITED_)INFORMATION
constexpr unsigned long kConsoleThreadUserRights = 0x00100840UL;   // SYNCHRONIZE, THREAD_QUERY_(LIMITED_)INFORMATION
std::string ConsoleRunSddl(const std::string &UserSid, unsigned long UserRights);

// Whether a session's WTSINFOEXW record (WTSSessionInfoEx, Windows 7 and
// later) says it is locked: false for a record too short or of another
// level. Windows 7 and Server 2008 R2 give the two flags the other way
// round, so their version decides how the flag reads.
bool SessionRecordLocked(const unsigned char *Record, std::size_t Bytes, const WindowsVersion &Windows);

// The extra time a console run gets beyond the wait it is given, for its
// own work (the read-back, the change lock, loading the library).
constexpr unsigned long kConsoleRunMarginMilliseconds = 60000;
