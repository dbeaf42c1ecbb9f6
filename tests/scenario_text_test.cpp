// The stand-in's scenario text: what it accepts and the errors it names.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "standin/standin.h"

namespace {

TEST(ScenarioTextTest, ReadsEveryStatement)
{
    const standin::Scenario Scene = standin::ParseScenario(R"(
# comment
file atiadlxx.dll
missing ADL_Display_Modes_Set
create -2
displayinfo-reply result=1 count=3 null
display logical=4 type=2 connected=0 name="A \"q\" \x41" maker="M"*3
current-reply 4 result=-1
possible-reply 4 count=-2
set-reply 4 result=7
current-mode 4 x=800 hz=nan
possible-mode 4 x=1 y=2 bpp=3 hz=0x1.e8p+5 orient=90 repeat=2
)");
    EXPECT_EQ(Scene.Files, std::set<std::string>{"atiadlxx.dll"});
    EXPECT_EQ(Scene.MissingEntryPoints, std::set<std::string>{"ADL_Display_Modes_Set"});
    EXPECT_EQ(Scene.iCreateResult, -2);
    EXPECT_EQ(Scene.DisplayInfoReply.iResult, 1);
    EXPECT_TRUE(Scene.DisplayInfoReply.bNullList);
    EXPECT_EQ(Scene.DisplayInfoReply.iCount, 3);
    ASSERT_EQ(Scene.Displays.size(), 1u);
    // \x41 is the letter A, and the escaped quotes stay in the name.
    EXPECT_STREQ(Scene.Displays[0].strDisplayName, "A \"q\" A");
    EXPECT_STREQ(Scene.Displays[0].strDisplayManufacturerName, "MMM");
    // A display starts out connected, so this shows that connected=0 clears the bit.
    EXPECT_EQ(Scene.Displays[0].iDisplayInfoValue & ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED, 0);
    const standin::DisplayModes &Modes = Scene.Modes.at(4);
    EXPECT_EQ(Modes.CurrentReply.iResult, -1);
    EXPECT_EQ(Modes.PossibleReply.iCount, -2);
    EXPECT_EQ(Modes.iSetResult, 7);
    // NaN equals nothing, itself included, so a plain comparison could not check it.
    EXPECT_TRUE(std::isnan(Modes.CurrentModes.at(0).fRefreshRate));
    ASSERT_EQ(Modes.PossibleModes.size(), 2u);
    // 0x1.e8p+5 is 1.90625 * 32 = 61, exact in a float, so equality holds; index 1 is the copy
    // that repeat=2 adds.
    EXPECT_EQ(Modes.PossibleModes[1].fRefreshRate, 61.0f);
    EXPECT_EQ(Modes.PossibleModes[1].displayID.iDisplayLogicalIndex, 4);
}

TEST(ScenarioTextTest, NamesTheBadLine)
{
    // Among the bad texts, 99999999999 is beyond an int, and 257 letters are one more than a name
    // field holds.
    for (const char *Text : {"file", "frobnicate 1", "create x", "create 99999999999", "display name=\"open",
                             "display name=\"N\"*257", "possible-mode 5 colour=1", "current-reply x",
                             "display name=\"\\q\""}) {
        SCOPED_TRACE(Text);
        try {
            standin::ParseScenario(std::string("\n") + Text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &Error) {
            EXPECT_EQ(std::string(Error.what()).rfind("line 2: ", 0), 0u) << Error.what();
        }
    }
}

}  // namespace
