// kx7modes task over the Task Scheduler stand-in: what is registered for
// which folder, what a failure says, and the file that task show writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "logon_task.h"
#include "modes_tool.h"
#include "scenario/sddl.h"
#include "standin/standin.h"
#include "task_scheduler_standin.h"

namespace {

struct TaskRun {
    int Status = 0;
    std::string Out;
    std::string Err;
};

// Calls the tool inside the test process with string streams for its two outputs, so a test can
// tell what was said on which. Status is the function's own return value, which is why failures
// compare with -1 and not with a shell's exit code.
TaskRun RunTaskVerb(const std::string &Action)
{
    std::ostringstream Out;
    std::ostringstream Err;
    TaskRun Run;
    Run.Status = RunModesTool({"task", Action}, Out, Err);
    Run.Out = Out.str();
    Run.Err = Err.str();
    return Run;
}

// Binary mode keeps carriage returns and zero bytes as they are. A file that cannot be opened
// gives an empty string, which shows up as a mismatch in the caller.
std::string FileText(const std::string &Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

class ModesTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be an array of its own and not
        // a pointer to a literal.
        char Template[] = "/tmp/kx7-task-XXXXXX";
        // After a fatal failure here GoogleTest skips the test body but still runs TearDown;
        // Folder is then empty and the rm has nothing to remove.
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folder = Template;
        TaskScheduler() = TaskSchedulerStandIn{};
        TaskScheduler().Folder = Folder;
    }
    void TearDown() override
    {
        // Takes back a scenario set by the test, such as the folder others may change, before the
        // next one runs.
        standin::Reset(standin::Scenario{});
        static_cast<void>(std::system(("rm -rf " + Folder).c_str()));
    }

    std::string Folder;
};

TEST_F(ModesTaskTest, InstallMakesTheLogFolderAndRegistersTheFoldersTask)
{
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(TaskScheduler().Calls, std::vector<std::string>{"register kx7mode"});
    EXPECT_EQ(TaskScheduler().Xml, LogonTaskXml(Folder));
    EXPECT_EQ(TaskScheduler().LogonType, 4);  // TASK_LOGON_GROUP: every user's log-on, not the installer's
    EXPECT_NE(TaskScheduler().Xml.find("<Command>\"" + Folder + "\\kx7modesw.exe\"</Command>"), std::string::npos);
    EXPECT_NE(TaskScheduler().Xml.find("--log \"" + Folder + "\\log\\kx7modes.log\""), std::string::npos);
    struct stat Status {};
    EXPECT_EQ(stat(LogFolderOf(Folder).c_str(), &Status), 0);
    EXPECT_TRUE(S_ISDIR(Status.st_mode));
    // rfind from position 0 asks whether the text begins with these words; the rest of the line is
    // left open.
    EXPECT_EQ(Run.Out.rfind("registered the task \\kx7mode: ", 0), 0U) << Run.Out;

    // Again over the folder it made: the same task, replaced.
    EXPECT_EQ(RunTaskVerb("install").Status, 0);
}

// The programs copied by hand to C:\kiosk, which inherits "Authenticated
// Users: Modify" from the volume root.
standin::Scenario CopiedUnderTheRoot()
{
    standin::Scenario Copied;
    SecuredObject Kiosk;
    Kiosk.Path = "C:\\kiosk";
    // The last entry is the one that matters: AU is Authenticated Users, which the refusal names
    // by its SID S-1-5-11. Its mask 0x1301bf has bit 0x2 set, and that is FILE_WRITE_DATA.
    Kiosk.Security = scenario::ReadSddl("O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;ID;0x1301bf;;;AU)");
    Copied.ProgramChain = {Kiosk};
    return Copied;
}

TEST_F(ModesTaskTest, InstallRefusesAFolderOthersMayChangeAndMakesNothing)
{
    // The folder that is judged comes from this scenario, while the log folder looked for below
    // still belongs to the temporary Folder.
    standin::Reset(CopiedUnderTheRoot());
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, "kx7modes: C:\\kiosk is not safe to run from as SYSTEM or an administrator: S-1-5-11 may "
                       "FILE_WRITE_DATA\n");
    struct stat Status {};
    EXPECT_NE(stat(LogFolderOf(Folder).c_str(), &Status), 0);  // no log folder made either

    // show still writes the task, and says why it would be refused.
    const TaskRun Shown = RunTaskVerb("show");
    EXPECT_EQ(Shown.Status, 0);
    EXPECT_FALSE(Shown.Out.empty());
    EXPECT_EQ(Shown.Err, Run.Err);
}

TEST_F(ModesTaskTest, InstallRefusesALogFolderThatIsNoFolderAndRegistersNothing)
{
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // install looks at the path.
    std::ofstream(LogFolderOf(Folder)) << "not a folder";
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Err, "kx7modes: cannot prepare the log folder " + LogFolderOf(Folder) +
                           ": it exists and is not a folder\n");
}

TEST_F(ModesTaskTest, InstallRefusesALinkedLogFolder)
{
    // The link leads to a real directory, so a check that followed it would be content; the
    // refusal shows that the link itself is looked at.
    ASSERT_EQ(symlink("/tmp", LogFolderOf(Folder).c_str()), 0);
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_NE(Run.Err.find("it is a junction or link"), std::string::npos) << Run.Err;
}

TEST_F(ModesTaskTest, SchedulerFailuresAndWarningsAreSaid)
{
    // A reply pairs the name of the failing call with its result, and both come back in the
    // message. This code also earns a hint in brackets.
    TaskScheduler().RegisterReply = {"ITaskFolder::RegisterTask", static_cast<long>(0x80070005UL)};
    TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err, "kx7modes: cannot register the task \\kx7mode: ITaskFolder::RegisterTask failed with "
                       "0x80070005 (access denied: run it as an administrator)\n");
    EXPECT_TRUE(Run.Out.empty());

    // The top bit is clear, so this result is a success with something to tell: status 0, and a
    // warning on the normal output.
    TaskScheduler().RegisterReply = {"", 0x00041314L};
    Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_NE(Run.Out.find("warning: Task Scheduler registered it with 0x00041314"), std::string::npos) << Run.Out;

    TaskScheduler().RegisterReply = {"CoCreateInstance(TaskScheduler)", static_cast<long>(0x80040154UL)};
    Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err, "kx7modes: cannot register the task \\kx7mode: CoCreateInstance(TaskScheduler) failed with "
                       "0x80040154 (no Task Scheduler 2.0: it needs Windows Vista or later)\n");

    // A code without a hint of its own: the message ends at the number.
    TaskScheduler().DeleteReply = {"ITaskService::Connect", static_cast<long>(0x80070422UL)};
    Run = RunTaskVerb("remove");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err, "kx7modes: cannot remove the task \\kx7mode: ITaskService::Connect failed with 0x80070422\n");
}

TEST_F(ModesTaskTest, RemoveSaysWhetherThereWasATask)
{
    EXPECT_EQ(RunTaskVerb("install").Status, 0);
    TaskRun Run = RunTaskVerb("remove");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Out, "removed the task \\kx7mode\n");
    // Nothing to remove is no failure: an uninstall after a removal by hand.
    Run = RunTaskVerb("remove");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Out, "no task \\kx7mode was registered\n");
}

TEST_F(ModesTaskTest, ShowWritesTheShippedFileForTheDefaultFolder)
{
    TaskScheduler().Folder = "C:\\Program Files\\kx7mode";
    const TaskRun Run = RunTaskVerb("show");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Out, FileText(KX7_SOURCE_DIR "/deploy/kx7mode-task.xml"))
        << "deploy/kx7mode-task.xml is not what task show writes; write it again with task show";
    EXPECT_TRUE(TaskScheduler().Calls.empty());
}

TEST(LogonTaskTest, FolderIsEscapedForXml)
{
    // The ampersand has to be escaped before the angle brackets or in the same pass; done
    // afterwards, it would turn &lt; into &amp;lt;.
    const std::string Xml = LogonTaskXml("C:\\R&D <kiosk>");
    EXPECT_NE(Xml.find("<Command>\"C:\\R&amp;D &lt;kiosk&gt;\\kx7modesw.exe\"</Command>"), std::string::npos) << Xml;
}

TEST(LogonTaskTest, Utf16LeFileOfWellFormedTextOnly)
{
    struct Case {
        std::string Text;
        bool WellFormed;
        std::string File;  // after the byte-order mark
    };
    // The lengths are given because the expected bytes contain zeros, at which a string built from
    // a bare literal would end. For the pair, 0x1F600 less 0x10000 is 0xF600: its upper ten bits
    // 0x3D give D83D and its lower ten 0x200 give DE00, each stored low byte first.
    const Case Cases[] = {
        {"A\r\n", true, std::string("A\0\r\0\n\0", 6)},
        {"\xC3\xA9", true, std::string("\xE9\0", 2)},                  // U+00E9
        {"\xE2\x84\xA6", true, std::string("\x26\x21", 2)},            // U+2126
        {"\xF0\x9F\x98\x80", true, std::string("\x3D\xD8\x00\xDE", 4)},  // U+1F600, a surrogate pair
        {"\xC0\x80", false, ""},                                        // an overlong NUL
        {"\x80", false, ""},                                            // a lone continuation
        {"\xE2\x84", false, ""},                                        // cut short
        {"\xED\xA0\x80", false, ""},                                    // a surrogate's own code
        {"\xF4\x90\x80\x80", false, ""},                                // above U+10FFFF
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(testing::PrintToString(Each.Text));
        std::string File;
        EXPECT_EQ(Utf16LeFile(Each.Text, File), Each.WellFormed);
        // On a refusal only the return value is checked; what is left in File is not part of the
        // test.
        if (Each.WellFormed) {
            EXPECT_EQ(File, "\xFF\xFE" + Each.File);
        }
    }
}

}  // namespace
