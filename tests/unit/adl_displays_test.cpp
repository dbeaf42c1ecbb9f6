// GetDisplays and GetPrimaryDisplayName: composed names, the connected
// filter, and lists that the library hands back in odd shapes.
#include "unit/vendor_fixture.h"

namespace {

// Checks how ADLDisplay turns the library's display records into DisplayDesc rows and how it picks
// the primary display's name. A test writes display lines as scenario text, puts them behind
// ReadyLibrary, runs InitADL on a new ADLDisplay and compares what the getters return, in places
// with the journal of calls as well. DisplaysOf and PrimaryNameOf hold that sequence; tests that
// expect a failure code spell it out, since DisplaysOf itself expects ADL_OK.
class DisplaysTest : public StandinTest {
protected:
    // The displays that GetDisplays reports for these display lines.
    std::vector<DisplayDesc> DisplaysOf(const std::string &DisplayLines)
    {
        Given(ReadyLibrary + DisplayLines);
        ADLDisplay Display;
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(Display.InitADL(), ADL_OK);
        // The stale row must be gone from the result, so a GetDisplays that appended instead of
        // replacing would upset the callers' size checks.
        std::vector<DisplayDesc> Displays = {{"stale", 99}};
        EXPECT_EQ(Display.GetDisplays(Displays), ADL_OK);
        return Displays;
    }

    std::string PrimaryNameOf(const std::string &DisplayLines)
    {
        Given(ReadyLibrary + DisplayLines);
        ADLDisplay Display;
        EXPECT_EQ(Display.InitADL(), ADL_OK);
        return Display.GetPrimaryDisplayName();
    }
};

struct PrefixCase {
    int iDisplayType;
    const char *Prefix;
    // googletest finds PrintTo by argument-dependent lookup and shows the type number in place of
    // the struct's raw bytes.
    friend void PrintTo(const PrefixCase &Case, std::ostream *Out) { *Out << Case.iDisplayType; }
};

class TypePrefixTest : public DisplaysTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(TypePrefixTest, PrefixJoinsManufacturerWithoutBlank)
{
    const std::vector<DisplayDesc> Displays =
        DisplaysOf("display logical=3 type=" + std::to_string(GetParam().iDisplayType) + " maker=ACME name=KX7_DISP");
    ASSERT_EQ(Displays.size(), 1u);
    // Type 2 gives "LCD:ACME KX7_DISP": the only blank stands between maker and name.
    EXPECT_EQ(Displays[0].NameStr, std::string(GetParam().Prefix) + "ACME KX7_DISP");
    EXPECT_EQ(Displays[0].DispIndex, 3);
}

// Types 0 to 5 have prefixes of their own; 6 and -1 lie just outside each end and must fall back
// to "Unknown:".
INSTANTIATE_TEST_SUITE_P(Types, TypePrefixTest,
                         ::testing::Values(PrefixCase{0, "CRT:"}, PrefixCase{1, "TV:"}, PrefixCase{2, "LCD:"},
                                           PrefixCase{3, "DFP:"}, PrefixCase{4, "CV:"}, PrefixCase{5, "Projector:"},
                                           PrefixCase{6, "Unknown:"}, PrefixCase{-1, "Unknown:"}));

TEST_F(DisplaysTest, KeepsConnectedDisplaysInLibraryOrder)
{
    const std::vector<DisplayDesc> Displays = DisplaysOf(R"(
display logical=4 type=2 maker=A name=first
display logical=9 type=2 maker=B name=off connected=0
display logical=-2 type=3 maker="" name=third
display logical=1 type=0 value=0x7 name=fourth maker=D
)");
    // Four records go in and the one with connected=0 drops out, so logical index 9 does not
    // appear.
    ASSERT_EQ(Displays.size(), 3u);
    EXPECT_EQ(Displays[0].NameStr, "LCD:A first");
    EXPECT_EQ(Displays[0].DispIndex, 4);
    // An empty maker still leaves the blank before the name, and the negative logical index comes
    // through unchanged.
    EXPECT_EQ(Displays[1].NameStr, "DFP: third");
    EXPECT_EQ(Displays[1].DispIndex, -2);
    EXPECT_EQ(Displays[2].NameStr, "CRT:D fourth");
    // One query serves the whole list. It asks adapter 0, with count and list cleared beforehand
    // and iForceDetect 0.
    EXPECT_EQ(CallsTo("ADL_Display_DisplayInfo_Get"),
              std::vector<std::string>{"ADL_Display_DisplayInfo_Get 0 count=0 list=null 0"});
}

TEST_F(DisplaysTest, NameFillingItsFieldEndsAtTheField)
{
    // 256 characters leave no room for a terminating zero, so reading must stop at the field's
    // size. The expected text has 4 + 256 + 1 + 256 = 517 characters.
    const std::vector<DisplayDesc> Displays = DisplaysOf(R"(display type=2 maker="M"*256 name="N"*256)");
    ASSERT_EQ(Displays.size(), 1u);
    EXPECT_EQ(Displays[0].NameStr, "LCD:" + std::string(256, 'M') + " " + std::string(256, 'N'));
}

// A list the library reports oddly is read as empty, never past its end.
TEST_F(DisplaysTest, OddListsAreEmpty)
{
    for (const char *Reply : {"displayinfo-reply null count=0",
                              "displayinfo-reply count=-1",
                              "displayinfo-reply count=0",
                              "displayinfo-reply result=1 null count=0"}) {
        SCOPED_TRACE(Reply);
        // Two display lines stand behind each reply, so a reader that ignored the reported count
        // would return two rows.
        EXPECT_TRUE(DisplaysOf(std::string(Reply) + "\ndisplay name=x\ndisplay name=y").empty());
    }
}

// A failed query is reported, its list (if any) unread; a warning is not a
// failure; records promised with no list handed back are a failure too.
TEST_F(DisplaysTest, FailedQueryGivesItsCode)
{
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int and the
    // minus sign is applied only afterwards.
    const struct {
        const char *Reply;
        int iResult;
        std::size_t iDisplays;
    } Cases[] = {
        {"result=-1", ADL_ERR, 0},
        {"result=-1 null", ADL_ERR, 0},
        {"result=-2", -2, 0},
        {"result=-2147483648", -2147483647 - 1, 0},
        {"result=1", ADL_OK, 2},
        {"result=2147483647", ADL_OK, 2},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Reply);
        Given(std::string(ReadyLibrary) + "displayinfo-reply " + Case.Reply + "\ndisplay name=x\ndisplay name=y");
        ADLDisplay Display;
        ASSERT_EQ(Display.InitADL(), ADL_OK);
        std::vector<DisplayDesc> Displays = {{"stale", 99}};
        EXPECT_EQ(Display.GetDisplays(Displays), Case.iResult);
        // A failed query still empties the caller's list: the stale row is gone although no
        // display took its place.
        EXPECT_EQ(Displays.size(), Case.iDisplays);
    }
}

// Here the entry point itself is absent, so GetDisplays gives up before touching the caller's
// list, unlike a query that ran and failed.
TEST_F(DisplaysTest, MissingQueryLeavesListAlone)
{
    Given(std::string(ReadyLibrary) + "missing ADL_Display_DisplayInfo_Get\ndisplay name=x\ndisplay name=y");
    ADLDisplay Display;
    ASSERT_EQ(Display.InitADL(), ADL_OK);
    std::vector<DisplayDesc> Displays = {{"kept", 1}};
    EXPECT_EQ(Display.GetDisplays(Displays), ADL_ERR);
    ASSERT_EQ(Displays.size(), 1u);
    EXPECT_EQ(Displays[0].NameStr, "kept");
    EXPECT_EQ(Display.GetPrimaryDisplayName(), "");
    EXPECT_TRUE(CallsTo("ADL_Display_DisplayInfo_Get").empty());
}

// The name comes without type prefix or maker, and the connected filter of GetDisplays does not
// apply: the second record wins even with connected=0.
TEST_F(DisplaysTest, PrimaryIsSecondRecordsNameAlone)
{
    EXPECT_EQ(PrimaryNameOf("display name=first maker=A\ndisplay name=second maker=B connected=0\ndisplay name=c"),
              "second");
    EXPECT_EQ(PrimaryNameOf(R"(display name=a
display name="P"*256 maker=B)"),
              std::string(256, 'P'));
}

TEST_F(DisplaysTest, PrimaryIsEmptyWithoutSecondRecord)
{
    // With no result code to return, the empty string stands for a missing record. The count=1 and
    // count=-2 cases hold two records, so the reported count decides, not the data behind it.
    for (const char *Lines : {"display name=only",
                              "",
                              "displayinfo-reply null\ndisplay name=a\ndisplay name=b",
                              "displayinfo-reply count=1\ndisplay name=a\ndisplay name=b",
                              "displayinfo-reply count=-2\ndisplay name=a\ndisplay name=b"}) {
        SCOPED_TRACE(Lines);
        EXPECT_EQ(PrimaryNameOf(Lines), "");
    }
}

}  // namespace
