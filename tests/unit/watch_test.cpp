// kx7modes watch: its rules on their own, and the watcher over the stand-in
// library and a stand-in of its events, on the test clock.
#include "platform/clock.h"
#include "platform_standins/event_log.h"
#include "kx7modes/dispatcher.h"
#include "unit/vendor_fixture.h"
#include "platform_standins/watch_events.h"
#include "rules/watch_rules.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace {

constexpr unsigned long long kSecond = 1000;
constexpr unsigned long long kMinute = 60 * kSecond;

TEST(WatchRulesTest, ABurstIsOnePassOnceItSettles)
{
    PassSchedule Schedule(3 * kSecond, 300 * kSecond, 0);
    for (unsigned long long At = 0; At < 1000; ++At) {
        Schedule.Noted(At % 2 == 0 ? WatchEvent::DisplayChanged : WatchEvent::DevicesChanged, At);
        EXPECT_EQ(Schedule.Due(At), nullptr);
    }
    EXPECT_EQ(Schedule.Wait(999), 3 * kSecond);
    EXPECT_EQ(Schedule.Due(999 + 3 * kSecond - 1), nullptr);
    EXPECT_STREQ(Schedule.Due(999 + 3 * kSecond), "device change");
    Schedule.Passed(999 + 3 * kSecond);
    EXPECT_EQ(Schedule.Due(999 + 3 * kSecond), nullptr);
    // An ending or a quiet wait is no event.
    Schedule.Noted(WatchEvent::Quiet, 5 * kSecond);
    Schedule.Noted(WatchEvent::StopAsked, 5 * kSecond);
    EXPECT_EQ(Schedule.Due(10 * kSecond), nullptr);
}

TEST(WatchRulesTest, EveryMakesAPassAfterAQuietSpell)
{
    struct Case {
        unsigned long long Settle;
        unsigned long long Every;
        unsigned long long LastEvent;  // 0: none since the pass at 0
        unsigned long long Wait;       // at 0, or after the event
        unsigned long long DueAt;      // kNoWait: never
    };
    const Case Cases[] = {
        {3 * kSecond, 300 * kSecond, 0, 300 * kSecond, 300 * kSecond},
        {3 * kSecond, 0, 0, kNoWait, kNoWait},  // --every 0: only events
        {0, 0, 10 * kSecond, 0, 10 * kSecond},  // --settle 0: at once
        {3 * kSecond, 300 * kSecond, 10 * kSecond, 3 * kSecond, 13 * kSecond},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(testing::Message() << Each.Settle << " " << Each.Every << " " << Each.LastEvent);
        PassSchedule Schedule(Each.Settle, Each.Every, 0);
        if (Each.LastEvent != 0) {
            Schedule.Noted(WatchEvent::Resumed, Each.LastEvent);
        }
        EXPECT_EQ(Schedule.Wait(Each.LastEvent), Each.Wait);
        if (Each.DueAt == kNoWait) {
            EXPECT_EQ(Schedule.Due(86400 * kSecond), nullptr);
            continue;
        }
        if (Each.DueAt > Each.LastEvent) {
            EXPECT_EQ(Schedule.Due(Each.DueAt - 1), nullptr);
        }
        EXPECT_NE(Schedule.Due(Each.DueAt), nullptr);
    }
}

TEST(WatchRulesTest, MoreThanFiveChangesInTenMinutesStopChangesForTen)
{
    ChangeStorm Storm;
    for (int k = 0; k < kStormChanges; ++k) {
        EXPECT_FALSE(Storm.Changed(k * kMinute));
    }
    EXPECT_TRUE(Storm.MayChange(5 * kMinute));
    EXPECT_TRUE(Storm.Changed(9 * kMinute));  // the sixth within ten minutes
    EXPECT_FALSE(Storm.MayChange(9 * kMinute));
    EXPECT_FALSE(Storm.Resumes(19 * kMinute - 1));
    EXPECT_FALSE(Storm.MayChange(19 * kMinute - 1));
    EXPECT_TRUE(Storm.Resumes(19 * kMinute));
    EXPECT_FALSE(Storm.Resumes(20 * kMinute));  // said once
    EXPECT_TRUE(Storm.MayChange(19 * kMinute));
    // Changes spread over more than ten minutes are no storm.
    ChangeStorm Slow;
    for (int k = 0; k < 20; ++k) {
        EXPECT_FALSE(Slow.Changed(k * 2 * kMinute + k));
    }
}

TEST(WatchRulesTest, ARepeatedOutcomeIsCountedAtTheNextLineAndAChangeIsAlwaysOne)
{
    PassLines Lines;
    EXPECT_EQ(Lines.Line("start", "status 0, in mode", false), "pass (start): status 0, in mode");
    EXPECT_EQ(Lines.Line("display change", "status 0, in mode", false), "");
    EXPECT_EQ(Lines.Line("every", "status 0, in mode", false), "");
    EXPECT_EQ(Lines.Line("resume", "status 3, no display", false),
              "(2 more passes ended as the last) pass (resume): status 3, no display");
    EXPECT_EQ(Lines.Line("every", "status 0, mode set", true), "pass (every): status 0, mode set");
    EXPECT_EQ(Lines.Line("display change", "status 0, mode set", true), "pass (display change): status 0, mode set");
}

// What each window message is to the watcher, by Windows' numbers: the
// Windows body only passes them on.
TEST(WatchRulesTest, WindowMessagesAreTheirEvents)
{
    struct Case {
        unsigned int Message;
        unsigned long long WParam;
        unsigned long DeviceType;
        WatchEvent Event;
    };
    const Case Cases[] = {
        {0x007E, 32, 0, WatchEvent::DisplayChanged},
        {0x0219, 0x0007, 0, WatchEvent::DevicesChanged},
        {0x0219, 0x8000, 0x0005, WatchEvent::MonitorArrived},
        {0x0219, 0x8000, 0x0002, WatchEvent::Quiet},  // a volume's arrival
        {0x0219, 0x8004, 0x0005, WatchEvent::Quiet},  // a removal
        {0x0218, 0x0012, 0, WatchEvent::Resumed},
        {0x0218, 0x0007, 0, WatchEvent::Resumed},
        {0x0218, 0x0004, 0, WatchEvent::Quiet},  // going to sleep
        {0x02B1, 0x8, 0, WatchEvent::Unlocked},
        {0x02B1, 0x1, 0, WatchEvent::ConsoleConnected},
        {0x02B1, 0x7, 0, WatchEvent::Quiet},  // a lock
        {0x0010, 0, 0, WatchEvent::Closed},
        {0x0016, 1, 0, WatchEvent::SessionEnding},
        {0x0016, 0, 0, WatchEvent::Quiet},  // the end was called off
        {0x000F, 0, 0, WatchEvent::Quiet},  // WM_PAINT
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(testing::Message() << std::hex << Each.Message << " " << Each.WParam);
        EXPECT_EQ(WindowMessageEvent(Each.Message, Each.WParam, Each.DeviceType), Each.Event);
    }
}

// The session's user may read the claim and signal the stop event; only
// SYSTEM and the administrators may write the claim, and nobody may change
// either's permissions. What a look and watch --stop ask for is no more.
TEST(WatchRulesTest, OnlyTheSessionsUserAndAdministratorsMaySignalTheWatcher)
{
    EXPECT_EQ(WatcherClaimSddl("S-1-5-21-1-2-3-1001"),
              "D:P(A;;0xf001f;;;SY)(A;;0xf001f;;;BA)(A;;0x20005;;;S-1-5-21-1-2-3-1001)(A;;0x20005;;;OW)");
    EXPECT_EQ(WatcherStopSddl("S-1-5-21-1-2-3-1001"),
              "D:P(A;;0x1f0003;;;SY)(A;;0x1f0003;;;BA)(A;;0x2;;;S-1-5-21-1-2-3-1001)(A;;0x2;;;OW)");
    EXPECT_EQ(kClaimLookAccess, 0x20005UL);        // READ_CONTROL, SECTION_MAP_READ, SECTION_QUERY
    EXPECT_EQ(kClaimReadAccess, 0x4UL);            // FILE_MAP_READ
    EXPECT_EQ(kClaimWriteAccess, 0x2UL);           // FILE_MAP_WRITE, on the handle that made it
    EXPECT_EQ(kClaimProtection, 0x4UL);            // PAGE_READWRITE
    EXPECT_EQ(kClaimBytes, 200UL);                 // the process id and its start, what it did, its user
    EXPECT_EQ(kStopAskAccess, 0x2UL);              // EVENT_MODIFY_STATE
    EXPECT_EQ(kProcessLookAccess[0], 0x101000UL);  // SYNCHRONIZE, PROCESS_QUERY_LIMITED_INFORMATION
    EXPECT_EQ(kProcessLookAccess[1], 0x100400UL);  // SYNCHRONIZE, PROCESS_QUERY_INFORMATION (Windows XP)
}

// The watcher's wait ends on its stop event and on its console's Ctrl+C
// and close, besides its window's messages: the Windows body waits on
// these, in this order, and no others.
TEST(WatchRulesTest, TheWaitEndsOnTheStopEventAndTheConsole)
{
    EXPECT_EQ(std::vector<WatchEvent>(std::begin(kWaitedEvents), std::end(kWaitedEvents)),
              (std::vector<WatchEvent>{WatchEvent::StopAsked, WatchEvent::ConsoleClosing}));
    EXPECT_TRUE(EndsWatcher(WatchEvent::ConsoleClosing));
}

TEST(WatchRulesTest, EachClaimNameHasItsStopEvent)
{
    // Another session's, through the object manager's link to it.
    EXPECT_EQ(WatcherNameIn("Local\\kx7mode-watch-2-stop", 3), "Session\\3\\kx7mode-watch-2-stop");
    // The sessions a user is logged on to: WTSActive and WTSDisconnected.
    const bool Users[] = {true, false, false, false, true, false, false, false, false, false};
    for (int State = 0; State < 10; ++State) {
        EXPECT_EQ(IsUsersSession(State), Users[State]) << State;
    }
    EXPECT_EQ(kSessionListVersion, 1UL);
    EXPECT_EQ(kWatcherClaims, 3);
    const char *const Names[][2] = {{"Local\\kx7mode-watch", "Local\\kx7mode-watch-stop"},
                                    {"Local\\kx7mode-watch-2", "Local\\kx7mode-watch-2-stop"},
                                    {"Local\\kx7mode-watch-3", "Local\\kx7mode-watch-3-stop"}};
    for (int Each = 0; Each < kWatcherClaims; ++Each) {
        EXPECT_EQ(WatcherClaimName(Each), Names[Each][0]);
        EXPECT_EQ(WatcherStopName(Each), Names[Each][1]);
    }
}

const char *const InTheMode = R"(file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90
possible-mode 1 x=800 y=600 bpp=32 hz=61
)";

const char *const Landscape = LandscapePanel;

// The watcher's log for --log watch.log in a user's run, the stand-in's user.
const char *const kUsersOwnLog = "/watch-S-1-5-21-1-2-3-1001.log";

const char *const kUser = "S-1-5-21-1-2-3-1001";
const char *const kOtherUser = "S-1-5-21-1-2-3-1002";
const WatcherRecord kOtherWatcher = {4321, 132000000000000099ULL};

// Another watcher of the user's, running, under claim name Claim.
void OtherWatcher(int Claim)
{
    WatchEventsStandIn &StandIn = WatchEventsState();
    StandIn.Objects[WatcherClaimName(Claim)] = {WatchEventsStandIn::Object::Mapping, kUser, kOtherWatcher};
    StandIn.Objects[WatcherStopName(Claim)] = {WatchEventsStandIn::Object::Event, kUser, {}};
    StandIn.Running.push_back(kOtherWatcher);
}

// What a user's or another user's process left under Name.
void Left(const std::string &Name, WatchEventsStandIn::Object::Kind Kind, const std::string &Owner,
          WatcherRecord Record = {})
{
    WatchEventsState().Objects[Name] = {Kind, Owner, Record};
}

class WatchTest : public StandinTest {
protected:
    void SetUp() override
    {
        WatchEventsState() = WatchEventsStandIn{};
        char Template[] = "/tmp/kx7-watch-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folder = Template;
        Changes = 0;
    }
    void TearDown() override { static_cast<void>(std::system(("rm -rf '" + Folder + "'").c_str())); }

    struct Watched {
        int Status = 0;
        std::string Out;
        std::string Err;
        std::vector<std::string> Log;  // each line after its heading
    };

    Watched Watch(const std::vector<std::string> &Options = {})
    {
        std::vector<std::string> Arguments = {"watch", "--log", Folder + "/watch.log"};
        Arguments.insert(Arguments.end(), Options.begin(), Options.end());
        std::ostringstream Out;
        std::ostringstream Err;
        Watched Result;
        Result.Status = RunModesTool(Arguments, Out, Err);
        Result.Out = Out.str();
        Result.Err = Err.str();
        std::ifstream File(Folder + kUsersOwnLog);  // a user's run writes its own file
        for (std::string Line; std::getline(File, Line);) {
            const std::size_t Heading = Line.find(" watch: ");
            Result.Log.push_back(Heading == std::string::npos ? Line
                                                              : Line.substr(Heading + 8, Line.size() - Heading - 9));
        }
        Changes += static_cast<long>(CallsTo("ADL_Display_Modes_Set").size());
        return Result;
    }

    // The panel as Library has it from now on, as a driver would leave it;
    // the changes asked so far are counted first.
    std::function<void()> Panel(const char *Library)
    {
        return [this, Library] {
            Changes += static_cast<long>(CallsTo("ADL_Display_Modes_Set").size());
            Given(Library);
        };
    }

    void Events(std::vector<WatchEventsStandIn::Given> Given) { WatchEventsState().Events = std::move(Given); }

    // The panel in its mode, and a driver that puts it back each minute
    // for 12 minutes and once more at 25; a stop at 26.
    void DriverFight()
    {
        Given(InTheMode);
        std::vector<WatchEventsStandIn::Given> Fight;
        for (int k = 1; k <= 12; ++k) {
            Fight.push_back({k * kMinute, WatchEvent::DisplayChanged, Panel(Landscape)});
        }
        Fight.push_back({25 * kMinute, WatchEvent::DisplayChanged, Panel(Landscape)});
        Fight.push_back({26 * kMinute, WatchEvent::StopAsked, nullptr});
        Events(Fight);
    }

    std::string Folder;
    long Changes = 0;  // mode changes asked of the library
};

TEST_F(WatchTest, ABurstOfDisplayChangesIsOnePassThatChangesNothingInTheMode)
{
    Given(InTheMode);
    std::vector<WatchEventsStandIn::Given> Burst;
    for (unsigned long long At = 1; At <= 1000; ++At) {
        Burst.push_back({At, WatchEvent::DisplayChanged, nullptr});
    }
    Burst.push_back({kMinute, WatchEvent::StopAsked, nullptr});
    Events(Burst);
    const Watched Run = Watch({"--every", "0"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(CallsTo("attach").size(), 2U);  // the start's pass and the burst's, one load each
    EXPECT_EQ(
        Run.Log,
        (std::vector<std::string>{"watching, settle 3 s, every 0 s, mode 800x600x32@61 rotation 90 (built in)",
                                  "pass (start): status 0, already in mode 800x600x32@61 rotation 90: nothing changed "
                                  "(through the display library); wanted mode built in",
                                  "(1 more passes ended as the last) ended on watch --stop, status 0"}));
    // Between events it waits for the next one, for ever: no timer runs.
    EXPECT_EQ(WatchEventsState().Waits.back(), kNoWait);
}

TEST_F(WatchTest, APanelKnockedOutOfItsModeIsSetAgainAndItsOwnChangeChangesNothing)
{
    Given(InTheMode);
    Events({{10 * kSecond, WatchEvent::MonitorArrived, Panel(Landscape)},
            {14 * kSecond, WatchEvent::DisplayChanged, nullptr},  // the watcher's own change
            {kMinute, WatchEvent::Closed, nullptr}});
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Run.Log,
              (std::vector<std::string>{
                  "watching, settle 3 s, every 300 s, mode 800x600x32@61 rotation 90 (built in)",
                  "pass (start): status 0, already in mode 800x600x32@61 rotation 90: nothing changed "
                  "(through the display library); wanted mode built in",
                  "pass (monitor arrival): status 0, mode set: 800x600x32@61 rotation 90, read back (through the "
                  "display library); wanted mode built in",
                  "pass (display change): status 0, already in mode 800x600x32@61 rotation 90: nothing "
                  "changed (through the display library); wanted mode built in",
                  "ended on WM_CLOSE, status 0"}));
}

TEST_F(WatchTest, EveryCatchesAChangeNobodyWasToldOf)
{
    Given(InTheMode);
    Events({{20 * kSecond, WatchEvent::Quiet, Panel(Landscape)}, {11 * kMinute, WatchEvent::SessionEnding, nullptr}});
    const Watched Run = Watch({"--every", "60"});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Changes, 1);
    ASSERT_GE(Run.Log.size(), 3U);
    EXPECT_EQ(Run.Log[2],
              "pass (every): status 0, mode set: 800x600x32@61 rotation 90, read back (through the display "
              "library); wanted mode built in");
    // The quiet passes after the change are counted, and the count is
    // written before the last line.
    EXPECT_EQ(Run.Log.back(), "(8 more passes ended as the last) ended on the session's end, status 0");
    EXPECT_EQ(Run.Out,
              "pass (every): status 0, mode set: 800x600x32@61 rotation 90, read back (through the display "
              "library); wanted mode built in\n"
              "ended on the session's end, status 0\n");
}

// A driver that puts the panel back every time: five changes go through,
// the sixth within ten minutes stops changes for ten minutes. Meanwhile a
// pass only checks: the panel out of its mode is status 1, said as held.
TEST_F(WatchTest, TheStormGuardStopsAFightAndResumes)
{
    DriverFight();
    const Watched Run = Watch({"--every", "0"});
    EXPECT_EQ(Run.Status, 0);
    // Six changes (minutes 1 to 6), none from minute 7 to 16, then 25's.
    EXPECT_EQ(Changes, 7);
    const std::string Set = "pass (display change): status 0, mode set: 800x600x32@61 rotation 90, read back (through "
                            "the display library); wanted mode built in";
    // Ten minutes after the sixth change, in the log's own time.
    const std::size_t At = Run.Out.find("allowed at ");
    ASSERT_NE(At, std::string::npos) << Run.Out;
    const std::string Until = Run.Out.substr(At + 11, 20);
    const std::string Hold = "holding changes back: 6 changes within 10 minutes; next change allowed at " + Until;
    const std::string Held =
        "pass (display change): status 1, not in mode 800x600x32@61 rotation 90; display 1 is "
        "in 1024x768x32@60 rotation 0 (through the display library); wanted mode built in; changes held back until " +
        Until;
    std::vector<std::string> Said(6, Set);
    Said.push_back(Hold);
    Said.insert(Said.end(), 6, Held);
    Said.insert(Said.end(), {"changes resume", Set, "ended on watch --stop, status 0"});
    std::vector<std::string> Out;
    std::istringstream Lines(Run.Out);
    for (std::string Line; std::getline(Lines, Line);) {
        Out.push_back(Line);
    }
    EXPECT_EQ(Out, Said);
    const auto Holding = std::find(Run.Log.begin(), Run.Log.end(), Hold);
    ASSERT_NE(Holding, Run.Log.end());
    EXPECT_EQ(*(Holding + 1), Held);
    for (const std::string &Line : Run.Log) {
        EXPECT_EQ(Line.find("dry run"), std::string::npos) << Line;
    }
}

// The log is opened for each line, and a refused one is said once.
// The watcher's start and end, each change, and the storm guard's hold and
// release are each one event; passes that changed nothing are none.
TEST_F(WatchTest, ItsStartChangesHoldAndEndAreEvents)
{
    DriverFight();
    standin_events::Clear();
    EXPECT_EQ(Watch({"--every", "0"}).Status, 0);
    std::vector<unsigned long> Ids;
    for (const LoggedEvent &Event : standin_events::Written()) {
        Ids.push_back(static_cast<unsigned long>(Event.Id));
        EXPECT_EQ(Event.Strings.size(), 5U);
        EXPECT_EQ(Event.Strings[1], kUser);
        EXPECT_EQ(Event.Strings[3], "watch");
        EXPECT_EQ(Event.Strings[4], "800x600x32@61 rotation 90");
    }
    EXPECT_EQ(Ids, (std::vector<unsigned long>{500, 100, 100, 100, 100, 100, 100, 400, 401, 100, 501}));
    const std::vector<LoggedEvent> &Written = standin_events::Written();
    ASSERT_EQ(Written.size(), 11U);
    EXPECT_EQ(Written[0].Strings[0], "watching, settle 3 s, every 0 s, mode 800x600x32@61 rotation 90 (built in)");
    EXPECT_EQ(
        Written[1].Strings[0],
        "status 0, mode set: 800x600x32@61 rotation 90, read back (through the display library); wanted mode built in");
    EXPECT_EQ(
        Written[7].Strings[0].rfind("holding changes back: 6 changes within 10 minutes; next change allowed at ", 0),
        0U);
    EXPECT_EQ(Written[10].Strings[0], "ended on watch --stop, status 0");
}

// A panel that stays away is one event, not one per pass; a watcher that
// cannot listen is an error.
TEST_F(WatchTest, ARepeatedFailureIsOneEventAndNoWindowIsAnError)
{
    Given("file atiadlxx.dll\ndisplay logical=1 type=2 name=OTHER\n");
    Events({{kMinute, WatchEvent::DisplayChanged, nullptr},
            {2 * kMinute, WatchEvent::DisplayChanged, nullptr},
            {3 * kMinute, WatchEvent::StopAsked, nullptr}});
    standin_events::Clear();
    EXPECT_EQ(Watch({"--wait", "0"}).Status, 0);
    std::vector<unsigned long> Ids;
    for (const LoggedEvent &Event : standin_events::Written()) {
        Ids.push_back(static_cast<unsigned long>(Event.Id));
    }
    EXPECT_EQ(Ids, (std::vector<unsigned long>{500, 300, 501}));

    WatchEventsState() = WatchEventsStandIn{};
    WatchEventsState().ListenProblem = "CreateWindowExW failed (Windows error 5)";
    standin_events::Clear();
    EXPECT_EQ(Watch().Status, -1);
    ASSERT_EQ(standin_events::Written().size(), 1U);
    EXPECT_EQ(standin_events::Written()[0].Id, EventId::CannotWatch);
    EXPECT_EQ(standin_events::Written()[0].Type, EventType::Error);
    EXPECT_EQ(standin_events::Written()[0].Strings[0],
              "cannot watch: CreateWindowExW failed (Windows error 5), status -1");
}

TEST_F(WatchTest, ARefusedLogIsSaidOnce)
{
    Given(InTheMode);
    Events({{kMinute, WatchEvent::DisplayChanged, Panel(Landscape)}, {2 * kMinute, WatchEvent::StopAsked, nullptr}});
    std::ostringstream Out;
    std::ostringstream Err;
    EXPECT_EQ(RunModesTool({"watch", "--log", Folder + "/no such folder/watch.log"}, Out, Err), 0);
    const std::string Said = Err.str();
    EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    EXPECT_NE(Said.find("warning: the log"), std::string::npos) << Said;
}

// And it is one event, however many lines the watcher could not log.
TEST_F(WatchTest, ARefusedLogIsOneEvent)
{
    Given(InTheMode);
    Events({{kMinute, WatchEvent::DisplayChanged, Panel(Landscape)}, {2 * kMinute, WatchEvent::StopAsked, nullptr}});
    standin_events::Clear();
    std::ostringstream Out;
    std::ostringstream Err;
    EXPECT_EQ(RunModesTool({"watch", "--log", Folder + "/no such folder/watch.log"}, Out, Err), 0);
    std::vector<unsigned long> Ids;
    for (const LoggedEvent &Event : standin_events::Written()) {
        Ids.push_back(static_cast<unsigned long>(Event.Id));
    }
    EXPECT_EQ(Ids, (std::vector<unsigned long>{600, 500, 100, 501}));
}

// Each user's watcher writes a file of its own, each line naming the user,
// and rotates it by the size rule of the privileged runs: past 2 MiB a
// watcher's log would otherwise be refused for good.
TEST_F(WatchTest, AUsersWatcherRotatesItsOwnFileAndNamesTheUser)
{
    Given(InTheMode);
    Events({{kMinute, WatchEvent::StopAsked, nullptr}});
    const std::string Full(2U * 1024U * 1024U + 1U, 'x');
    std::ofstream(Folder + kUsersOwnLog, std::ios::binary) << Full;
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Err, "");
    ASSERT_EQ(Run.Log.size(), 3U);
    std::ifstream Lines(Folder + kUsersOwnLog);
    for (std::string Line; std::getline(Lines, Line);) {
        EXPECT_NE(Line.find(" session=1 user=S-1-5-21-1-2-3-1001 version="), std::string::npos) << Line;
    }
    std::ifstream Aside(Folder + kUsersOwnLog + ".1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Aside), {}), Full);
    struct stat Status {};
    EXPECT_NE(stat((Folder + "/watch.log").c_str(), &Status), 0);  // the shared name is nobody's
}

TEST_F(WatchTest, OutsideTheConsoleSessionItMakesNoPassAndSaysSoOnce)
{
    Given(std::string(Landscape) + "session process=2 console=1\n");
    Events({{kMinute, WatchEvent::Unlocked, nullptr},
            {2 * kMinute, WatchEvent::ConsoleConnected, nullptr},
            {3 * kMinute, WatchEvent::ConsoleClosing, nullptr}});
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0);
    EXPECT_TRUE(CallsTo("attach").empty());
    EXPECT_EQ(Run.Out,
              "session 2 is not the console's (1): no pass until it is\n"
              "ended on the console's Ctrl+C or close, status 0\n");
}

// Each wait of a pass (for the panel, within --wait; for the change lock)
// waits on the watcher's events too: what ends the watcher ends the wait
// at once, and the watcher with its last line. The start's pass waits as
// long as --wait says, for a panel that a slow driver brings late.
TEST_F(WatchTest, WaitsOfAPassEndAtOnceOnWhatEndsTheWatcher)
{
    const std::string kWatching = "watching, settle 3 s, every 300 s, mode 800x600x32@61 rotation 90 (built in)";
    const std::string NoPanel = "file atiadlxx.dll\n";
    struct Case {
        const char *Name;
        std::string Library;
        std::vector<WatchEventsStandIn::Given> Events;
        std::vector<std::string> Options;
        unsigned long long EndsBy;  // after the start
        std::vector<std::string> Log;
    };
    const Case Cases[] = {
        {"no panel, stopped while the start waits for it",
         NoPanel,
         {{30 * kSecond, WatchEvent::StopAsked, nullptr}},
         {"--wait", "120"},
         31 * kSecond,
         {kWatching,
          "pass (start): status 3, no connected display's name holds 'KX7_DISP' through the display library or through "
          "Windows; wanted mode built in",
          "ended on watch --stop, status 0"}},
        {"the panel comes within --wait",
         NoPanel,
         {{50 * kSecond, WatchEvent::Quiet, Panel(Landscape)}, {kMinute, WatchEvent::Closed, nullptr}},
         {"--wait", "120"},
         61 * kSecond,
         {kWatching,
          "pass (start): status 0, mode set: 800x600x32@61 rotation 90, read back (through the display library); "
          "wanted mode built in",
          "ended on WM_CLOSE, status 0"}},
        {"the change lock busy, the session ending",
         std::string(Landscape) + "lock busy\n",
         {{2 * kSecond, WatchEvent::SessionEnding, nullptr}},
         {},
         3 * kSecond,
         {kWatching,
          "pass (start): status 9, ended while waiting for the change lock Local\\kx7mode; wanted mode built in",
          "ended on the session's end, status 0"}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        static_cast<void>(std::remove((Folder + kUsersOwnLog).c_str()));
        Given(Each.Library);
        Events(Each.Events);
        const unsigned long long Start = MonotonicMilliseconds();
        const Watched Run = Watch(Each.Options);
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_LE(MonotonicMilliseconds() - Start, Each.EndsBy);
        EXPECT_EQ(Run.Log, Each.Log);
        EXPECT_EQ(Run.Out.substr(Run.Out.find("pass (start)")), Each.Log[1] + "\n" + Each.Log[2] + "\n");
    }
}

// The watcher's row asks for the current-mode query, as apply's does: a
// library without it is named, not taken for a panel whose mode cannot
// be read.
TEST_F(WatchTest, ALibraryLackingTheCurrentModeQueryIsNamed)
{
    Given(std::string(InTheMode) + "missing ADL_Display_Modes_Get\n");
    Events({{kMinute, WatchEvent::StopAsked, nullptr}});
    const Watched Run = Watch({"--via", "vendor"});
    ASSERT_GE(Run.Log.size(), 2U);
    EXPECT_EQ(Run.Log[1],
              "pass (start): status 7, the display library lacks ADL_Display_Modes_Get; wanted mode built in");
}

TEST_F(WatchTest, WhatEndsAtOnce)
{
    struct Case {
        const char *Name;
        std::string Library;
        std::function<void()> Arrange;
        std::vector<std::string> Options;
        int Status;
        std::string Out;
        std::string Err;
    };
    const Case Cases[] = {
        {"a second watcher",
         InTheMode,
         [] { OtherWatcher(0); },
         {},
         0,
         "a watcher runs in session 1 already: process 4321\n",
         ""},
        {"no window",
         InTheMode,
         [] { WatchEventsState().ListenProblem = "CreateWindowExW failed (Windows error 5)"; },
         {},
         -1,
         "",
         "kx7modes: cannot watch: CreateWindowExW failed (Windows error 5)\n"},
        {"SYSTEM in session 0",
         std::string(InTheMode) + "session process=0 console=1 system\n",
         nullptr,
         {},
         8,
         "kx7modes: watch runs in the console user's session, started by the task: session 0 is not the console's "
         "(1)\n",
         ""},
        {"stop", InTheMode, [] { OtherWatcher(0); }, {"--stop"}, 0, "stopped watcher 4321 in session 1\n", ""},
        {"stop, none", InTheMode, nullptr, {"--stop"}, 0, "no watcher runs in session 1\n", ""},
        {"stop, still running",
         InTheMode,
         [] {
             OtherWatcher(0);
             WatchEventsState().StopEnds = false;
         },
         {"--stop"},
         -1,
         "",
         "kx7modes: watcher 4321 in session 1 was asked to stop and still runs after 10 s\n"},
        {"stop, no event",
         InTheMode,
         [] {
             OtherWatcher(0);
             WatchEventsState().Objects.erase("Local\\kx7mode-watch-stop");
         },
         {"--stop"},
         -1,
         "",
         "kx7modes: cannot ask watcher 4321 in session 1 to stop: OpenEventW failed (Windows error 2)\n"},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        Given(Each.Library);
        if (Each.Arrange) {
            Each.Arrange();
        }
        std::vector<std::string> Arguments = {"watch"};
        Arguments.insert(Arguments.end(), Each.Options.begin(), Each.Options.end());
        std::ostringstream Out;
        std::ostringstream Err;
        EXPECT_EQ(RunModesTool(Arguments, Out, Err), Each.Status);
        EXPECT_EQ(Out.str(), Each.Out);
        EXPECT_EQ(Err.str(), Each.Err);
        EXPECT_TRUE(CallsTo("attach").empty());
    }
}

// Whatever holds a claim's or a stop event's name before the watcher does
// neither keeps it from watching nor lets a second watcher start beside
// it: the name is passed over for the next, and the log says what held it.
TEST_F(WatchTest, TakenNamesArePassedOverAndSaid)
{
    const std::string Claim = "Local\\kx7mode-watch";
    const std::string Stop = "Local\\kx7mode-watch-stop";
    const std::string Second = "Local\\kx7mode-watch-2";
    const std::string Watching = "watching, settle 3 s, every 300 s, mode 800x600x32@61 rotation 90 (built in)";
    const std::string Instead = "claimed Local\\kx7mode-watch-2 instead";
    using Object = WatchEventsStandIn::Object;
    struct Case {
        const char *Name;
        std::function<void()> Arrange;
        int Status;
        std::vector<std::string> Log;   // up to the watching line
        std::vector<std::string> Made;  // the names the watcher made, in order
    };
    const Case Cases[] = {
        {"nothing there", [] {}, 0, {Watching}, {Claim, Stop}},
        {"a claim naming a process that does not run",
         [&] {
             Left(Claim, Object::Mapping, kUser, {4242, 0});
         },
         0,
         {Claim + " names process 4242, which does not run (a stale or forged claim); passed over", Instead, Watching},
         {Second, Second + "-stop"}},
        {"a claim naming a running process that started at another time",
         [&] {
             Left(Claim, Object::Mapping, kUser, {kOtherWatcher.Process, kOtherWatcher.Started - 1});
             WatchEventsState().Running.push_back(kOtherWatcher);
         },
         0,
         {Claim + " names process 4321, which does not run (a stale or forged claim); passed over", Instead, Watching},
         {Second, Second + "-stop"}},
        {"a claim naming no process",
         [&] { Left(Claim, Object::Mapping, kUser); },
         0,
         {Claim + " names no process (a stale or forged claim); passed over", Instead, Watching},
         {Second, Second + "-stop"}},
        {"another kind of object under the claim's name",
         [&] { Left(Claim, Object::Mutex, kUser); },
         0,
         {Claim + " is squatted: another kind of object has the name; passed over", Instead, Watching},
         {Second, Second + "-stop"}},
        {"a running watcher's claim that another user owns",
         [&] {
             Left(Claim, Object::Mapping, kOtherUser, kOtherWatcher);
             WatchEventsState().Running.push_back(kOtherWatcher);
         },
         0,
         {Claim +
              " is squatted: owned by S-1-5-21-1-2-3-1002, not SYSTEM, the administrators or this user; passed over",
          Instead,
          Watching},
         {Second, Second + "-stop"}},
        {"a claim that cannot be opened",
         [&] { Left(Claim, Object::Unopenable, kOtherUser); },
         0,
         {Claim + " is squatted: it cannot be opened (Windows error 5: Access denied.); passed over",
          Instead,
          Watching},
         {Second, Second + "-stop"}},
        {"a stop event made before",
         [&] { Left(Stop, Object::Event, kOtherUser); },
         0,
         {Stop + " is squatted: it was made before, owned by S-1-5-21-1-2-3-1002; not waited on, its claim passed over",
          Instead,
          Watching},
         {Claim, Second, Second + "-stop"}},
        {"another kind of object under the stop event's name",
         [&] { Left(Stop, Object::Mapping, kUser); },
         0,
         {Stop + " is squatted: another kind of object has the name; not waited on, its claim passed over",
          Instead,
          Watching},
         {Claim, Second, Second + "-stop"}},
        {"a stale claim, and the watcher that passed over it",
         [&] {
             Left(Claim, Object::Mapping, kUser, {4242, 0});
             OtherWatcher(1);
         },
         0,
         {Claim + " names process 4242, which does not run (a stale or forged claim); passed over",
          "a watcher runs in session 1 already: process 4321"},
         {}},
        {"every name taken",
         [&] {
             for (int Each = 0; Each < kWatcherClaims; ++Each) {
                 Left(WatcherClaimName(Each), Object::Event, kOtherUser);
             }
         },
         -1,
         {Claim + " is squatted: another kind of object has the name; passed over",
          Second + " is squatted: another kind of object has the name; passed over",
          "Local\\kx7mode-watch-3 is squatted: another kind of object has the name; passed over",
          "cannot watch: each of the watcher's 3 names is taken (the log says by what), status -1"},
         {}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        static_cast<void>(std::remove((Folder + kUsersOwnLog).c_str()));
        Given(InTheMode);
        Events({{kMinute, WatchEvent::StopAsked, nullptr}});
        Each.Arrange();
        const std::map<std::string, WatchEventsStandIn::Object> Before = WatchEventsState().Objects;
        const Watched Run = Watch();
        EXPECT_EQ(Run.Status, Each.Status) << Run.Err;
        const auto End = std::find(Run.Log.begin(), Run.Log.end(), Watching);
        EXPECT_EQ(std::vector<std::string>(Run.Log.begin(), End == Run.Log.end() ? End : End + 1), Each.Log);
        std::vector<std::string> Made;
        for (const auto &Object : WatchEventsState().Made) {
            Made.push_back(Object.first);
        }
        EXPECT_EQ(Made, Each.Made);
        // What it found is left as it was, and what it made goes with it.
        EXPECT_EQ(WatchEventsState().Objects.size(), Before.size());
        for (const auto &Object : Before) {
            EXPECT_EQ(WatchEventsState().Objects.count(Object.first), 1U) << Object.first;
        }
    }
}

// What the watcher makes: its claim, holding its own process's id and
// start, and its stop event, each with its own descriptor.
TEST_F(WatchTest, TheClaimHoldsTheWatchersRecordAndItsDescriptor)
{
    Given(InTheMode);
    WatcherRecord Held;
    Events({{kMinute, WatchEvent::Quiet, [&Held] { Held = WatchEventsState().Objects["Local\\kx7mode-watch"].Record; }},
            {2 * kMinute, WatchEvent::StopAsked, nullptr}});
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Held.Process, WatchEventsState().Self.Process);
    EXPECT_EQ(Held.Started, WatchEventsState().Self.Started);
    EXPECT_EQ(
        WatchEventsState().Made,
        (std::vector<std::pair<std::string, std::string>>{{"Local\\kx7mode-watch", WatcherClaimSddl(kUser)},
                                                          {"Local\\kx7mode-watch-stop", WatcherStopSddl(kUser)}}));
}

// watch --stop asks the watcher whose claim holds, and only it.
TEST_F(WatchTest, StopAsksTheWatcherWhoseClaimHolds)
{
    struct Case {
        const char *Name;
        std::function<void()> Arrange;
        std::string Out;
        std::vector<std::string> Asked;
    };
    const Case Cases[] = {
        {"behind a stale claim",
         [] {
             Left("Local\\kx7mode-watch", WatchEventsStandIn::Object::Mapping, kUser, {4242, 0});
             Left("Local\\kx7mode-watch-stop", WatchEventsStandIn::Object::Event, kUser);
             OtherWatcher(1);
         },
         "stopped watcher 4321 in session 1\n",
         {"Local\\kx7mode-watch-2-stop"}},
        {"another user's claim of a running process",
         [] {
             Left("Local\\kx7mode-watch", WatchEventsStandIn::Object::Mapping, kOtherUser, kOtherWatcher);
             Left("Local\\kx7mode-watch-stop", WatchEventsStandIn::Object::Event, kOtherUser);
             WatchEventsState().Running.push_back(kOtherWatcher);
         },
         "no watcher runs in session 1\n",
         {}},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        Given(InTheMode);
        Each.Arrange();
        std::ostringstream Out;
        std::ostringstream Err;
        EXPECT_EQ(RunModesTool({"watch", "--stop"}, Out, Err), 0);
        EXPECT_EQ(Out.str(), Each.Out);
        EXPECT_EQ(WatchEventsState().Asked, Each.Asked);
    }
}

// The record a watcher's claim holds for watch --status, of user User.
WatcherRecord Record(unsigned long long Process, const char *User, unsigned long long Passes,
                     unsigned long long Changes, const char *LastChange, const char *HeldUntil)
{
    WatcherRecord Made{Process, 132000000000000000ULL + Process, Passes, Changes, {}, {}, {}, {}};
    std::snprintf(Made.Since, sizeof Made.Since, "%s", "2026-01-01T00:00:01Z");
    std::snprintf(Made.LastChange, sizeof Made.LastChange, "%s", LastChange);
    std::snprintf(Made.HeldUntil, sizeof Made.HeldUntil, "%s", HeldUntil);
    std::snprintf(Made.User, sizeof Made.User, "%s", User);
    return Made;
}

const char *const kBob = "S-1-5-21-1-2-3-1002";
const char *const kEve = "S-1-5-21-1-2-3-1003";

// Three sessions with a user: the kiosk user's (1) and Bob's (2) with a
// watcher each, Eve's (3) with none, but for what others left under its
// names: Bob's claim naming his own watcher, which runs in session 2, and
// Eve's own claim of a process that has ended.
void ThreeSessions()
{
    WatchEventsStandIn &StandIn = WatchEventsState();
    StandIn.LoggedOn = {
        {1, "KIOSK\\kiosk", false, {}, 0}, {2, "KIOSK\\bob", false, {}, 0}, {3, "KIOSK\\eve", false, {}, 0}};
    const WatcherRecord Kiosk = Record(4321, kUser, 7, 1, "2026-01-01T00:02:00Z", "");
    const WatcherRecord Bob = Record(5555, kBob, 40, 6, "2026-01-01T00:09:00Z", "2026-01-01T00:19:00Z");
    for (const std::string Prefix : {"Local\\", "Session\\1\\"}) {
        StandIn.Objects[Prefix + "kx7mode-watch"] = {WatchEventsStandIn::Object::Mapping, kUser, Kiosk};
        StandIn.Objects[Prefix + "kx7mode-watch-stop"] = {WatchEventsStandIn::Object::Event, kUser, {}};
    }
    StandIn.Objects["Session\\2\\kx7mode-watch"] = {WatchEventsStandIn::Object::Mapping, kBob, Bob};
    StandIn.Objects["Session\\2\\kx7mode-watch-stop"] = {WatchEventsStandIn::Object::Event, kBob, {}};
    StandIn.Objects["Session\\3\\kx7mode-watch"] = {WatchEventsStandIn::Object::Mapping, kBob, Bob};
    StandIn.Objects["Session\\3\\kx7mode-watch-2"] = {
        WatchEventsStandIn::Object::Mapping, kEve, Record(6666, kEve, 1, 0, "", "")};
    StandIn.Running = {Kiosk, Bob};
    StandIn.SessionOf[5555] = 2;
}

// watch --status: a line per session, and 1 when one with a user has no
// watcher; SYSTEM and the administrators see every session with --all, a
// user only their own. A claim counts only as its watcher's user's, of a
// process that runs in its session.
TEST_F(WatchTest, StatusShowsEachSessionsWatcher)
{
    const std::string Kiosk = "session 1: watcher 4321 of S-1-5-21-1-2-3-1001, since 2026-01-01T00:00:01Z, 7 passes, "
                              "1 changes, last change 2026-01-01T00:02:00Z, changes not held back\n";
    const std::string Everyone =
        "session 1 (KIOSK\\kiosk): watcher 4321 of S-1-5-21-1-2-3-1001, since 2026-01-01T00:00:01Z, 7 passes, 1 "
        "changes, last change 2026-01-01T00:02:00Z, changes not held back\n"
        "session 2 (KIOSK\\bob): watcher 5555 of S-1-5-21-1-2-3-1002, since 2026-01-01T00:00:01Z, 40 passes, 6 "
        "changes, last change 2026-01-01T00:09:00Z, changes held back until 2026-01-01T00:19:00Z\n"
        "session 3 (KIOSK\\eve): no watcher\n";
    struct Case {
        const char *Name;
        const char *Where;
        std::vector<std::string> Options;
        int Status;
        std::string Out;
    };
    const Case Cases[] = {
        {"a user", "", {"--status"}, 0, Kiosk},
        {"a user, --all", "", {"--status", "--all"}, 0, Kiosk},
        {"an administrator", "session process=1 console=1 admin\n", {"--status", "--all"}, 1, Everyone},
        {"SYSTEM, in session 0", "session process=0 console=1 system\n", {"--status", "--all"}, 1, Everyone},
        {"SYSTEM, without --all", "session process=0 console=1 system\n", {"--status"}, 0, ""},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        Given(std::string(InTheMode) + Each.Where);
        ThreeSessions();
        std::vector<std::string> Arguments = {"watch"};
        Arguments.insert(Arguments.end(), Each.Options.begin(), Each.Options.end());
        std::ostringstream Out;
        std::ostringstream Err;
        EXPECT_EQ(RunModesTool(Arguments, Out, Err), Each.Status) << Err.str();
        EXPECT_EQ(Out.str(), Each.Out);
        EXPECT_EQ(Err.str(), "");
        EXPECT_TRUE(WatchEventsState().Asked.empty());
        EXPECT_TRUE(CallsTo("attach").empty());
    }
    WatchEventsState() = WatchEventsStandIn{};
    Given(std::string(InTheMode) + "session process=0 console=1 system\n");
    ThreeSessions();
    std::ostringstream Out;
    std::ostringstream Err;
    EXPECT_EQ(RunModesTool({"watch", "--status", "--all", "--json"}, Out, Err), 1);
    EXPECT_EQ(Out.str(), R"({
  "sessions": [
    {
      "session": 1,
      "logged_on": "KIOSK\\kiosk",
      "watcher": {
        "process": 4321,
        "user": "S-1-5-21-1-2-3-1001",
        "since": "2026-01-01T00:00:01Z",
        "passes": 7,
        "changes": 1,
        "last_change": "2026-01-01T00:02:00Z",
        "held_until": null
      }
    },
    {
      "session": 2,
      "logged_on": "KIOSK\\bob",
      "watcher": {
        "process": 5555,
        "user": "S-1-5-21-1-2-3-1002",
        "since": "2026-01-01T00:00:01Z",
        "passes": 40,
        "changes": 6,
        "last_change": "2026-01-01T00:09:00Z",
        "held_until": "2026-01-01T00:19:00Z"
      }
    },
    {
      "session": 3,
      "logged_on": "KIOSK\\eve",
      "watcher": null
    }
  ]
}
)");
}

// A claim's texts are its maker's: read no further than their fields, and
// bytes that are not UTF-8 do not stop the JSON.
TEST_F(WatchTest, StatusReadsAClaimsTextsWithinTheirFields)
{
    Given(InTheMode);
    WatcherRecord Odd = Record(4321, kUser, 1, 1, "", "");
    std::fill(std::begin(Odd.Since), std::end(Odd.Since), 'x');
    std::fill(std::begin(Odd.LastChange), std::end(Odd.LastChange), 'z');
    std::fill(std::begin(Odd.HeldUntil), std::end(Odd.HeldUntil), 'y');
    Left("Local\\kx7mode-watch", WatchEventsStandIn::Object::Mapping, kUser, Odd);
    WatchEventsState().Running = {Odd};
    std::ostringstream Out;
    std::ostringstream Err;
    EXPECT_EQ(RunModesTool({"watch", "--status"}, Out, Err), 0);
    EXPECT_EQ(Out.str(),
              "session 1: watcher 4321 of S-1-5-21-1-2-3-1001, since " + std::string(23, 'x') +
                  ", 1 passes, 1 changes, last change " + std::string(23, 'z') + ", changes held back until " +
                  std::string(23, 'y') + "\n");
    WatcherRecord &Held = WatchEventsState().Objects["Local\\kx7mode-watch"].Record;
    std::fill(std::begin(Held.LastChange), std::end(Held.LastChange), '\xff');
    std::ostringstream Json;
    EXPECT_EQ(RunModesTool({"watch", "--status", "--json"}, Json, Err), 0);
    EXPECT_NE(Json.str().find("\"held_until\": \"" + std::string(23, 'y') + "\""), std::string::npos) << Json.str();
    EXPECT_EQ(Err.str(), "");
}

// watch --stop --all: SYSTEM (outside the console session too) and the
// administrators ask every session's watcher, each through its own
// session's stop event, before waiting for any; a user asks only their own.
TEST_F(WatchTest, StopAllAsksEverySessionsWatcher)
{
    struct Case {
        const char *Name;
        const char *Where;
        std::vector<std::string> Asked;
        std::string Out;
    };
    const Case Cases[] = {
        {"SYSTEM, in session 0",
         "session process=0 console=1 system\n",
         {"Session\\1\\kx7mode-watch-stop", "Session\\2\\kx7mode-watch-stop"},
         "stopped watcher 4321 in session 1\nstopped watcher 5555 in session 2\n"},
        {"an administrator in session 1",
         "session process=1 console=1 admin\n",
         {"Local\\kx7mode-watch-stop", "Session\\2\\kx7mode-watch-stop"},
         "stopped watcher 4321 in session 1\nstopped watcher 5555 in session 2\n"},
        {"a user", "", {"Local\\kx7mode-watch-stop"}, "stopped watcher 4321 in session 1\n"},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WatchEventsState() = WatchEventsStandIn{};
        Given(std::string(InTheMode) + Each.Where);
        ThreeSessions();
        std::ostringstream Out;
        std::ostringstream Err;
        EXPECT_EQ(RunModesTool({"watch", "--stop", "--all"}, Out, Err), 0) << Err.str();
        EXPECT_EQ(Out.str(), Each.Out);
        EXPECT_EQ(WatchEventsState().Asked, Each.Asked);
    }
}

// What a watcher writes into its claim as it goes, for watch --status.
TEST_F(WatchTest, TheClaimSaysWhatTheWatcherDid)
{
    Given(Landscape);
    WatcherRecord Held;
    Events({{kMinute, WatchEvent::Quiet, [&Held] { Held = WatchEventsState().Objects["Local\\kx7mode-watch"].Record; }},
            {2 * kMinute, WatchEvent::StopAsked, nullptr}});
    const std::string Began = UtcTimestamp();  // no time passes before the watcher claims
    EXPECT_EQ(Watch().Status, 0);
    EXPECT_EQ(Held.Process, WatchEventsState().Self.Process);
    EXPECT_EQ(Held.Passes, 1U);
    EXPECT_EQ(Held.Changes, 1U);
    EXPECT_STREQ(Held.User, kUser);
    EXPECT_EQ(Held.Since, Began);
    EXPECT_STRNE(Held.LastChange, "");
    EXPECT_STREQ(Held.HeldUntil, "");
}

TEST_F(WatchTest, BadCommandLinesChangeNothing)
{
    const std::vector<std::string> Cases[] = {
        {"--settle", "-1"},
        {"--settle", "601"},
        {"--every", "99999999"},
        {"--every", "x"},
        {"--stop", "--match", "X"},
        {"--log", "x.log", "--stop"},
        {"--stop=1"},
        {"--stop", "--stop"},
        {"--status", "--every", "5"},
        {"--status", "--stop"},
        {"--all"},
        {"--json"},
        {"--stop", "--json"},
        {"--all", "--settle", "1"},
    };
    Given(Landscape);
    for (const std::vector<std::string> &Options : Cases) {
        SCOPED_TRACE(testing::PrintToString(Options));
        std::vector<std::string> Arguments = {"watch"};
        Arguments.insert(Arguments.end(), Options.begin(), Options.end());
        std::ostringstream Out;
        std::ostringstream Err;
        EXPECT_EQ(RunModesTool(Arguments, Out, Err), 2);
        EXPECT_EQ(Out.str(), "");
        const std::string Said = Err.str();
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
        EXPECT_TRUE(CallsTo("attach").empty());
    }
}

}  // namespace
