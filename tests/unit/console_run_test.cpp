// The run in the console session: what it is asked to do, and what of its
// output is passed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "rules/console_run.h"
#include "rules/windows_error.h"

namespace {

// A WTSINFOEXW record as Windows lays it out: the level, then at offset 8
// the session id, its state and the flags.
std::vector<unsigned char> SessionRecord(std::uint32_t Level, std::int32_t Flags, std::size_t Bytes = 64)
{
    std::vector<unsigned char> Record(Bytes);
    std::memcpy(Record.data(), &Level, sizeof Level);
    if (Bytes >= 20) {
        std::memcpy(Record.data() + 16, &Flags, sizeof Flags);
    }
    return Record;
}

TEST(ConsoleRunTest, SessionRecordReadsTheLockFlagForEachWindows)
{
    constexpr std::int32_t kLock = 0;
    constexpr std::int32_t kUnlock = 1;
    const WindowsVersion Seven{6, 1, 7601};
    const WindowsVersion Eight{6, 2, 9200};
    const WindowsVersion Ten{10, 0, 19045};
    const struct {
        std::vector<unsigned char> Record;
        WindowsVersion Windows;
        bool Locked;
    } Cases[] = {
        {SessionRecord(1, kLock), Ten, true},
        {SessionRecord(1, kUnlock), Ten, false},
        {SessionRecord(1, kLock), Eight, true},
        // Windows 7 and Server 2008 R2 swap the two values.
        {SessionRecord(1, kUnlock), Seven, true},
        {SessionRecord(1, kLock), Seven, false},
        {SessionRecord(1, -1), Ten, false},         // WTS_SESSIONSTATE_UNKNOWN
        {SessionRecord(2, kLock), Ten, false},      // a level this program does not read
        {SessionRecord(1, kLock, 19), Ten, false},  // too short to hold the flags
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(SessionRecordLocked(Case.Record.data(), Case.Record.size(), Case.Windows), Case.Locked)
            << Case.Windows.Major << "." << Case.Windows.Minor << ", " << Case.Record.size() << " bytes";
    }
    EXPECT_FALSE(SessionRecordLocked(nullptr, 0, Ten));
}

TEST(ConsoleRunTest, CommandLineReadsBackAsTheWordsGiven)
{
    // What CommandLineToArgvW makes of each: backslashes count only before
    // a quote, and before the closing one.
    EXPECT_EQ(ConsoleCommandLine("C:\\Program Files\\kx7mode\\kx7modes.exe", {"check"}),
              "\"C:\\Program Files\\kx7mode\\kx7modes.exe\" \"check\"");
    const struct {
        std::string Given;
        std::string Quoted;
    } Cases[] = {
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\x\\", "\"C:\\x\\\\\""},  // a final backslash doubled
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},            // a backslash before a quote: both escaped
        {"\\\\server\\x", "\"\\\\server\\x\""},  // inside a word they stay
        {"K\xC3\xB6\xC3\xA9", "\"K\xC3\xB6\xC3\xA9\""},
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(ConsoleCommandLine("p", {Case.Given}), "\"p\" " + Case.Quoted) << Case.Given;
    }
}

ConsoleRun Ended(int Status, const std::string &Output)
{
    ConsoleRun Run;
    Run.Started = true;
    Run.ExitStatus = Status;
    Run.Output = Output.substr(0, kPassedOutputBytes);
    Run.Tail = Output.substr(Output.size() - std::min(Output.size(), kKeptTailBytes));
    return Run;
}

TEST(ConsoleRunTest, StatusIsTakenOnlyWithTheStatusLineThatNamesIt)
{
    const SessionInfo Where{0, 1, true, false, true, false};
    const std::string Sessions = "not in the console session (session 0, console session 1): ";
    const struct {
        const char *Name;
        ConsoleRun Run;
        std::string Problem;
        int Status;
        std::string Output;
    } Cases[] = {
        {"honest",
         Ended(3, "display 1: x\nno display matches\nstatus 3\n"),
         "",
         3,
         "display 1: x\nno display matches\n"},
        {"honest, no other line", Ended(0, "status 0\n"), "", 0, ""},
        // Ended by another process after its lines, or its pipe written to.
        {"forged success",
         Ended(0, "in mode 800x600x32@61 rotation 90\n"),
         Sessions +
             "the run there ended with 0 without its status line (last line: \"in mode 800x600x32@61 rotation 90\")",
         0,
         ""},
        {"status line of another status",
         Ended(0, "status 3\n"),
         Sessions + "the run there ended with 0 without its status line (last line: \"status 3\")",
         0,
         ""},
        {"a line after the status line",
         Ended(3, "status 3\nstatus 0\n"),
         Sessions + "the run there ended with 3 without its status line (last line: \"status 0\")",
         0,
         ""},
        // Output past the bound is cut, its status line still read from its end.
        {"long output", Ended(1, std::string(70000, 'x') + "\nstatus 1\n"), "", 1, std::string(65536, 'x') + "\n"},
    };
    for (const auto &Case : Cases) {
        const ConsoleRunOutcome Outcome = ReadConsoleRun(Where, Case.Run, 60);
        EXPECT_EQ(Outcome.Problem, Case.Problem) << Case.Name;
        if (Case.Problem.empty()) {
            EXPECT_EQ(Outcome.Status, Case.Status) << Case.Name;
            EXPECT_EQ(Outcome.Output, Case.Output) << Case.Name;
        }
    }
    ConsoleRun Late = Ended(0, "status 0\n");
    Late.TimedOut = true;
    EXPECT_EQ(ReadConsoleRun(Where, Late, 65).Problem,
              Sessions + "the run there did not end within 65 s and was ended");
    const ConsoleRun NotStarted{false, "CreateProcessAsUserW", 1314, false, 0, "", ""};
    EXPECT_EQ(ReadConsoleRun(Where, NotStarted, 65).Problem,
              Sessions +
                  "the run there cannot be started (CreateProcessAsUserW, Windows error 1314: Privilege not held.)");
}

TEST(ConsoleRunTest, WindowsErrorsKeepTheirNumberAndGainTheirWords)
{
    EXPECT_EQ(WindowsError(5), "Windows error 5: Access denied.");  // as Wine words it
    EXPECT_EQ(WindowsError(4242), "Windows error 4242");            // no text: the number alone
    // FormatMessage's texts end in CRLF, and some run over lines.
    EXPECT_EQ(OneLine("The file\r\n  is  here.\r\n"), "The file is here.");
    EXPECT_EQ(OneLine("\t\r\n"), "");
}

TEST(ConsoleRunTest, ItsUserMayOnlyWaitForItAndQueryIt)
{
    const std::string User = "S-1-5-21-1-2-3-1001";
    EXPECT_EQ(ConsoleRunSddl(User, kConsoleProcessUserRights),
              "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x101400;;;" + User + ")(A;;0x101400;;;OW)");
    // PROCESS_TERMINATE, CREATE_THREAD, VM_WRITE, DUP_HANDLE; WRITE_DAC, WRITE_OWNER.
    EXPECT_EQ(kConsoleProcessUserRights & (0x0001UL | 0x0002UL | 0x0020UL | 0x0040UL | 0x40000UL | 0x80000UL), 0UL);
    // THREAD_TERMINATE, SUSPEND_RESUME, SET_CONTEXT, SET_INFORMATION, IMPERSONATE.
    EXPECT_EQ(kConsoleThreadUserRights & (0x0001UL | 0x0002UL | 0x0010UL | 0x0020UL | 0x0100UL | 0x40000UL), 0UL);
}

TEST(ConsoleRunTest, CreatedWithoutAWindowInheritingOnlyItsPipe)
{
    // CREATE_NO_WINDOW, CREATE_UNICODE_ENVIRONMENT, EXTENDED_STARTUPINFO_PRESENT,
    // CREATE_SUSPENDED; CREATE_BREAKAWAY_FROM_JOB only where the job allows it.
    const unsigned long Flags = 0x08000000UL | 0x00000400UL | 0x00080000UL | 0x00000004UL;
    EXPECT_EQ(ConsoleRunCreationFlags(false), Flags);
    EXPECT_EQ(ConsoleRunCreationFlags(true), Flags | 0x01000000UL);
    EXPECT_EQ(kConsoleRunInheritsHandles, 1);  // else the handle list passes nothing
    EXPECT_EQ(kPassedOutputBytes, 65536U);
}

TEST(ConsoleRunTest, ItsPipeIsNobodyElsesAndItsJobEndsIt)
{
    // PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE:
    // without the last, a pipe of the name made first by a user is joined.
    EXPECT_EQ(kConsoleRunPipeOpenMode, 0x00000001UL | 0x40000000UL | 0x00080000UL);
    EXPECT_EQ(kConsoleRunPipeMode, 0x00000008UL);  // bytes, waiting, PIPE_REJECT_REMOTE_CLIENTS
    EXPECT_EQ(kConsoleRunPipeInstances, 1UL);
    EXPECT_STREQ(kConsoleRunPipeSddl, "D:P(A;;GA;;;SY)(A;;GA;;;BA)");
    // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: the run ends with the SYSTEM run that
    // holds its job, however that ends.
    EXPECT_EQ(kConsoleRunJobLimits, 0x00002000UL);
}

TEST(ConsoleRunTest, ArgumentsKeepAllButTheLogAndTheWait)
{
    const struct {
        std::vector<std::string> Given;
        int WaitSeconds;
        std::vector<std::string> Passed;
    } Cases[] = {
        {{"list", "--json"}, -1, {"list", "--json"}},
        {{"1", "2", "90"}, -1, {"1", "2", "90"}},
        {{"apply", "--log", "C:\\x.log", "--wait", "120", "--force"}, 80, {"apply", "--force", "--wait", "80"}},
        {{"check", "--log=C:\\x.log", "--wait=120", "--match", "Kiosk 2"},
         5,
         {"check", "--match", "Kiosk 2", "--wait", "5"}},
        {{"apply", "--wait", "10"}, 0, {"apply"}},  // no time left: one try
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(ConsoleArguments(Case.Given, Case.WaitSeconds), Case.Passed) << Case.Given.size();
    }
}

TEST(ConsoleRunTest, OutputPassedIsCleanAndBounded)
{
    EXPECT_EQ(PassedOutput("\x1B[31mred\x1B[0m\r\nnext\x07\n"), "[31mred[0m\nnext\n");
    EXPECT_EQ(PassedOutput(""), "");
    EXPECT_EQ(PassedOutput(std::string(70000, 'x')), std::string(65536, 'x') + "\n");
    EXPECT_EQ(LastLine("display 1: x\nmode set\n\n"), "mode set");
}

}  // namespace
