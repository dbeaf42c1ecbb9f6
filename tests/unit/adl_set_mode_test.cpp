// SetMode by value: which possible mode is handed to the library, and what
// the operation reports.
#include <cmath>
#include <sstream>

#include "unit/vendor_fixture.h"

namespace {

// Runs SetMode by value against a library scripted with text lines, then checks the returned code,
// the text on standard output and the calls the library recorded. Most tests go through
// SetModeWith, which starts a new ADLDisplay for each run and leaves that run's text in Output, so
// Output must be read before the next run. EachCallStoresAFreshList keeps one ADLDisplay across
// several calls instead, because it checks what one call leaves behind for the next.
class SetModeByValueTest : public StandinTest {
protected:
    // Runs SetMode(5, 800, 600, 32, 61, 90) over a library with these lines
    // and keeps what it wrote to standard output.
    int SetModeWith(const std::string &Lines)
    {
        // The script goes in before InitADL, so the start of the library already sees it. The
        // looped tests count calls per run, so they rely on each Given starting an empty record.
        Given(ReadyLibrary + Lines);
        ADLDisplay Display;
        // EXPECT_EQ rather than ASSERT_EQ, which returns without a value and so does not compile
        // in a function returning int.
        EXPECT_EQ(Display.InitADL(), ADL_OK);
        ::testing::internal::CaptureStdout();
        // The capture starts after InitADL, so Output holds only what SetMode itself writes.
        const int iResult = Display.SetMode(5, 800, 600, 32, 61, 90);
        Output = ::testing::internal::GetCapturedStdout();
        return iResult;
    }

    std::string Output;
};

// Nine significant digits tell any two floats apart. With the default six, both neighbours of 61,
// about 60.9999962 and 61.0000038, would be written as "61" and match.
std::string FloatWord(float fValue)
{
    std::ostringstream Text;
    Text.precision(9);
    Text << fValue;
    return Text.str();
}

// The call expected when the possible mode gives only x, y, bpp and hz: the fields it leaves out
// arrive as 0, and orient=90 comes from SetMode's argument.
const char *const SetOf800x600 =
    "ADL_Display_Modes_Set 0 5 1 adapter=0 id=5,0,0,0 xpos=0 ypos=0 x=800 y=600 bpp=32 hz=61 orient=90 flag=0 "
    "mask=0 value=0";

// Only a record of exactly 61.0 Hz counts; its neighbours, NaN and infinity
// do not, nor records differing in one of the other fields.
TEST_F(SetModeByValueTest, MatchesExactValuesOnly)
{
    // A float, so that std::nextafter steps by one float. The neighbours of a double 61.0 would
    // round back to 61 in FloatWord.
    const float f61 = 61.0f;
    // Each run offers a single near miss. 60.98 would match after rounding and 61.5 after
    // truncation; NaN would pass a check that only rejects differences above a limit, since its
    // comparisons are false. The last one swaps width and height, which the requested 90 degrees
    // must not excuse.
    for (const std::string &Mode :
         std::vector<std::string>{"x=800 y=600 bpp=32 hz=60.98",
                                  "x=800 y=600 bpp=32 hz=61.5",
                                  "x=800 y=600 bpp=32 hz=nan",
                                  "x=800 y=600 bpp=32 hz=inf",
                                  "x=800 y=600 bpp=32 hz=" + FloatWord(std::nextafter(f61, 0.0f)),
                                  "x=800 y=600 bpp=32 hz=" + FloatWord(std::nextafter(f61, 100.0f)),
                                  "x=801 y=600 bpp=32 hz=61",
                                  "x=800 y=601 bpp=32 hz=61",
                                  "x=800 y=600 bpp=24 hz=61",
                                  "x=600 y=800 bpp=32 hz=61"}) {
        SCOPED_TRACE(Mode);
        EXPECT_EQ(SetModeWith("possible-mode 5 " + Mode), ADL_ERR);
        EXPECT_EQ(Output, "");
        // The code alone does not show this: a set call that the library refuses with -1 returns
        // ADL_ERR too.
        EXPECT_TRUE(CallsTo("ADL_Display_Modes_Set").empty());
    }
}

TEST_F(SetModeByValueTest, HandsFirstMatchWithEveryFieldAndRotation)
{
    // The 60 Hz entry is passed over, the second one matches, and the third matches as well but
    // must lose, so its flag=99 may not appear. The second entry's fields have distinct values, so
    // two swapped in copying would show.
    EXPECT_EQ(SetModeWith(R"(
current-mode 5 x=1024 y=768 bpp=16 hz=75 orient=180
possible-mode 5 x=800 y=600 bpp=32 hz=60
possible-mode 5 adapter=7 logical=5 physical=2 ladapter=3 padapter=4 xpos=-1 ypos=-2 x=800 y=600 bpp=32 hz=61.0 orient=270 flag=11 mask=12 value=13
possible-mode 5 x=800 y=600 bpp=32 hz=61 flag=99
)"),
              ADL_OK);
    EXPECT_EQ(Output, "mode set\n");
    // The prefix covers all three entry points, so this fixes their order and that each is called
    // once. Of the orientations 180, 270 and 90, only the requested 90 is handed on.
    EXPECT_EQ(CallsTo("ADL_Display"),
              (std::vector<std::string>{
                  "ADL_Display_Modes_Get 0 5 count=0 list=null",
                  "ADL_Display_PossibleMode_Get 5 count=0 list=null",
                  "ADL_Display_Modes_Set 0 5 1 adapter=7 id=5,2,3,4 xpos=-1 ypos=-2 x=800 y=600 bpp=32 hz=61 "
                  "orient=90 flag=11 mask=12 value=13",
              }));
}

TEST_F(SetModeByValueTest, ReportsWhatTheLibrarySays)
{
    struct Case {
        const char *Lines;
        int iResult;
        const char *Output;
        bool bSetCalled;
    };
    // The query's own code counts only when there is no list to use: result=1 with a matching mode
    // still sets it and gives ADL_OK, while result=4 without modes gives 4.
    const Case Cases[] = {
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\nset-reply 5 result=-1", ADL_ERR, "mode set\n", true},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\nset-reply 5 result=3", 3, "mode set\n", true},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\npossible-reply 5 result=1", ADL_OK, "mode set\n", true},
        // No current mode to copy into: the mode is still set.
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\ncurrent-reply 5 null", ADL_OK, "mode set\n", true},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\ncurrent-reply 5 count=-1", ADL_OK, "mode set\n", true},
        // Nothing to set: no success, and a failed query keeps its own code.
        {"", ADL_ERR, "", false},
        {"possible-reply 5 result=-2 null", -2, "", false},
        {"possible-reply 5 result=4", 4, "", false},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\npossible-reply 5 null count=1", ADL_ERR, "", false},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\npossible-reply 5 count=0", ADL_ERR, "", false},
        {"possible-mode 5 x=800 y=600 bpp=32 hz=61\npossible-reply 5 count=-5", ADL_ERR, "", false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Lines);
        EXPECT_EQ(SetModeWith(C.Lines), C.iResult);
        EXPECT_EQ(Output, C.Output);
        EXPECT_EQ(CallsTo("ADL_Display_Modes_Set"),
                  C.bSetCalled ? std::vector<std::string>{SetOf800x600} : std::vector<std::string>{});
        // The current mode is asked for exactly once in every case, even where nothing can be set.
        EXPECT_EQ(CallsTo("ADL_Display_Modes_Get").size(), 1u);
    }
}

// The operation needs all three mode entry points; without one it asks the
// library nothing.
TEST_F(SetModeByValueTest, MissingEntryPointCallsNothing)
{
    for (const char *Missing : {"ADL_Display_Modes_Get", "ADL_Display_PossibleMode_Get", "ADL_Display_Modes_Set"}) {
        SCOPED_TRACE(Missing);
        // A matching mode is offered, so the error can only come from the missing entry point;
        // SetModeWith still expects InitADL to succeed without it.
        EXPECT_EQ(SetModeWith(std::string("missing ") + Missing + "\npossible-mode 5 x=800 y=600 bpp=32 hz=61"),
                  ADL_ERR);
        EXPECT_EQ(Output, "");
        EXPECT_TRUE(CallsTo("ADL_Display").empty());
    }
}

TEST_F(SetModeByValueTest, EachCallStoresAFreshList)
{
    Given(std::string(ReadyLibrary) + "possible-mode 5 x=800 y=600 bpp=32 hz=61 orient=0\npossible-mode 5 x=640");
    ADLDisplay Display;
    ASSERT_EQ(Display.InitADL(), ADL_OK);
    ::testing::internal::CaptureStdout();
    // Elements of a braced list are evaluated from left to right, which this needs: the index
    // calls use the list stored by the value call before them. Index 2 is past the two entries;
    // had the second query appended to the first, it would name a valid one.
    const int Results[] = {
        Display.SetMode(5, 800, 600, 32, 61, 90),
        Display.SetMode(5, 0, 0),  // the stored entry, not the rotated copy
        Display.SetMode(5, 800, 600, 32, 61, 180),
        Display.SetMode(5, 1, 270),
        Display.SetMode(5, 2, 0),
    };
    // Four modes are set but two lines written: only the form by value reports on standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "mode set\nmode set\n");
    EXPECT_EQ(std::vector<int>(std::begin(Results), std::end(Results)),
              (std::vector<int>{ADL_OK, ADL_OK, ADL_OK, ADL_OK, ADL_ERR}));
    const std::vector<std::string> Sets = CallsTo("ADL_Display_Modes_Set");
    ASSERT_EQ(Sets.size(), 4u);
    EXPECT_NE(Sets[0].find(" x=800 y=600 bpp=32 hz=61 orient=90 "), std::string::npos);
    EXPECT_NE(Sets[1].find(" x=800 y=600 bpp=32 hz=61 orient=0 "), std::string::npos);
    EXPECT_NE(Sets[2].find(" orient=180 "), std::string::npos);
    EXPECT_NE(Sets[3].find(" x=640 y=0 bpp=0 hz=0 orient=270 "), std::string::npos);
    // One query for each call by value; the calls by index work from the stored list.
    EXPECT_EQ(CallsTo("ADL_Display_PossibleMode_Get").size(), 2u);
}

TEST_F(SetModeByValueTest, ManyModesWithMatchLast)
{
    // The entries before the match have the right depth and rate but the wrong size, so the search
    // has to reach the very end of a long list.
    EXPECT_EQ(SetModeWith("possible-mode 5 x=640 y=480 bpp=32 hz=61 repeat=100000\n"
                          "possible-mode 5 x=800 y=600 bpp=32 hz=61"),
              ADL_OK);
    EXPECT_EQ(CallsTo("ADL_Display_Modes_Set"), std::vector<std::string>{SetOf800x600});
}

}  // namespace
