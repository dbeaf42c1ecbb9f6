// The scenario language: what it reads, and the place and words of its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "scenario/language.h"

namespace fs = std::filesystem;

namespace {

// Feeds the scenario parser text and checks both the structures it builds and the exact words of
// its errors. ParseLibrary takes library setup as a string, while ReadFile needs files on disk,
// because includes are resolved from the including file's folder and messages name paths.
// ScenarioFilesTest supplies those files in a temporary folder of its own. LineForm is tested in
// the other direction, from a text to the statement line that states it.
TEST(ScenarioLibraryTest, ReadsEveryStatement)
{
    // A raw string, so the backslashes of \" and \x41 reach the parser, which has to decode them
    // itself.
    const standin::Scenario Scene = scenario::ParseLibrary(R"(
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
)",
                                                           "given");
    EXPECT_EQ(Scene.Files, std::set<std::string>{"atiadlxx.dll"});
    EXPECT_EQ(Scene.MissingEntryPoints, std::set<std::string>{"ADL_Display_Modes_Set"});
    EXPECT_EQ(Scene.iCreateResult, -2);
    EXPECT_EQ(Scene.DisplayInfoReply.iResult, 1);
    // The null list and the count are independent: the reply claims 3 entries and still has no
    // list.
    EXPECT_TRUE(Scene.DisplayInfoReply.bNullList);
    EXPECT_EQ(Scene.DisplayInfoReply.iCount, 3);
    // Fatal, because the lines below index the first display.
    ASSERT_EQ(Scene.Displays.size(), 1u);
    EXPECT_STREQ(Scene.Displays[0].strDisplayName, "A \"q\" A");
    EXPECT_STREQ(Scene.Displays[0].strDisplayManufacturerName, "MMM");
    // The value is a bit mask, so only the connected bit is tested.
    EXPECT_EQ(Scene.Displays[0].iDisplayInfoValue & ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED, 0);
    const standin::DisplayModes &Modes = Scene.Modes.at(4);
    EXPECT_EQ(Modes.CurrentReply.iResult, -1);
    EXPECT_EQ(Modes.PossibleReply.iCount, -2);
    EXPECT_EQ(Modes.iSetResult, 7);
    // NaN is unequal to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(Modes.CurrentModes.at(0).fRefreshRate));
    ASSERT_EQ(Modes.PossibleModes.size(), 2u);
    // Hexadecimal 1.e8 is 1.90625, and times 2^5 that is exactly 61, so comparing floats for
    // equality is sound here. Index 1 is the second copy made by repeat=2.
    EXPECT_EQ(Modes.PossibleModes[1].fRefreshRate, 61.0f);
    EXPECT_EQ(Modes.PossibleModes[1].displayID.iDisplayLogicalIndex, 4);
}

// A folder of scenario files written for one test.
class ScenarioFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        Root = fs::path(::testing::TempDir()) / ("scenario-files-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; a folder that does not
        // exist is no error.
        fs::remove_all(Root);
        fs::create_directories(Root / "kx7mode");
        fs::create_directories(Root / "common");
    }
    void TearDown() override { fs::remove_all(Root); }

    std::string Write(const std::string &Name, const std::string &Text)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file is replaced, and the folder must be one that
        // SetUp made.
        std::ofstream(Root / Name, std::ios::binary) << Text;
        return (Root / Name).string();
    }

    // The message of the error that reading the file gives, with the root
    // folder taken out.
    std::string ErrorOf(const std::string &Path)
    {
        try {
            scenario::ReadFile(Path, "kx7mode");
        } catch (const scenario::Error &Problem) {
            std::string Message = Problem.what();
            const std::string Prefix = Root.string() + "/";
            // One message can name two places, as the one for a second 'exit' line does, so each
            // occurrence is erased. Every pass shortens the message, which ends the loop.
            for (std::size_t i; (i = Message.find(Prefix)) != std::string::npos;) {
                Message.erase(i, Prefix.size());
            }
            return Message;
        }
        // Matches no expected message, so a file that is wrongly accepted fails with a readable
        // word.
        return "accepted";
    }

    fs::path Root;
};

// Each case row becomes a run of its own, named after folder, file and case, with the row's values
// put in place of ${code} and ${status}.
TEST_F(ScenarioFilesTest, ReadsIncludesCaseRowsAndQuotedLines)
{
    Write("common/desk.inc", "file atiadlxx.dll\njournal attach system32\\atiadlxx.dll\n");
    const std::string Path = Write("kx7mode/refused.scenario", R"(# The change returns ${code}.
include ../common/desk.inc
set-reply 1 result=${code}
args "" "a b"
out "  0: 800x600 " "="*3
out plain text
exit ${status}
case minus-one code=-1 status=-1
case one code=1 status=255
)");
    const std::vector<scenario::Run> Runs = scenario::ReadFile(Path, "kx7mode");
    ASSERT_EQ(Runs.size(), 2u);
    EXPECT_EQ(Runs[0].Name, "kx7mode/refused/minus-one");
    EXPECT_EQ(Runs[1].Name, "kx7mode/refused/one");
    EXPECT_EQ(Runs[0].Library.Modes.at(1).iSetResult, -1);
    EXPECT_EQ(Runs[1].Library.Modes.at(1).iSetResult, 1);
    // An exit status is kept as its low byte, so -1 becomes 255, the same as the other row's plain
    // 255.
    EXPECT_EQ(Runs[0].iExitStatus, 255);
    EXPECT_EQ(Runs[1].iExitStatus, 255);
    EXPECT_EQ(Runs[0].Arguments, (std::vector<std::string>{"", "a b"}));
    // Quoted pieces on one line are joined with nothing between them, and "="*3 repeats its text
    // three times.
    EXPECT_EQ(Runs[0].ExpectedTexts(scenario::Expectation::Stdout),
              (std::vector<std::string>{"  0: 800x600 ===", "plain text"}));
    // Only library statements remain, with the include expanded and ${code} filled in. Run
    // statements such as 'out' must stay out, since ParseLibrary refuses them.
    EXPECT_EQ(Runs[0].LibraryText, "file atiadlxx.dll\nset-reply 1 result=-1\n");
    const scenario::ExpectedLine &Attach = Runs[0].Expected.at(scenario::Expectation::Journal).at(0);
    EXPECT_TRUE(Attach.Where.bIncluded);
    EXPECT_EQ(Attach.Where.iLine, 2);
}

TEST_F(ScenarioFilesTest, NamesFileAndLineOfEachError)
{
    Write("common/bad.inc", "file atiadlxx.dll\nfrobnicate 1\n");
    // Includes itself, so only the limit on nesting depth ends the reading.
    Write("common/loop.inc", "include loop.inc\n");
    const struct {
        const char *Text;
        const char *Error;
    } Cases[] = {
        {"exit zero\n", "kx7mode/t.scenario:1: exit status 'zero' is not a decimal integer from -128 to 255"},
        {"file atiadlxx.dll\n", "kx7mode/t.scenario:1: no 'exit' line: every run states its exit status"},
        {"exit 0\nexit 0\n", "kx7mode/t.scenario:2: a second 'exit' line; the first is at kx7mode/t.scenario:1"},
        {"exit 0\n\n\n\nfrobnicate 1\n", "kx7mode/t.scenario:5: unknown statement 'frobnicate'"},
        {"exit 0\ninclude ../common/bad.inc\n", "common/bad.inc:2: unknown statement 'frobnicate'"},
        {"exit 0\ninclude ../common/none.inc\n", "kx7mode/t.scenario:2: no file common/none.inc to include"},
        {"exit 0\ninclude ../common/loop.inc\n", "common/loop.inc:1: includes nested more than 8 deep: a cycle?"},
        {"exit 0\nout   0: x \n", "kx7mode/t.scenario:2: trailing blank: an editor may drop it; write the text quoted"},
        {"exit 0\nout  x\n", "kx7mode/t.scenario:2: text starts with a blank: write it quoted"},
        {"exit 0\nout\n", "kx7mode/t.scenario:2: no text: write an empty line as \"\""},
        {"exit 0\nout \"open\n", "kx7mode/t.scenario:2: unterminated quoted text"},
        {"exit 0\r\n", "kx7mode/t.scenario:1: carriage return: scenario files have LF line ends"},
        {"exit ${status}\n", "kx7mode/t.scenario:1: ${status} outside a case table"},
        {"exit ${status}\ncase a code=1\n",
         "kx7mode/t.scenario:1: case 'a' (kx7mode/t.scenario:2) gives no value for ${status} (case 'a')"},
        {"exit 0\ncase a\ncase a\n", "kx7mode/t.scenario:3: a second case named 'a'"},
        {"exit 0\ncase a.b\n", "kx7mode/t.scenario:2: case name 'a.b' is not letters, digits, '-' and '_'"},
        {"exit 0\ndisplay name=\"N\"*257\n", "kx7mode/t.scenario:2: name longer than 256 bytes"},
        {"exit 0\npossible-mode 5 colour=1\n", "kx7mode/t.scenario:2: unknown setting 'colour' of 'possible-mode'"},
        {"exit 0\nstdout socket\n", "kx7mode/t.scenario:2: 'stdout' takes file, pipe, closed or full, not 'socket'"},
        {"exit 0\ncreate 99999999999\n", "kx7mode/t.scenario:2: not an int: '99999999999'"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ErrorOf(Write("kx7mode/t.scenario", Case.Text)), Case.Error);
    }
}

TEST(ScenarioLibraryTest, RefusesRunStatementsInTheLibrarysText)
{
    try {
        scenario::ParseLibrary("file atiadlxx.dll\nout text\n", "scenario.txt");
        // Without this the test would pass when nothing is thrown.
        ADD_FAILURE() << "accepted";
    } catch (const scenario::Error &Problem) {
        EXPECT_STREQ(Problem.what(), "scenario.txt:2: 'out' is not a statement of the library's setup");
    }
}

// Quotes appear only where the bare form would be refused or read differently: blanks at the ends,
// no text at all, quotes, backslashes and control characters. The expected forms are raw strings,
// so \t and \x01 there are written-out escapes, while the inputs hold the real bytes.
TEST(LineFormTest, QuotesWhatABareLineWouldLose)
{
    const struct {
        const char *Text;
        const char *Form;
    } Cases[] = {
        {"mode set", "out mode set"},
        {"  0: 800x600 32 bpp 60 Hz ", R"(out "  0: 800x600 32 bpp 60 Hz ")"},
        {"", R"(out "")"},
        {"\"quoted\" \\", R"(out "\"quoted\" \\")"},
        {"tab\there\x01", R"(out "tab\there\x01")"},
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(scenario::LineForm("out", Case.Text), Case.Form);
    }
}

}  // namespace
