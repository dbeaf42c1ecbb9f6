// The run in the console session: what it is asked to do, and what of its
// output is passed on.
#include <gtest/gtest.h>

#include "modes_session.h"

namespace {

TEST(ConsoleRunTest, ArgumentsKeepAllButTheLogAndTheWait)
{
    const struct {
        std::vector<std::string> Given;
        int WaitSeconds;
        std::vector<std::string> Passed;
    } Cases[] = {
        {{"list", "--json"}, -1, {"list", "--json"}},
        {{"1", "2", "90"}, -1, {"1", "2", "90"}},
        {{"apply", "--log", "C:\\x.log", "--wait", "120", "--force"}, 80, {"apply", "--force", "--wait", "80"}},
        {{"check", "--log=C:\\x.log", "--wait=120", "--match", "Kiosk 2"}, 5, {"check", "--match", "Kiosk 2", "--wait", "5"}},
        {{"apply", "--wait", "10"}, 0, {"apply"}},  // no time left: one try
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(ConsoleArguments(Case.Given, Case.WaitSeconds), Case.Passed) << Case.Given.size();
    }
}

TEST(ConsoleRunTest, OutputPassedIsCleanAndBounded)
{
    EXPECT_EQ(PassedOutput("\x1B[31mred\x1B[0m\r\nnext\x07\n"), "[31mred[0m\nnext\n");
    EXPECT_EQ(PassedOutput(""), "");
    EXPECT_EQ(PassedOutput(std::string(70000, 'x')), std::string(65536, 'x') + "\n");
    EXPECT_EQ(LastLine("display 1: x\nmode set\n\n"), "mode set");
}

}  // namespace
