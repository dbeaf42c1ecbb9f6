// kx7modes' command line: what each form asks for, and what is refused.
#include <gtest/gtest.h>

#include "modes_tool.h"

namespace {

struct ArgumentsCase {
    std::vector<std::string> Arguments;
    ModesRequest::Kind What;
    const char *Problem;  // for Invalid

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
