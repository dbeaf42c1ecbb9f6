// The stored mode list shared by GetModes and both SetMode operations, in
// every order: each step's result, with no read or write outside a list.
#include <map>
#include <sstream>

#include "unit/vendor_fixture.h"

namespace {

// Display 5 has three modes, the last 800x600x32 at 61 Hz; display 6's
// possible-mode query fails with no list; display 7 has no modes.
const char *const Library = R"(file atiadlxx.dll
possible-mode 5 x=640 y=480 bpp=32 hz=60
possible-mode 5 x=800 y=600 bpp=32 hz=60
possible-mode 5 x=800 y=600 bpp=32 hz=61
possible-reply 6 result=-2 null
set-reply 5 result=3
)";

struct SequenceCase {
    const char *Name;
    // Steps: "G d" GetModes, "I d k r" SetMode by index, "V d" SetMode by
    // value for 800x600x32 at 61 Hz with 90 degrees.
    std::vector<const char *> Steps;
    std::vector<int> Results;
    // Each mode change the library received: display, then mode and
    // orientation, as "D:WxH@HZ/ORIENT".
    std::vector<std::string> Changes;

    friend void PrintTo(const SequenceCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

int RunStep(ADLDisplay &Display, const std::string &Step)
{
    std::istringstream In(Step);
    char Verb = 0;
    int iDisplay = 0;
    In >> Verb >> iDisplay;
    if (Verb == 'G') {
        std::vector<std::string> Modes;
        int iActive = 0;
        int iRotation = 0;
        return Display.GetModes(iDisplay, Modes, &iActive, &iRotation);
    }
    if (Verb == 'I') {
        int iMode = 0;
        int iRotation = 0;
        In >> iMode >> iRotation;
        return Display.SetMode(iDisplay, iMode, iRotation);
    }
    return Display.SetMode(iDisplay, 800, 600, 32, 61, 90);
}

// "ADL_Display_Modes_Set 0 5 1 adapter=0 ... x=800 y=600 bpp=32 hz=61 orient=90 ..." -> "5:800x600@61/90".
std::string ChangeOf(const std::string &Line)
{
    std::istringstream In(Line);
    std::string Word;
    std::string Display;
    std::map<std::string, std::string> Fields;
    In >> Word >> Word >> Display;
    while (In >> Word) {
        const std::size_t iEquals = Word.find('=');
        if (iEquals != std::string::npos) {
            Fields[Word.substr(0, iEquals)] = Word.substr(iEquals + 1);
        }
    }
    return Display + ":" + Fields["x"] + "x" + Fields["y"] + "@" + Fields["hz"] + "/" + Fields["orient"];
}

class ModeListSequenceTest : public StandinTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ModeListSequenceTest, EachStepAnswers)
{
    Given(Library);
    ADLDisplay Display;
    ASSERT_EQ(Display.InitADL(), ADL_OK);
    std::vector<int> Results;
    ::testing::internal::CaptureStdout();  // "mode set" from SetMode by value
    for (const char *Step : GetParam().Steps) {
        Results.push_back(RunStep(Display, Step));
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Results, GetParam().Results);
    std::vector<std::string> Changes;
    for (const std::string &Line : CallsTo("ADL_Display_Modes_Set")) {
        Changes.push_back(ChangeOf(Line));
    }
    EXPECT_EQ(Changes, GetParam().Changes);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ModeListSequenceTest,
    ::testing::Values(
        SequenceCase{"IndexBeforeAnyList", {"I 5 0 90", "G 5", "I 5 0 90"}, {ADL_ERR, ADL_OK, 3}, {"5:640x480@60/90"}},
        SequenceCase{"RepeatedIndex",
                     {"G 5", "I 5 2 90", "I 5 2 180", "I 5 2 90", "G 5", "I 5 1 0"},
                     {0, 3, 3, 3, 0, 3},
                     {"5:800x600@61/90", "5:800x600@61/180", "5:800x600@61/90", "5:800x600@60/0"}},
        SequenceCase{"AfterFailedQuery", {"G 5", "G 6", "I 5 0 90", "I 6 0 90"}, {0, -2, ADL_ERR, ADL_ERR}, {}},
        // Display 5's list is never handed to display 7.
        SequenceCase{"ListOfAnotherDisplay",
                     {"G 7", "I 7 0 90", "G 5", "I 7 2 90", "I 5 2 90"},
                     {0, ADL_ERR, 0, ADL_ERR, 3},
                     {"5:800x600@61/90"}},
        SequenceCase{"ByValueThenIndex",
                     {"V 5", "I 5 2 270", "I 5 3 0", "V 6", "I 5 0 0"},
                     {3, 3, ADL_ERR, -2, ADL_ERR},
                     {"5:800x600@61/90", "5:800x600@61/270"}},
        SequenceCase{"RepeatedByValue",
                     {"V 5", "V 5", "V 7", "V 5", "I 5 2 0"},
                     {3, 3, ADL_ERR, 3, 3},
                     {"5:800x600@61/90", "5:800x600@61/90", "5:800x600@61/90", "5:800x600@61/0"}},
        SequenceCase{
            "IndexAfterByValueFound", {"G 7", "V 5", "I 5 1 90"}, {0, 3, 3}, {"5:800x600@61/90", "5:800x600@60/90"}}));

}  // namespace
