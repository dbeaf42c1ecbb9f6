// GetModes and SetMode by index: the mode texts, the current-mode marker and
// changing one entry of the stored list.
#include "unit/vendor_fixture.h"

namespace {

// Checks how GetModes lists a display's modes and marks the current one, and how SetMode by index
// sends one of those modes back with a new orientation. GetModes asks for the current mode, then
// for the possible ones, and leaves the latter in the ADLDisplay object. SetMode by index reads
// that stored list, so it works only after a query and only for indexes the latest list has. The
// first half is a table of scenarios for GetModes; the second uses a fixture whose displays 5 and
// 6 have lists of different lengths.
struct ModesCase {
    const char *Name;
    const char *Lines;  // display 5's modes
    int iResult;
    std::vector<std::string> Modes;
    // Index into Modes of the last entry that equals the current mode.
    int iActiveModeIdx;  // -7 and -8: left as the caller set them
    // The current mode's angle in quarter turns: 90 gives 1, 180 gives 2, 270 gives 3, and other
    // angles give 0.
    int iActiveRotationIdx;
    friend void PrintTo(const ModesCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

// The blank at the end is part of the text GetModes builds.
const char *const Text60 = "800x600 32 bpp 60 Hz ";

std::vector<ModesCase> ModesCases()
{
    return {
        {"EmptyList", "possible-reply 5 count=0\ncurrent-mode 5 x=800", ADL_OK, {}, -7, -8},
        {"NoList", "possible-reply 5 result=-2 null\ncurrent-mode 5 x=800", -2, {}, -7, -8},
        {"NegativeCount", "possible-reply 5 count=-1\npossible-mode 5 x=1", ADL_OK, {}, -7, -8},
        {"NoCurrentAmongThem",
         "current-mode 5 x=1024 y=768 bpp=32 hz=60\npossible-mode 5 x=800 y=600 bpp=32 hz=60\n"
         "possible-mode 5 x=640 y=480 bpp=16 hz=75.4",
         ADL_OK,
         {Text60, "640x480 16 bpp 75 Hz "},
         -7,
         -8},
        {"CurrentAtIndex1",
         "current-mode 5 x=640 y=480 bpp=16 hz=75 orient=90\npossible-mode 5 x=800 y=600 bpp=32 hz=60\n"
         "possible-mode 5 x=640 y=480 bpp=16 hz=75 orient=180\npossible-reply 5 result=3",
         3,
         {Text60, "640x480 16 bpp 75 Hz "},
         1,
         1},
        {"LastMatchWins",
         "current-mode 5 x=800 y=600 bpp=32 hz=60 orient=180\npossible-mode 5 x=800 y=600 bpp=32 hz=60 flag=1\n"
         "possible-mode 5 x=800 y=600 bpp=32 hz=60 flag=2\npossible-mode 5 x=1 y=1 bpp=1 hz=1",
         ADL_OK,
         {Text60, Text60, "1x1 1 bpp 1 Hz "},
         1,
         2},
        // 59.94 Hz prints as 60 but matches only its own exact value.
        {"ExactRefreshRate",
         "current-mode 5 x=800 y=600 bpp=32 hz=59.94 orient=270\npossible-mode 5 x=800 y=600 bpp=32 hz=60\n"
         "possible-mode 5 x=800 y=600 bpp=32 hz=59.94",
         ADL_OK,
         {Text60, Text60},
         1,
         3},
        {"NaNEqualsNothing",
         "current-mode 5 x=1 y=1 bpp=1 hz=nan\npossible-mode 5 x=1 y=1 bpp=1 hz=nan",
         ADL_OK,
         {"1x1 1 bpp nan Hz "},
         -7,
         -8},
        {"OddAngleIsRotation0",
         "current-mode 5 x=1 y=1 bpp=1 hz=1 orient=45\npossible-mode 5 x=1 y=1 bpp=1 hz=1",
         ADL_OK,
         {"1x1 1 bpp 1 Hz "},
         0,
         0},
        {"NegativeAngleIsRotation0",
         "current-mode 5 x=1 y=1 bpp=1 hz=1 orient=-90\npossible-mode 5 x=1 y=1 bpp=1 hz=1",
         ADL_OK,
         {"1x1 1 bpp 1 Hz "},
         0,
         0},
        {"NoCurrentRecord",
         "current-reply 5 null\npossible-mode 5 x=0 y=0 bpp=0 hz=0",
         ADL_OK,
         {"0x0 0 bpp 0 Hz "},
         -7,
         -8},
        {"CurrentCountZero",
         "current-reply 5 count=0\ncurrent-mode 5\npossible-mode 5",
         ADL_OK,
         {"0x0 0 bpp 0 Hz "},
         -7,
         -8},
        {"ExtremeFields",
         "possible-mode 5 x=-2147483648 y=2147483647 bpp=-1 hz=3.4e38",
         ADL_OK,
         {"-2147483648x2147483647 -1 bpp 339999995214436424907732413799364296704 Hz "},
         -7,
         -8},
    };
}

class GetModesTest : public StandinTest, public ::testing::WithParamInterface<ModesCase> {};

TEST_P(GetModesTest, ListsEveryModeAndMarksTheCurrentOne)
{
    const ModesCase &Case = GetParam();
    Given(std::string(ReadyLibrary) + Case.Lines);
    ADLDisplay Display;
    ASSERT_EQ(Display.InitADL(), ADL_OK);
    // The stale text must vanish even when the query fails or the list is empty.
    std::vector<std::string> Modes = {"stale"};
    int iActive = -7;
    int iRotation = -8;
    EXPECT_EQ(Display.GetModes(5, Modes, &iActive, &iRotation), Case.iResult);
    EXPECT_EQ(Modes, Case.Modes);
    EXPECT_EQ(iActive, Case.iActiveModeIdx);
    EXPECT_EQ(iRotation, Case.iActiveRotationIdx);
    // Both queries run even when there turn out to be no modes, the current mode first.
    // PossibleMode_Get takes no adapter index, so its 5 is the display index alone.
    EXPECT_EQ(CallsTo("ADL_Display"),
              (std::vector<std::string>{"ADL_Display_Modes_Get 0 5 count=0 list=null",
                                        "ADL_Display_PossibleMode_Get 5 count=0 list=null"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, GetModesTest, ::testing::ValuesIn(ModesCases()),
                         [](const ::testing::TestParamInfo<ModesCase> &Info) { return Info.param.Name; });

// GetModes checks for both entry points before calling either: with only the second missing, the
// first is not called and the caller's variables stay as they were.
TEST_F(StandinTest, GetModesNeedsBothQueries)
{
    for (const char *Missing : {"ADL_Display_Modes_Get", "ADL_Display_PossibleMode_Get"}) {
        SCOPED_TRACE(Missing);
        Given(std::string(ReadyLibrary) + "missing " + Missing + "\npossible-mode 5\ncurrent-mode 5");
        ADLDisplay Display;
        ASSERT_EQ(Display.InitADL(), ADL_OK);
        std::vector<std::string> Modes = {"kept"};
        int iActive = -7;
        int iRotation = -8;
        EXPECT_EQ(Display.GetModes(5, Modes, &iActive, &iRotation), ADL_ERR);
        EXPECT_EQ(Modes, std::vector<std::string>{"kept"});
        EXPECT_EQ(iActive, -7);
        EXPECT_EQ(iRotation, -8);
        EXPECT_TRUE(CallsTo("ADL_Display").empty());
    }
}

// Gives each test a ready Display that has not yet queried any modes.
class SetModeByIndexTest : public StandinTest {
protected:
    // Entry 1 of display 5 has a different value in nearly every field, so a lost or swapped field
    // shows in the journal. The set result -2 is unlike ADL_OK and ADL_ERR and can only come from
    // the library.
    void SetUp() override
    {
        Given(std::string(ReadyLibrary) +
              "possible-mode 5 x=640 y=480 bpp=16 hz=60\n"
              "possible-mode 5 adapter=1 physical=2 xpos=3 ypos=4 x=800 y=600 bpp=32 hz=59.94 orient=0 flag=5 "
              "mask=6 value=7\n"
              "set-reply 5 result=-2\n"
              "possible-mode 6 x=1 y=1 bpp=1 hz=1");
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on a
        // ready object.
        ASSERT_EQ(Display.InitADL(), ADL_OK);
    }

    // Called for its side effect: it fills the list that SetMode by index reads. The texts and
    // indexes are dropped.
    int ListModes(int iDisplay)
    {
        std::vector<std::string> Modes;
        int iActive = 0;
        int iRotation = 0;
        return Display.GetModes(iDisplay, Modes, &iActive, &iRotation);
    }

    // A member, because the stored list must last from ListModes to SetMode. It is destroyed
    // before the StandinTest part of the fixture.
    ADLDisplay Display;
};

TEST_F(SetModeByIndexTest, SendsTheStoredEntryWithTheNewOrientation)
{
    ASSERT_EQ(ListModes(5), ADL_OK);
    EXPECT_EQ(Display.SetMode(5, 1, 90), -2);  // the library's own code
    EXPECT_EQ(Display.SetMode(5, 1, 180), -2);
    // SetMode takes degrees, not the rotation index that GetModes hands out, and does not check
    // for quarter turns.
    EXPECT_EQ(Display.SetMode(5, 0, 45), -2);  // degrees, passed unchanged
    // The second call must differ from the first in orient alone, although both start from the
    // same stored entry.
    const std::string Entry1 = "adapter=1 id=5,2,0,0 xpos=3 ypos=4 x=800 y=600 bpp=32 hz=59.94 orient=";
    EXPECT_EQ(CallsTo("ADL_Display_Modes_Set"),
              (std::vector<std::string>{
                  "ADL_Display_Modes_Set 0 5 1 " + Entry1 + "90 flag=5 mask=6 value=7",
                  "ADL_Display_Modes_Set 0 5 1 " + Entry1 + "180 flag=5 mask=6 value=7",
                  "ADL_Display_Modes_Set 0 5 1 adapter=0 id=5,0,0,0 xpos=0 ypos=0 x=640 y=480 bpp=16 hz=60 orient=45 "
                  "flag=0 mask=0 value=0",
              }));
}

// Valid indexes run from 0 to the list's size minus 1, and refused calls must not reach the
// library.
TEST_F(SetModeByIndexTest, RefusesWithoutAValidStoredEntry)
{
    EXPECT_EQ(Display.SetMode(5, 0, 90), ADL_ERR);  // no list yet
    ASSERT_EQ(ListModes(5), ADL_OK);
    EXPECT_EQ(Display.SetMode(5, -1, 90), ADL_ERR);
    EXPECT_EQ(Display.SetMode(5, 2, 90), ADL_ERR);
    ASSERT_EQ(ListModes(6), ADL_OK);  // the list now has one entry
    // Index 1 was valid for display 5's list, so this fails only if the shorter list has really
    // replaced it.
    EXPECT_EQ(Display.SetMode(6, 1, 90), ADL_ERR);
    // A query that finds nothing must clear the list too, or index 0 would send display 6's mode
    // to display 7.
    ASSERT_EQ(ListModes(7), ADL_OK);  // no modes at all
    EXPECT_EQ(Display.SetMode(7, 0, 90), ADL_ERR);
    EXPECT_TRUE(CallsTo("ADL_Display_Modes_Set").empty());
}

// Listing works without the set call, so the refusal comes from the missing entry point and not
// from an empty list.
TEST_F(StandinTest, SetModeByIndexNeedsTheSetEntryPoint)
{
    Given(std::string(ReadyLibrary) + "missing ADL_Display_Modes_Set\npossible-mode 5");
    ADLDisplay Display;
    ASSERT_EQ(Display.InitADL(), ADL_OK);
    std::vector<std::string> Modes;
    int iActive = 0;
    int iRotation = 0;
    ASSERT_EQ(Display.GetModes(5, Modes, &iActive, &iRotation), ADL_OK);
    ASSERT_EQ(Modes.size(), 1u);
    EXPECT_EQ(Display.SetMode(5, 0, 90), ADL_ERR);
    EXPECT_TRUE(CallsTo("ADL_Display_Modes_Set").empty());
}

// The stored list is shared: each query replaces it, in any order of calls.
TEST_F(SetModeByIndexTest, QueriesReplaceTheStoredList)
{
    ASSERT_EQ(ListModes(6), ADL_OK);
    ASSERT_EQ(ListModes(5), ADL_OK);
    EXPECT_EQ(Display.SetMode(5, 1, 90), -2);
    ::testing::internal::CaptureStdout();
    // This overload queries display 6 by itself, which replaces the list of display 5 stored
    // above.
    const int iSetResult = Display.SetMode(6, 1, 1, 1, 1, 270);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "mode set\n");
    EXPECT_EQ(iSetResult, ADL_OK);
    // Index 1 would still be valid had display 5's two entries stayed.
    EXPECT_EQ(Display.SetMode(6, 1, 90), ADL_ERR);  // display 6 has one mode
    EXPECT_EQ(Display.SetMode(6, 0, 0), ADL_OK);
    const std::vector<std::string> Sets = CallsTo("ADL_Display_Modes_Set");
    // The refused call leaves no line, so the three are the set for display 5, the set by values
    // and the final set by index.
    ASSERT_EQ(Sets.size(), 3u);
    // Orientation 0 is sent as an ordinary angle. The text is searched for only up to orient,
    // leaving the remaining fields unchecked.
    EXPECT_NE(
        Sets[2].find("ADL_Display_Modes_Set 0 6 1 adapter=0 id=6,0,0,0 xpos=0 ypos=0 x=1 y=1 bpp=1 hz=1 orient=0"),
        std::string::npos);
}

}  // namespace
