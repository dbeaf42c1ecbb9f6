// apply and check over the stand-in: how long they wait and how often they
// try or read, measured on the clock seam, whose pauses take no real time.
#include "platform/clock.h"
#include "kx7modes/dispatcher.h"
#include "kx7modes/unattended.h"
#include "platform_standins/session.h"
#include "unit/vendor_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr int Status(UnattendedStatus Value)
{
    return static_cast<int>(Value);
}

const char *const Panel = LandscapePanel;

class UnattendedTest : public StandinTest {
protected:
    // Runs the arguments; the status, and the milliseconds that passed.
    std::pair<int, unsigned long long> Run(const std::string &Library, const std::vector<std::string> &Arguments)
    {
        Given(Library);
        const unsigned long long Start = MonotonicMilliseconds();
        std::ostringstream Out;
        std::ostringstream Err;
        const int Result = RunModesTool(Arguments, Out, Err);
        EXPECT_NE(Result, Status(UnattendedStatus::BadCommandLine)) << Err.str();
        return {Result, MonotonicMilliseconds() - Start};
    }

    static long Count(const std::string &Prefix) { return static_cast<long>(CallsTo(Prefix).size()); }
};

TEST_F(UnattendedTest, ReadsBackFiveTimesOverTwoSeconds)
{
    EXPECT_EQ(Run(std::string(Panel) + "set-reply 1 never-shown", {"apply"}),
              std::make_pair(Status(UnattendedStatus::NotInModeAfterChange), 2000ULL));
    EXPECT_EQ(Count("ADL_Display_Modes_Get"), 1 + 5);  // the first read, then five after the change
    EXPECT_EQ(Run(std::string(Panel) + "set-reply 1 shown-after-reads=2", {"apply"}),
              std::make_pair(Status(UnattendedStatus::InMode), 1000ULL));
    EXPECT_EQ(Run(Panel, {"apply"}), std::make_pair(Status(UnattendedStatus::InMode), 0ULL));
}

// Where the run is, asked once for the folder check and the placement: on
// Windows each question is several calls of the process's start-up. A run
// that waits asks again at each later try, as the console may change hands.
TEST_F(UnattendedTest, AsksWhereItRunsOncePerTry)
{
    const struct {
        std::vector<std::string> Arguments;
        const char *Session;
        unsigned long Questions;
    } Cases[] = {
        {{"check"}, "session admin\n", 1},
        {{"apply"}, "session admin\n", 1},
        {{"list"}, "session admin\n", 1},
        {{"apply", "--wait", "2"}, "session system process=0 nobody-at-console\n", 3},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Arguments.front() + " " + Case.Session);
        const unsigned long Before = standin_session::Questions();
        Run(Case.Session + std::string(Panel), Case.Arguments);
        EXPECT_EQ(standin_session::Questions() - Before, Case.Questions);
    }
}

TEST_F(UnattendedTest, TriesAboutOnceASecondUntilTheWaitIsOver)
{
    const std::string Late = "file atiadlxx.dll\ndisplay name=KX7_DISP connected-after-queries=1000\n";
    EXPECT_EQ(Run(Late, {"check", "--wait", "5"}), std::make_pair(Status(UnattendedStatus::NoDisplay), 5000ULL));
    EXPECT_EQ(Count("attach"), 6);  // a fresh load at each try
    EXPECT_EQ(Count("detach FreeLibrary"), 6);
    EXPECT_EQ(Run(Late, {"check"}), std::make_pair(Status(UnattendedStatus::NoDisplay), 0ULL));
    EXPECT_EQ(Run("file atiadlxx.dll\ncreate-fails-first 2\n" + std::string(Panel), {"check", "--wait", "30"}),
              std::make_pair(Status(UnattendedStatus::NotInMode), 2000ULL));
    EXPECT_EQ(Run("", {"apply", "--via", "vendor", "--wait", "2"}),
              std::make_pair(Status(UnattendedStatus::LibraryFailed), 2000ULL));
}

// Nothing is changed when nothing needs it, or when asked only to look.
TEST_F(UnattendedTest, ChangesNothingUnlessNeeded)
{
    const std::string InTheMode = std::string(Panel) + "current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90\n";
    const struct {
        std::string Library;
        std::vector<std::string> Arguments;
        int Status;
        long Changes;
    } Cases[] = {
        {Panel, {"check"}, Status(UnattendedStatus::NotInMode), 0},
        {Panel, {"apply", "--dry-run"}, Status(UnattendedStatus::InMode), 0},
        {Panel, {"apply", "--dry-run", "--mode", "1x1@1"}, Status(UnattendedStatus::ModeNotOffered), 0},
        {Panel, {"apply"}, Status(UnattendedStatus::InMode), 1},
        {Panel, {"apply", "--rotation", "180"}, Status(UnattendedStatus::InMode), 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Arguments.back());
        EXPECT_EQ(Run(Case.Library, Case.Arguments).first, Case.Status);
        EXPECT_EQ(Count("ADL_Display_Modes_Set"), Case.Changes);
    }
    // A current mode record that is not the first one does not count.
    EXPECT_EQ(Run(InTheMode, {"apply"}).first, Status(UnattendedStatus::InMode));
    EXPECT_EQ(Count("ADL_Display_Modes_Set"), 1);
}

// A console run, told so by its environment, ends its output with its
// status, for the SYSTEM run that started it; other runs and forms do not.
TEST_F(UnattendedTest, ConsoleRunEndsWithItsStatusLine)
{
    const struct {
        bool ConsoleRun;
        std::vector<std::string> Arguments;
        std::string LastLine;
    } Cases[] = {
        {true, {"check"}, "status 1"},
        {true, {"apply"}, "status 0"},
        {true, {"list"}, "status 0"},
        {false,
         {"check"},
         "not in mode 800x600x32@61 rotation 90; display 1 is in 1024x768x32@60 rotation 0 (through the display "
         "library); wanted mode built in"},
        {true, {"--version"}, "kx7modes 1.1.0"},  // asks no library: no console run of its own
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Arguments.front());
        Given(Panel);
        if (Case.ConsoleRun) {
            setenv("KX7_CONSOLE_RUN", "1", 1);
        }
        std::ostringstream Out;
        std::ostringstream Err;
        RunModesTool(Case.Arguments, Out, Err);
        unsetenv("KX7_CONSOLE_RUN");
        std::string Text = Out.str();
        Text.pop_back();
        EXPECT_EQ(Text.substr(Text.rfind('\n') + 1), Case.LastLine);
    }
}

}  // namespace
