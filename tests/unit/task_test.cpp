// kx7modes task over the Task Scheduler stand-in: what is registered for
// which folder, what a failure says, and the file that task show writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform_standins/event_log.h"
#include "rules/task_xml.h"
#include "kx7modes/dispatcher.h"
#include "platform_standins/program_file.h"
#include "scenario/sddl.h"
#include "vendor_standin/standin.h"
#include "platform_standins/task_scheduler.h"
#include "platform_standins/watch_events.h"

namespace {

struct TaskRun {
    int Status = 0;
    std::string Out;
    std::string Err;
};

TaskRun RunTaskVerb(const std::string &Action, const std::vector<std::string> &Options = {})
{
    std::ostringstream Out;
    std::ostringstream Err;
    TaskRun Run;
    std::vector<std::string> Arguments = {"task", Action};
    Arguments.insert(Arguments.end(), Options.begin(), Options.end());
    Run.Status = RunModesTool(Arguments, Out, Err);
    Run.Out = Out.str();
    Run.Err = Err.str();
    return Run;
}

std::string FileText(const std::string &Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

class ModesTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        char Template[] = "/tmp/kx7-task-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folder = Template;
        TaskScheduler() = TaskSchedulerStandIn{};
        TaskScheduler().Folder = Folder;
        WatchEventsState() = WatchEventsStandIn{};
    }
    void TearDown() override
    {
        WatchEventsState() = WatchEventsStandIn{};
        standin::Reset(standin::Scenario{});
        static_cast<void>(std::system(("rm -rf '" + Folder + "' '" + LogFolderOf(Folder) + "'").c_str()));
    }

    std::string Folder;
};

TEST_F(ModesTaskTest, InstallMakesTheLogFolderAndRegistersTheFoldersTask)
{
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(TaskScheduler().Calls, (std::vector<std::string>{"register kx7mode", "start kx7mode flags=4 session=1"}));
    EXPECT_EQ(TaskScheduler().Xml, LogonTaskXml(Folder));
    EXPECT_EQ(TaskScheduler().LogonType, 4);  // TASK_LOGON_GROUP: every user's log-on, not the installer's
    EXPECT_NE(TaskScheduler().Xml.find("<Command>\"" + Folder + "\\kx7modesw.exe\"</Command>"), std::string::npos);
    EXPECT_NE(TaskScheduler().Xml.find("--log \"" + Folder + "\\log\\kx7modes.log\""), std::string::npos);
    struct stat Status {};
    EXPECT_EQ(stat(LogFolderOf(Folder).c_str(), &Status), 0);
    EXPECT_TRUE(S_ISDIR(Status.st_mode));
    EXPECT_EQ(Run.Out.rfind("registered the task \\kx7mode: ", 0), 0U) << Run.Out;

    // Again over the folder it made: the same task, replaced.
    EXPECT_EQ(RunTaskVerb("install").Status, 0);
}

// SYSTEM's install, with users logged on already: each session with a user
// and no watcher of its own gets the task started in it at once, as that
// session's user (TASK_RUN_USE_SESSION_ID, 4), after the registration.
// Only a claim of that session's own running watcher keeps one from it:
// Eve's claim naming the kiosk user's watcher, which runs in session 1,
// does not. A session whose start fails is a warning, in the log too, and
// the install stands.
TEST_F(ModesTaskTest, InstallStartsTheTaskInEachUsersSessionWithoutAWatcher)
{
    standin::Scenario System;
    System.Session.Where = SessionInfo{0, 1, true, false, true, false};
    standin::Reset(System);
    WatchEventsStandIn &Sessions = WatchEventsState();
    Sessions.LoggedOn = {{1, "KIOSK\\kiosk", false, {}, 0},
                         {2, "KIOSK\\bob", false, {}, 0},
                         {3, "KIOSK\\eve", false, {}, 0},
                         {4, "KIOSK\\mallory", false, {}, 0}};
    WatcherRecord Kiosk{4321, 132000000000000001ULL, 7, 1, {}, {}, {}, "S-1-5-21-1-2-3-1001"};
    Sessions.Objects["Session\\1\\kx7mode-watch"] = {WatchEventsStandIn::Object::Mapping, Kiosk.User, Kiosk};
    Sessions.Objects["Session\\3\\kx7mode-watch"] = {WatchEventsStandIn::Object::Mapping, "S-1-5-21-1-2-3-1003", Kiosk};
    Sessions.Running = {Kiosk};
    TaskScheduler().StartReplies[4] = {"IRegisteredTask::RunEx", static_cast<long>(0x80070005UL)};
    const std::string Log = LogFolderOf(Folder) + "/system/kx7modes.log";

    const TaskRun Run = RunTaskVerb("install", {"--log", Log});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(TaskScheduler().Calls,
              (std::vector<std::string>{"register kx7mode",
                                        "start kx7mode flags=4 session=2",
                                        "start kx7mode flags=4 session=3",
                                        "start kx7mode flags=4 session=4"}));
    EXPECT_NE(Run.Out.find("\na watcher runs in session 1 (KIOSK\\kiosk) already: process 4321\n"
                           "started the watcher in session 2 (KIOSK\\bob) through the task \\kx7mode\n"
                           "started the watcher in session 3 (KIOSK\\eve) through the task \\kx7mode\n"),
              std::string::npos)
        << Run.Out;
    const std::string Warning = "kx7modes: warning: cannot start the task \\kx7mode in session 4 (KIOSK\\mallory): "
                                "IRegisteredTask::RunEx failed with 0x80070005; its watcher starts at the next log-on, "
                                "unlock or connect";
    EXPECT_EQ(Run.Err, Warning + "\n");
    EXPECT_NE(FileText(Log).find(" task install: " + Warning + "\r\n"), std::string::npos) << FileText(Log);
}

// Who installs, and who is logged on: an administrator's hand install
// starts it in her own session even when the sessions cannot be listed;
// with nobody logged on, or a registration that failed, nothing starts.
TEST_F(ModesTaskTest, InstallStartsTheTaskOnlyWhereAUserIsAndOnlyOnceRegistered)
{
    struct Case {
        const char *Name;
        SessionInfo Where;
        SchedulerReply Registered;
        std::vector<std::string> Calls;
    };
    const Case Cases[] = {
        {"an administrator in session 2, no list of sessions",
         {2, 1, false, true, true, false},
         {},
         {"register kx7mode", "start kx7mode flags=4 session=2"}},
        {"SYSTEM, nobody logged on", {0, 1, true, false, false, false}, {}, {"register kx7mode"}},
        {"a registration refused",
         {1, 1, false, false, true, false},
         {"ITaskFolder::RegisterTask", static_cast<long>(0x80070005UL)},
         {"register kx7mode"}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        standin::Scenario Where;
        Where.Session.Where = Each.Where;
        standin::Reset(Where);
        TaskScheduler().Calls.clear();
        TaskScheduler().RegisterReply = Each.Registered;
        RunTaskVerb("install");
        EXPECT_EQ(TaskScheduler().Calls, Each.Calls);
    }
}

// A hand install registers the event source for the folder's kx7modes.exe;
// one that cannot is a warning, and the task stands. remove leaves it, for
// the text of the events written.
TEST_F(ModesTaskTest, InstallRegistersTheEventSourceAndRemoveLeavesIt)
{
    standin_events::Clear();
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    ASSERT_EQ(standin_events::Registered().size(), 1U);
    EXPECT_EQ(standin_events::Registered()[0].MessageFile, Folder + "\\kx7modes.exe");
    EXPECT_EQ(standin_events::Registered()[0].TypesSupported, 7UL);
    EXPECT_EQ(RunTaskVerb("remove").Status, 0);
    EXPECT_EQ(standin_events::Registered().size(), 1U);

    standin_events::Clear(5);
    const TaskRun Refused = RunTaskVerb("install");
    EXPECT_EQ(Refused.Status, 0);
    EXPECT_TRUE(TaskScheduler().Registered);
    EXPECT_NE(Refused.Out.find("\nwarning: cannot register the event source kx7mode: Windows error 5: Access denied.; "
                               "its events show without their text\n"),
              std::string::npos)
        << Refused.Out;
    standin_events::Clear();
}

// The programs copied by hand to C:\kiosk, which inherits "Authenticated
// Users: Modify" from the volume root.
standin::Scenario CopiedUnderTheRoot()
{
    standin::Scenario Copied;
    SecuredObject Kiosk;
    Kiosk.Path = "C:\\kiosk";
    Kiosk.Security = scenario::ReadSddl("O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;ID;0x1301bf;;;AU)");
    Copied.ProgramChain = {Kiosk};
    return Copied;
}

TEST_F(ModesTaskTest, InstallRefusesAFolderOthersMayChangeAndMakesNothing)
{
    standin::Reset(CopiedUnderTheRoot());
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err,
              "kx7modes: C:\\kiosk is not safe to run from as SYSTEM or an administrator: NT AUTHORITY\\"
              "Authenticated Users (S-1-5-11) may FILE_WRITE_DATA\n");
    struct stat Status {};
    EXPECT_NE(stat(LogFolderOf(Folder).c_str(), &Status), 0);  // no log folder made either

    // show still writes the task, and warns why it would be refused.
    const TaskRun Shown = RunTaskVerb("show");
    EXPECT_EQ(Shown.Status, 0);
    EXPECT_FALSE(Shown.Out.empty());
    EXPECT_EQ(Shown.Err, "kx7modes: warning: " + Run.Err.substr(std::string("kx7modes: ").size()));
}

// An elevated administrator installs from a folder of her own, such as
// her Downloads: her unelevated processes, which have her SID too, could
// replace what the task runs at every log-on.
TEST_F(ModesTaskTest, InstallRefusesTheElevatedAdministratorsOwnFolder)
{
    standin::Scenario Hers;
    Hers.Session.Where.Administrator = true;
    SecuredObject Downloads;
    Downloads.Path = "C:\\Users\\admin\\Downloads";
    Downloads.Security = scenario::ReadSddl("O:S-1-5-21-1-2-3-500D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                                            "(A;OICI;FA;;;S-1-5-21-1-2-3-500)");
    Hers.ProgramChain = {Downloads};
    standin::Reset(Hers);
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Err,
              "kx7modes: C:\\Users\\admin\\Downloads is not safe to run from as SYSTEM or an administrator: "
              "it is owned by KIOSK\\Administrator (S-1-5-21-1-2-3-500), not SYSTEM, the administrators, "
              "TrustedInstaller or the owner of the system directory\n");
}

// The package's three programs, as it would install them in Folder, and
// the --sha256 that its own copy is given for them.
class PackagedProgramsTest : public ModesTaskTest {
protected:
    void SetUp() override
    {
        ModesTaskTest::SetUp();
        WritePrograms();
    }

    void WritePrograms()
    {
        ProgramFileOpenings().clear();
        for (const char *Program : kPrograms) {
            std::remove((Folder + "\\" + Program).c_str());
            std::ofstream(Folder + "\\" + Program, std::ios::binary) << "the package's " << Program;
        }
    }

    static std::vector<std::string> Digests()
    {
        // sha256sum of "the package's kx7mode.exe", "... kx7modes.exe", "... kx7modesw.exe"
        return {"db217d6f8a9f7fa6f655e237fe62f5d0a15d1685b806355a2723feee24ddebfb",
                "37f92e73971c23d129055f191f0a1a6df6425355d52d986a43a4aad735b3a5b6",
                "fab84b11a0fe79994df50e2d43284731e07785c7a9755e2f2463729ae65422e9"};
    }
    static std::string DigestsOption() { return Digests()[0] + "," + Digests()[1] + "," + Digests()[2]; }

    static constexpr const char *kPrograms[] = {"kx7mode.exe", "kx7modes.exe", "kx7modesw.exe"};
};

TEST_F(PackagedProgramsTest, InstallRegistersTheFolderWhoseProgramsAreThePackagesOwn)
{
    const TaskRun Run = RunTaskVerb("install", {"--sha256", DigestsOption()});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(TaskScheduler().Calls, (std::vector<std::string>{"register kx7mode", "start kx7mode flags=4 session=1"}));
    // Each read on one handle, shared with readers alone, the link itself
    // rather than what it leads to.
    ASSERT_EQ(ProgramFileOpenings().size(), 3U);
    for (const ProgramFileOpening &Opening : ProgramFileOpenings()) {
        EXPECT_EQ(Opening.Access, 0x80000000UL);  // GENERIC_READ
        EXPECT_EQ(Opening.Share, 0x1UL);          // FILE_SHARE_READ, no FILE_SHARE_WRITE or FILE_SHARE_DELETE
        EXPECT_EQ(Opening.Disposition, 3UL);      // OPEN_EXISTING: never one made by the read
        EXPECT_EQ(Opening.Flags, 0x00200000UL);   // FILE_FLAG_OPEN_REPARSE_POINT
    }
}

// A program someone put in the folder first (Windows Installer keeps one of
// a newer version), gone, or a link: the task is not registered, nothing
// is made, and the one line says which program and why.
TEST_F(PackagedProgramsTest, InstallRefusesAProgramThatIsNotThePackagesOwn)
{
    struct Case {
        const char *Name;
        std::function<void(const std::string &)> Change;  // given kx7modesw.exe's path
        std::string Problem;
    };
    const std::string Program = Folder + "\\kx7modesw.exe";
    const Case Cases[] = {
        {"another program",
         [](const std::string &Path) { std::ofstream(Path, std::ios::binary) << "planted"; },
         "is not the package's own: its SHA-256 is "
         "372eb3774802a8d97badd0f3afdabbf7a17ef8a1f900b394db99a460b893406c, not " +
             Digests()[2]},
        {"a byte more",
         [](const std::string &Path) { std::ofstream(Path, std::ios::binary | std::ios::app) << '\0'; },
         "is not the package's own: its SHA-256 is "},
        {"gone",
         [](const std::string &Path) { std::remove(Path.c_str()); },
         "cannot be read to compare it with the package's own (Windows error 2: File not found.)"},
        {"a link to the package's own",
         [this](const std::string &Path) {
             std::rename(Path.c_str(), (Folder + "-real").c_str());
             ASSERT_EQ(symlink((Folder + "-real").c_str(), Path.c_str()), 0);
         },
         "cannot be read to compare it with the package's own (Windows error 1920)"},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WritePrograms();
        Each.Change(Program);
        const TaskRun Run = RunTaskVerb("install", {"--sha256", DigestsOption()});
        EXPECT_EQ(Run.Status, -1);
        EXPECT_TRUE(TaskScheduler().Calls.empty());
        EXPECT_EQ(Run.Out, "");
        EXPECT_EQ(Run.Err.rfind("kx7modes: " + Program + " " + Each.Problem, 0), 0U) << Run.Err;
        EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1);
        struct stat Status {};
        EXPECT_NE(stat(LogFolderOf(Folder).c_str(), &Status), 0);  // no log folder made
        std::remove((Folder + "-real").c_str());
    }
}

// The package's copy runs from where Windows Installer keeps it: --folder
// names the folder whose programs are read, checked and registered, and
// whose task is removed.
TEST_F(ModesTaskTest, FolderNamesTheProgramsTheTaskIsFor)
{
    const std::string Other = "C:\\Kiosk Tools\\kx7";
    TaskRun Run = RunTaskVerb("install",
                              {"--folder",
                               Other + "\\",
                               "--sha256",
                               std::string(64, 'a') + "," + std::string(64, 'a') + "," + std::string(64, 'a')});
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err,
              "kx7modes: " + Other +
                  "\\kx7mode.exe cannot be read to compare it with the package's own "
                  "(Windows error 2: File not found.)\n");
    EXPECT_TRUE(TaskScheduler().Calls.empty());

    standin::Reset(CopiedUnderTheRoot());
    Run = RunTaskVerb("install", {"--folder", Other});
    EXPECT_EQ(Run.Status, -1);
    EXPECT_NE(Run.Err.find("C:\\kiosk is not safe to run from"), std::string::npos) << Run.Err;
    standin::Reset(standin::Scenario{});

    Run = RunTaskVerb("show", {"--folder", Other});
    EXPECT_EQ(Run.Status, 0);
    std::string Shown = Run.Out;  // UTF-16: of ASCII text, every other byte
    Shown.erase(std::remove(Shown.begin(), Shown.end(), '\0'), Shown.end());
    EXPECT_NE(Shown.find("<Command>\"" + Other + "\\kx7modesw.exe\"</Command>"), std::string::npos) << Shown;
    TaskScheduler().Registered = true;
    TaskScheduler().Xml = LogonTaskXml(Other);
    Run = RunTaskVerb("remove");
    EXPECT_EQ(Run.Out,
              "kept the task \\kx7mode: it runs " + Other + "\\kx7modesw.exe, not a program of " + Folder + "\n");
    Run = RunTaskVerb("remove", {"--folder", Other + "\\"});
    EXPECT_EQ(Run.Out, "removed the task \\kx7mode\n");
}

TEST_F(ModesTaskTest, InstallRefusesALogFolderThatIsNoFolderAndRegistersNothing)
{
    std::ofstream(LogFolderOf(Folder)) << "not a folder";
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Err,
              "kx7modes: cannot prepare the log folder " + LogFolderOf(Folder) + ": it exists and is not a folder\n");
}

// Whoever made the log folder first could read or swap every log in it.
TEST_F(ModesTaskTest, InstallRefusesALogFolderAnotherUserOwns)
{
    ASSERT_EQ(mkdir(LogFolderOf(Folder).c_str(), 0733), 0);
    if (chown(LogFolderOf(Folder).c_str(), 4242, 4242) != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Calls.empty());
    EXPECT_EQ(Run.Err,
              "kx7modes: cannot prepare the log folder " + LogFolderOf(Folder) +
                  ": it exists and is owned by S-1-5-21-1-2-3-4242, not SYSTEM, the administrators or you\n");
}

TEST_F(ModesTaskTest, InstallRefusesALinkedLogFolder)
{
    ASSERT_EQ(symlink("/tmp", LogFolderOf(Folder).c_str()), 0);
    const TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_NE(Run.Err.find("it is a junction or link"), std::string::npos) << Run.Err;
}

TEST_F(ModesTaskTest, SchedulerFailuresAndWarningsAreSaid)
{
    TaskScheduler().RegisterReply = {"ITaskFolder::RegisterTask", static_cast<long>(0x80070005UL)};
    TaskRun Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err,
              "kx7modes: cannot register the task \\kx7mode: ITaskFolder::RegisterTask failed with "
              "0x80070005 (access denied: run it as an administrator)\n");
    EXPECT_TRUE(Run.Out.empty());

    TaskScheduler().RegisterReply = {"", 0x00041314L};
    Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_NE(Run.Out.find("kx7modes: warning: Task Scheduler registered it with 0x00041314"), std::string::npos)
        << Run.Out;

    TaskScheduler().RegisterReply = {"CoCreateInstance(TaskScheduler)", static_cast<long>(0x80040154UL)};
    Run = RunTaskVerb("install");
    EXPECT_EQ(Run.Status, -1);
    EXPECT_EQ(Run.Err,
              "kx7modes: cannot register the task \\kx7mode: CoCreateInstance(TaskScheduler) failed with "
              "0x80040154 (no Task Scheduler 2.0: it needs Windows Vista or later)\n");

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

// An uninstall of one package, or a removal from another copy, must not
// take away the task that another folder's programs registered.
TEST_F(ModesTaskTest, RemoveKeepsAnotherFoldersTask)
{
    struct Case {
        const char *Name;
        std::string Xml;
        bool Removed;
        std::string Out;
    };
    const std::string Other = "C:\\Program Files (x86)\\kx7mode";
    const Case Cases[] = {
        {"this folder", LogonTaskXml(Folder), true, "removed the task \\kx7mode\n"},
        {"this folder, other case",
         "<Exec><Command>\"" + Folder + "\\KX7MODESW.EXE\"</Command></Exec>",
         true,
         "removed the task \\kx7mode\n"},
        {"another folder",
         LogonTaskXml(Other),
         false,
         "kept the task \\kx7mode: it runs " + Other + "\\kx7modesw.exe, not a program of " + Folder + "\n"},
        {"a folder below this one",
         LogonTaskXml(Folder + "\\sub"),
         false,
         "kept the task \\kx7mode: it runs " + Folder + "\\sub\\kx7modesw.exe, not a program of " + Folder + "\n"},
        {"no program named", "<Task><Actions><Exec/></Actions></Task>", true, "removed the task \\kx7mode\n"},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        TaskScheduler().Registered = true;
        TaskScheduler().Xml = Each.Xml;
        TaskScheduler().Calls.clear();
        const TaskRun Run = RunTaskVerb("remove");
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_EQ(Run.Out, Each.Out);
        EXPECT_EQ(TaskScheduler().Registered, !Each.Removed);
        EXPECT_EQ(TaskScheduler().Calls.size(), Each.Removed ? 2U : 1U);
    }
}

// The package's actions run with no console: the log keeps what they said,
// a failure's reason above all; install's log may be in the log folder
// that it makes.
TEST_F(ModesTaskTest, LogKeepsWhatTheActionSaid)
{
    const std::string Log = LogFolderOf(Folder) + "/system/kx7modes.log";
    const TaskRun Installed = RunTaskVerb("install", {"--log", Log});
    EXPECT_EQ(Installed.Status, 0);
    EXPECT_EQ(Installed.Err, "");
    TaskScheduler().ReadReply = {"ITaskService::Connect", static_cast<long>(0x80070422UL)};
    const TaskRun Run = RunTaskVerb("remove", {"--log", Log});
    EXPECT_EQ(Run.Status, -1);
    EXPECT_TRUE(TaskScheduler().Registered);

    std::istringstream Lines(FileText(Log));
    std::string Line;
    std::vector<std::string> Said;
    while (std::getline(Lines, Line)) {
        ASSERT_EQ(Line.back(), '\r');
        const std::size_t Heading = Line.find(" version=1.1.0 task ");
        ASSERT_NE(Heading, std::string::npos) << Line;
        Said.push_back(Line.substr(Heading + 20, Line.size() - Heading - 21));
    }
    EXPECT_EQ(Said,
              (std::vector<std::string>{
                  "install: registered the task \\kx7mode: " + Folder +
                      "\\kx7modesw.exe watch at log-on, unlock, "
                      "console connect and resume, logging in " +
                      LogFolderOf(Folder),
                  "install: started the watcher in session 1 through the task \\kx7mode",
                  "remove: kx7modes: cannot remove the task \\kx7mode: ITaskService::Connect failed with "
                  "0x80070422"}));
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

// Every element's text, in order, for the elements named Name.
std::vector<std::string> ElementTexts(const std::string &Xml, const std::string &Name)
{
    std::vector<std::string> Texts;
    const std::string Open = "<" + Name + ">";
    const std::string Close = "</" + Name + ">";
    for (std::size_t At = Xml.find(Open); At != std::string::npos; At = Xml.find(Open, At)) {
        At += Open.size();
        const std::size_t End = Xml.find(Close, At);
        Texts.push_back(Xml.substr(At, End - At));
    }
    return Texts;
}

// What the task does, element by element, beyond "equals the shipped
// file": a change made in the code and in deploy/ together is seen here.
TEST(LogonTaskTest, RunsTheWatcherForEachUserAtLogonUnlockConnectAndResume)
{
    const std::string Xml = LogonTaskXml("C:\\Kiosk");
    struct Case {
        const char *Element;
        std::vector<std::string> Texts;
    };
    const Case Cases[] = {
        {"Command", {"\"C:\\Kiosk\\kx7modesw.exe\""}},
        {"Arguments", {"watch --log \"C:\\Kiosk\\log\\kx7modes.log\""}},
        {"Delay", {"PT15S", "PT5S"}},  // after log-on; after resume
        {"StateChange", {"SessionUnlock", "ConsoleConnect"}},
        {"GroupId", {"S-1-5-32-545"}},  // Users: whoever logs on
        {"RunLevel", {"LeastPrivilege"}},
        {"MultipleInstancesPolicy", {"Parallel"}},  // per task: each session its own watcher
        {"ExecutionTimeLimit", {"PT0S"}},           // the watcher stays
        {"Interval", {"PT1M"}},                     // restarted on failure
        {"Count", {"3"}},
        {"DisallowStartIfOnBatteries", {"false"}},
        {"StopIfGoingOnBatteries", {"false"}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Element);
        EXPECT_EQ(ElementTexts(Xml, Each.Element), Each.Texts);
    }
    EXPECT_EQ(ElementTexts(Xml, "LogonTrigger").size(), 1U);
    const std::vector<std::string> Subscriptions = ElementTexts(Xml, "Subscription");
    ASSERT_EQ(Subscriptions.size(), 1U);
    EXPECT_NE(Subscriptions[0].find("Provider[@Name='Microsoft-Windows-Power-Troubleshooter'] and EventID=1"),
              std::string::npos);
    EXPECT_EQ(ElementTexts(Xml, "UserId").size(), 0U);  // a group, never the registering user
}

TEST(LogonTaskTest, FolderIsEscapedForXml)
{
    const std::string Xml = LogonTaskXml("C:\\R&D <kiosk>");
    EXPECT_NE(Xml.find("<Command>\"C:\\R&amp;D &lt;kiosk&gt;\\kx7modesw.exe\"</Command>"), std::string::npos) << Xml;
}

TEST(LogonTaskTest, TaskProgramsReadEachCommand)
{
    struct Case {
        std::string Xml;
        std::vector<std::string> Programs;
    };
    const Case Cases[] = {
        {LogonTaskXml("C:\\R&D <kiosk>"), {"C:\\R&D <kiosk>\\kx7modesw.exe"}},
        {"<Exec><Command>C:\\a.exe</Command></Exec><Exec><Command>&quot;C:\\b c.exe&quot;</Command></Exec>",
         {"C:\\a.exe", "C:\\b c.exe"}},
        {"<Command>C:\\&#97;.exe</Command>", {}},  // an escape it does not read
        {"<Command>C:\\cut.exe", {}},
        {"", {}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Xml);
        EXPECT_EQ(TaskPrograms(Each.Xml), Each.Programs);
    }
}

TEST(LogonTaskTest, Utf16LeFileOfWellFormedTextOnly)
{
    struct Case {
        std::string Text;
        bool WellFormed;
        std::string File;  // after the byte-order mark
    };
    const Case Cases[] = {
        {"A\r\n", true, std::string("A\0\r\0\n\0", 6)},
        {"\xC3\xA9", true, std::string("\xE9\0", 2)},                    // U+00E9
        {"\xE2\x84\xA6", true, std::string("\x26\x21", 2)},              // U+2126
        {"\xF0\x9F\x98\x80", true, std::string("\x3D\xD8\x00\xDE", 4)},  // U+1F600, a surrogate pair
        {"\xC0\x80", false, ""},                                         // an overlong NUL
        {"\x80", false, ""},                                             // a lone continuation
        {"\xE2\x84", false, ""},                                         // cut short
        {"\xED\xA0\x80", false, ""},                                     // a surrogate's own code
        {"\xF4\x90\x80\x80", false, ""},                                 // above U+10FFFF
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(testing::PrintToString(Each.Text));
        std::string File;
        EXPECT_EQ(Utf16LeFile(Each.Text, File), Each.WellFormed);
        if (Each.WellFormed) {
            EXPECT_EQ(File, "\xFF\xFE" + Each.File);
        }
    }
}

// For a machine without policy, install writes the watcher's --match,
// --mode and --rotation into the task's arguments, each word as the
// watcher's command line reads it back, and the description names them;
// remove takes none of them.
TEST_F(ModesTaskTest, InstallWritesTheWantedModeIntoTheWatchersArguments)
{
    const TaskRun Run =
        RunTaskVerb("install", {"--mode", "1024x768@60", "--match", "Kiosk \"A\" & B", "--rotation", "0"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::string Words = "--match \"Kiosk \\\"A\\\" & B\" --mode 1024x768@60 --rotation 0";
    const std::string Escaped = "--match &quot;Kiosk \\&quot;A\\&quot; &amp; B&quot; --mode 1024x768@60 --rotation 0";
    const std::string &Xml = TaskScheduler().Xml;
    EXPECT_NE(Xml.find("<Arguments>watch --log \"" + Folder + "\\log\\kx7modes.log\" " + Escaped + "</Arguments>"),
              std::string::npos)
        << Xml;
    EXPECT_NE(Xml.find("<Description>Keeps the KX7 kiosk panel in the mode of its arguments (" + Escaped +
                       "), setting it whenever it is not in that mode.</Description>"),
              std::string::npos)
        << Xml;
    EXPECT_NE(Run.Out.find("\\kx7modesw.exe watch " + Words + " at log-on"), std::string::npos) << Run.Out;

    const TaskRun Shown = RunTaskVerb("show", {"--rotation", "270"});
    ASSERT_EQ(Shown.Status, 0) << Shown.Err;
    std::string File;
    ASSERT_TRUE(Utf16LeFile(LogonTaskXml(Folder, {"--rotation", "270"}), File));
    EXPECT_EQ(Shown.Out, File);

    for (const std::vector<std::string> &Bad : {std::vector<std::string>{"--mode", "1024x768"},
                                                std::vector<std::string>{"--rotation", "45"},
                                                std::vector<std::string>{"--match", ""}}) {
        EXPECT_EQ(RunTaskVerb("install", Bad).Status, 2) << Bad[0];
    }
    const std::size_t Calls = TaskScheduler().Calls.size();
    const TaskRun Remove = RunTaskVerb("remove", {"--mode", "1024x768@60"});
    EXPECT_EQ(Remove.Status, 2);
    EXPECT_EQ(Remove.Err, "kx7modes: task: --mode is for install and show, not remove (see kx7modes --help)\n");
    EXPECT_EQ(TaskScheduler().Calls.size(), Calls) << "a refused remove asked Task Scheduler";
}

}  // namespace
