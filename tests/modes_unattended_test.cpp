// apply and check over the stand-in: how long they wait and how often they
// try or read, measured on the clock seam, whose pauses take no real time.
#include "clock.h"
#include "modes_unattended.h"
#include "standin_fixture.h"

#include <algorithm>
#include <sstream>

namespace {

const char *const Panel = R"(file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0
possible-mode 1 x=800 y=600 bpp=32 hz=61
)";

class UnattendedTest : public StandinTest {
protected:
    // Runs the arguments; the status, and the milliseconds that passed.
    std::pair<int, unsigned long long> Run(const std::string &Library, const std::vector<std::string> &Arguments)
    {
        Given(Library);
        const ModesRequest Request = ParseModesArguments(Arguments);
        EXPECT_NE(Request.What, ModesRequest::Invalid) << Request.Problem;
        const unsigned long long iStart = MonotonicMilliseconds();
        std::ostringstream Out;
        std::ostringstream Err;
        const int iStatus = RunUnattended(Request, Out, Err);
        return {iStatus, MonotonicMilliseconds() - iStart};
    }

    static long Count(const std::string &Prefix) { return static_cast<long>(CallsTo(Prefix).size()); }
};

TEST_F(UnattendedTest, ReadsBackFiveTimesOverTwoSeconds)
{
    EXPECT_EQ(Run(std::string(Panel) + "set-reply 1 never-shown", {"apply"}),
              std::make_pair(int{NotInModeAfterChange}, 2000ULL));
    EXPECT_EQ(Count("ADL_Display_Modes_Get"), 1 + 5);  // the first read, then five after the change
    EXPECT_EQ(Run(std::string(Panel) + "set-reply 1 shown-after-reads=2", {"apply"}),
              std::make_pair(int{InMode}, 1000ULL));
    EXPECT_EQ(Run(Panel, {"apply"}), std::make_pair(int{InMode}, 0ULL));
}

TEST_F(UnattendedTest, TriesAboutOnceASecondUntilTheWaitIsOver)
{
    const std::string Late = "file atiadlxx.dll\ndisplay name=KX7_DISP connected-after-queries=1000\n";
    EXPECT_EQ(Run(Late, {"check", "--wait", "5"}), std::make_pair(int{NoDisplay}, 5000ULL));
    EXPECT_EQ(Count("attach"), 6);  // a fresh load at each try
    EXPECT_EQ(Count("detach FreeLibrary"), 6);
    EXPECT_EQ(Run(Late, {"check"}), std::make_pair(int{NoDisplay}, 0ULL));
    EXPECT_EQ(Run("file atiadlxx.dll\ncreate-fails-first 2\n" + std::string(Panel), {"check", "--wait", "30"}),
              std::make_pair(int{NotInMode}, 2000ULL));
    EXPECT_EQ(Run("", {"apply", "--wait", "2"}), std::make_pair(int{LibraryFailed}, 2000ULL));
}

// Nothing is changed when nothing needs it, or when asked only to look.
TEST_F(UnattendedTest, ChangesNothingUnlessNeeded)
{
    const std::string InTheMode = std::string(Panel) + "current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90\n";
    const struct {
        std::string Library;
        std::vector<std::string> Arguments;
        int iStatus;
        long iChanges;
    } Cases[] = {
        {Panel, {"check"}, NotInMode, 0},
        {Panel, {"apply", "--dry-run"}, InMode, 0},
        {Panel, {"apply", "--dry-run", "--mode", "1x1@1"}, ModeNotOffered, 0},
        {Panel, {"apply"}, InMode, 1},
        {Panel, {"apply", "--rotation", "180"}, InMode, 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Arguments.back());
        EXPECT_EQ(Run(Case.Library, Case.Arguments).first, Case.iStatus);
        EXPECT_EQ(Count("ADL_Display_Modes_Set"), Case.iChanges);
    }
    // A current mode record that is not the first one does not count.
    EXPECT_EQ(Run(InTheMode, {"apply"}).first, InMode);
    EXPECT_EQ(Count("ADL_Display_Modes_Set"), 1);
}

}  // namespace
