// kx7modes' command line: what each form asks for, and what is refused.
#include <gtest/gtest.h>

#include "modes_command_line.h"

namespace {

// Checks what ParseModesArguments makes of a list of words, without running the request it
// returns. Rows of a table go through one parameterised test, for the bare number form and the
// flags that stand alone. Two plain tests then take the verbs: one reads the fields that good
// forms fill in, the other compares the exact text of refusals. A refusal comes back as an
// ordinary request whose What is Invalid, so the tests read the returned value and expect no
// exception. No state passes from one case to the next.
struct ArgumentsCase {
    std::vector<std::string> Arguments;
    ModesRequest::Kind What;
    // Compared in every row, so a form that parses gives "" here and the test also shows that no
    // message is left behind.
    const char *Problem;  // for Invalid

    // GoogleTest finds this by argument-dependent lookup and uses it to describe a row. The
    // brackets show where words begin and end: {"1", " 2", "90"} prints as [1][ 2][90] and an
    // empty word as [].
    friend void PrintTo(const ArgumentsCase &Case, std::ostream *Out)
    {
        for (const std::string &Argument : Case.Arguments) {
            *Out << '[' << Argument << ']';
        }
    }
};

class ModesArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ModesArgumentsTest, Parses)
{
    const ModesRequest Request = ParseModesArguments(GetParam().Arguments);
    EXPECT_EQ(Request.What, GetParam().What);
    EXPECT_EQ(Request.Problem, GetParam().Problem);
}

// The number of words is judged first: --help with a second word is a wrong count, not a call for
// help. A leading minus is allowed, so display -1 parses, but a plus, a space or a hex prefix is
// not. 2147483648 and -2147483649 lie one step outside a 32-bit int. A word that cannot be read is
// quoted in the message, while a rotation that was read and then refused, such as 45, is not.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModesArgumentsTest,
    ::testing::Values(
        ArgumentsCase{{}, ModesRequest::List, ""}, ArgumentsCase{{"--help"}, ModesRequest::Help, ""},
        ArgumentsCase{{"-h"}, ModesRequest::Help, ""}, ArgumentsCase{{"-1", "0", "270"}, ModesRequest::Set, ""},
        ArgumentsCase{{"--help", "1"}, ModesRequest::Invalid,
                      "expected no arguments or DISPLAY MODE ROTATION, got 2 arguments"},
        ArgumentsCase{{"1", "2", "90", "4"}, ModesRequest::Invalid,
                      "expected no arguments or DISPLAY MODE ROTATION, got 4 arguments"},
        ArgumentsCase{{"1x", "2", "90"}, ModesRequest::Invalid, "DISPLAY '1x' is not a decimal integer"},
        ArgumentsCase{{"1", " 2", "90"}, ModesRequest::Invalid, "MODE ' 2' is not a decimal integer"},
        ArgumentsCase{{"1", "+2", "90"}, ModesRequest::Invalid, "MODE '+2' is not a decimal integer"},
        ArgumentsCase{{"1", "", "90"}, ModesRequest::Invalid, "MODE '' is not a decimal integer"},
        ArgumentsCase{{"1", "0x2", "90"}, ModesRequest::Invalid, "MODE '0x2' is not a decimal integer"},
        ArgumentsCase{{"2147483648", "2", "90"}, ModesRequest::Invalid, "DISPLAY '2147483648' is out of range"},
        ArgumentsCase{{"1", "2", "-2147483649"}, ModesRequest::Invalid, "ROTATION '-2147483649' is out of range"},
        ArgumentsCase{{"1", "2", "45"}, ModesRequest::Invalid, "ROTATION 45 is not 0, 90, 180 or 270"},
        ArgumentsCase{{"1", "2", "360"}, ModesRequest::Invalid, "ROTATION 360 is not 0, 90, 180 or 270"}));

}  // namespace

namespace {

// The verbs: what each good form asks for.
TEST(ModesVerbArgumentsTest, GoodFormsAsk)
{
    const ModesRequest Defaults = ParseModesArguments({"apply"});
    EXPECT_EQ(Defaults.What, ModesRequest::Apply);
    EXPECT_EQ(Defaults.Match, "KX7_DISP");
    EXPECT_EQ(Defaults.Mode.iXRes, 800);
    EXPECT_EQ(Defaults.Mode.iYRes, 600);
    EXPECT_EQ(Defaults.Mode.iColourDepth, 32);
    EXPECT_EQ(Defaults.Mode.fRefreshRate, 61.0f);
    EXPECT_EQ(Defaults.Rotation, 90);
    EXPECT_EQ(Defaults.iWaitSeconds, 0);
    // One expectation for two flags: it holds when neither is set.
    EXPECT_FALSE(Defaults.bForce || Defaults.bDryRun);
    EXPECT_EQ(Defaults.LogFile, "");

    // Mixes both ways of giving a value, as the next word and after an equals sign, and sets each
    // option away from its default so that an ignored one would show.
    const ModesRequest Given = ParseModesArguments({"apply", "--match", "Kiosk 2", "--mode=1024x768x16@59.94",
                                                    "--rotation", "270", "--wait", "120", "--force", "--dry-run",
                                                    "--log", "C:\\ProgramData\\kx7mode\\x.log"});
    EXPECT_EQ(Given.What, ModesRequest::Apply) << Given.Problem;
    EXPECT_EQ(Given.Match, "Kiosk 2");
    EXPECT_EQ(Given.Mode.iXRes, 1024);
    EXPECT_EQ(Given.Mode.iColourDepth, 16);
    EXPECT_EQ(Given.Mode.fRefreshRate, 59.94f);  // the float nearest 59.94
    EXPECT_EQ(Given.Rotation, 270);
    EXPECT_EQ(Given.iWaitSeconds, 120);
    EXPECT_TRUE(Given.bForce && Given.bDryRun);
    EXPECT_EQ(Given.LogFile, "C:\\ProgramData\\kx7mode\\x.log");

    // The depth may be left out of the mode; 32 is then used.
    EXPECT_EQ(ParseModesArguments({"check", "--mode", "640x480@75"}).Mode.iColourDepth, 32);
    EXPECT_EQ(ParseModesArguments({"check"}).What, ModesRequest::Check);
    EXPECT_TRUE(ParseModesArguments({"list", "--json"}).bJson);
    EXPECT_EQ(ParseModesArguments({"--version"}).What, ModesRequest::Version);
    // Help after a verb wins over the verb.
    EXPECT_EQ(ParseModesArguments({"apply", "--help"}).What, ModesRequest::Help);
}

// Problem is a std::string here because one row joins its text at run time, which a plain pointer
// could not own.
struct BadVerbCase {
    std::vector<std::string> Arguments;
    std::string Problem;
};

// Every bad form is refused with what is wrong, before anything runs.
TEST(ModesVerbArgumentsTest, BadFormsSayWhy)
{
    // The rate is what follows the first @, so 800x600@61@61 is refused for the rate '61@61'.
    // Signs are read before ranges are judged: -800 is a number that is not above 0, while +800 is
    // no number at all. A 1 with 40 zeros is 1e40, beyond the largest float of about 3.4e38, and
    // is refused in the same words as a malformed rate. 86401 is one second more than a day.
    const BadVerbCase Cases[] = {
        {{"apply", "--match", ""}, "apply: --match TEXT is empty"},
        {{"apply", "--log", ""}, "apply: --log FILE is empty"},
        {{"apply", "--mode", "800x600"}, "apply: --mode '800x600' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "800@61"}, "apply: --mode '800@61' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "1x2x3x4@61"}, "apply: --mode '1x2x3x4@61' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "-800x600@61"}, "apply: --mode width -800 is not above 0"},
        {{"apply", "--mode", "800x600x0@61"}, "apply: --mode depth 0 is not above 0"},
        {{"apply", "--mode", "800x600@0.0"}, "apply: --mode rate 0.0 is not above 0"},
        {{"apply", "--mode", "800x600@61."}, "apply: --mode rate '61.' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@.5"}, "apply: --mode rate '.5' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@1e2"}, "apply: --mode rate '1e2' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@61@61"}, "apply: --mode rate '61@61' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@1" + std::string(40, '0')}, "apply: --mode rate '1" + std::string(40, '0') + "' is not a decimal number of hertz"},
        {{"apply", "--mode", "99999999999x600@61"}, "apply: --mode width '99999999999' is out of range"},
        {{"apply", "--mode", "+800x600@61"}, "apply: --mode width '+800' is not a decimal integer"},
        {{"check", "--rotation", "-90"}, "check: --rotation -90 is not 0, 90, 180 or 270"},
        {{"check", "--rotation", "0x5a"}, "check: --rotation '0x5a' is not a decimal integer"},
        {{"check", "--wait", "86401"}, "check: --wait 86401 is not from 0 to 86400 seconds"},
        {{"check", "--wait", " 5"}, "check: --wait ' 5' is not a decimal integer"},
        {{"check", "--force"}, "check: unexpected --force"},
        {{"list", "--match", "x"}, "list: unexpected --match x"},
        {{"apply", "--wait", "1", "--wait", "2"}, "apply: --wait: At Most 1 required but received 2"},
        {{"apply", "--match"}, "apply: --match: 1 required TEXT missing"},
    };
    for (const BadVerbCase &Case : Cases) {
        // Names the row by its option, so each row needs at least two words; a verb alone would
        // read past the end of the vector.
        SCOPED_TRACE(Case.Arguments[1]);
        const ModesRequest Request = ParseModesArguments(Case.Arguments);
        EXPECT_EQ(Request.What, ModesRequest::Invalid);
        EXPECT_EQ(Request.Problem, Case.Problem);
    }
}

}  // namespace
