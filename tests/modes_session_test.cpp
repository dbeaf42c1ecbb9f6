// The run in the console session: what it is asked to do, and what of its
// output is passed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "modes_session.h"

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
        {SessionRecord(1, -1), Ten, false},      // WTS_SESSIONSTATE_UNKNOWN
        {SessionRecord(2, kLock), Ten, false},   // a level this program does not read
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
        {"C:\\x\\", "\"C:\\x\\\\\""},          // a final backslash doubled
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},           // a backslash before a quote: both escaped
        {"\\\\server\\x", "\"\\\\server\\x\""},  // inside a word they stay
        {"K\xC3\xB6\xC3\xA9", "\"K\xC3\xB6\xC3\xA9\""},
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(ConsoleCommandLine("p", {Case.Given}), "\"p\" " + Case.Quoted) << Case.Given;
    }
}

TEST(ConsoleRunTest, CreatedWithoutAWindowInheritingOnlyItsPipe)
{
    // CREATE_NO_WINDOW, CREATE_UNICODE_ENVIRONMENT, EXTENDED_STARTUPINFO_PRESENT.
    EXPECT_EQ(kConsoleRunCreationFlags, 0x08000000UL | 0x00000400UL | 0x00080000UL);
    EXPECT_TRUE(kConsoleRunInheritsHandles);  // else the handle list passes nothing
    EXPECT_EQ(kPassedOutputBytes, 65536U);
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
        {{"check", "--log=C:\\x.log", "--wait=120", "--match", "Kiosk 2"}, 5, {"check", "--match", "Kiosk 2", "--wait", "5"}},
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
