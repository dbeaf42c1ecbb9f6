// The scenario runner's process runner: what a child writes to a pipe
// arrives whole, however fast it writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/process.h"

namespace {

TEST(ProcessTest, PipeTakesAFastWriterWhole)
{
    const std::filesystem::path Scratch = std::filesystem::path(testing::TempDir()) / "process-test";
    std::filesystem::create_directories(Scratch);
    ProcessRun Run;
    // Far more than a pipe holds: the writer must wait for the reader, not fail.
    Run.Arguments = {"sh", "-c", "head -c 4000000 /dev/zero"};
    Run.WorkingDirectory = Scratch.string();
    Run.StdoutKind = ProcessRun::Pipe;
    const ProcessResult Result = RunProcess(Run, Scratch.string());
    EXPECT_EQ(Result.iExitStatus, 0) << Result.Stderr;
    EXPECT_EQ(Result.Stdout.size(), 4000000U);
    EXPECT_EQ(Result.Stderr, "");
}

}  // namespace
