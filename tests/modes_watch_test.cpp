// kx7modes watch: its rules on their own, and the watcher over the stand-in
// library and a stand-in of its events, on the test clock.
#include "clock.h"
#include "modes_tool.h"
#include "standin_fixture.h"
#include "watch_events_standin.h"
#include "watch_rules.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace {

// Tests watch in two layers, with times in milliseconds. The first tests drive the rules alone,
// handing them times and events directly: when a pass is due, when changes are held back, which
// lines are written and what a window message means. The WatchTest ones run the whole tool: Given
// describes the panel, Events queues what will happen and when, and Watch returns once one of
// those events ends the run. After that the status, outputs, log lines and number of mode changes
// are compared. A queue for a run that gets as far as watching must therefore finish with an
// ending event.
constexpr unsigned long long kSecond = 1000;
constexpr unsigned long long kMinute = 60 * kSecond;

TEST(WatchRulesTest, ABurstIsOnePassOnceItSettles)
{
    // Settle time, interval between passes without an event, and the time of the last pass.
    PassSchedule Schedule(3 * kSecond, 300 * kSecond, 0);
    // An event each millisecond keeps pushing the pass back. The last one, at 999, is odd and so a
    // device change, which is why the pass carries that name. It falls due at 999 + 3000 = 3999
    // and not at 3998.
    for (unsigned long long At = 0; At < 1000; ++At) {
        Schedule.Noted(At % 2 == 0 ? WatchEvent::DisplayChanged : WatchEvent::DevicesChanged, At);
        EXPECT_EQ(Schedule.Due(At), nullptr);
    }
    EXPECT_EQ(Schedule.Wait(999), 3 * kSecond);
    EXPECT_EQ(Schedule.Due(999 + 3 * kSecond - 1), nullptr);
    EXPECT_STREQ(Schedule.Due(999 + 3 * kSecond), "device change");
    // Recording the pass clears the waiting event, so the same moment is no longer due.
    Schedule.Passed(999 + 3 * kSecond);
    EXPECT_EQ(Schedule.Due(999 + 3 * kSecond), nullptr);
    // An ending or a quiet wait is no event.
    Schedule.Noted(WatchEvent::Quiet, 5 * kSecond);
    // Had either of these counted as an event, a pass would have been due at 8 s; nothing at 10 s
    // shows that neither did.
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
    // The wait is the shorter of the two clocks. In the last row the event at 10 s settles at 13
    // s, long before the interval would end at 300 s.
    const Case Cases[] = {
        {3 * kSecond, 300 * kSecond, 0, 300 * kSecond, 300 * kSecond},
        {3 * kSecond, 0, 0, kNoWait, kNoWait},                      // --every 0: only events
        {0, 0, 10 * kSecond, 0, 10 * kSecond},                      // --settle 0: at once
        {3 * kSecond, 300 * kSecond, 10 * kSecond, 3 * kSecond, 13 * kSecond},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(testing::Message() << Each.Settle << " " << Each.Every << " " << Each.LastEvent);
        PassSchedule Schedule(Each.Settle, Each.Every, 0);
        if (Each.LastEvent != 0) {
            Schedule.Noted(WatchEvent::Resumed, Each.LastEvent);
        }
        // Asked at the time of the event, or at 0, the time of the last pass, when there was none.
        EXPECT_EQ(Schedule.Wait(Each.LastEvent), Each.Wait);
        // With no interval and no event, not even a full day makes a pass due.
        if (Each.DueAt == kNoWait) {
            EXPECT_EQ(Schedule.Due(86400 * kSecond), nullptr);
            continue;
        }
        // With a settle time of 0 the pass is due at the event itself; the moment before it would
        // lie before the event was noted, so it is not asked about.
        if (Each.DueAt > Each.LastEvent) {
            EXPECT_EQ(Schedule.Due(Each.DueAt - 1), nullptr);
        }
        EXPECT_NE(Schedule.Due(Each.DueAt), nullptr);
    }
}

TEST(WatchRulesTest, MoreThanFiveChangesInTenMinutesStopChangesForTen)
{
    ChangeStorm Storm;
    // The allowed changes, one a minute from minute 0; none of them starts a storm.
    for (int k = 0; k < kStormChanges; ++k) {
        EXPECT_FALSE(Storm.Changed(k * kMinute));
    }
    EXPECT_TRUE(Storm.MayChange(5 * kMinute));
    // The change at minute 0 is still within the window, so this one is too many. True marks the
    // start of the hold, which runs to 9 + 10 = 19 minutes.
    EXPECT_TRUE(Storm.Changed(9 * kMinute));  // the sixth within ten minutes
    EXPECT_FALSE(Storm.MayChange(9 * kMinute));
    EXPECT_FALSE(Storm.Resumes(19 * kMinute - 1));
    EXPECT_FALSE(Storm.MayChange(19 * kMinute - 1));
    // The hold ends exactly at 19 minutes. Resumes answers true once, so the caller can announce
    // it without keeping a flag.
    EXPECT_TRUE(Storm.Resumes(19 * kMinute));
    EXPECT_FALSE(Storm.Resumes(20 * kMinute));  // said once
    EXPECT_TRUE(Storm.MayChange(19 * kMinute));
    // Changes spread over more than ten minutes are no storm.
    ChangeStorm Slow;
    for (int k = 0; k < 20; ++k) {
        // The extra k milliseconds make the gaps just over two minutes. Any change and the fifth
        // after it are then 10 minutes and 5 ms apart, so the window does not come to hold six.
        EXPECT_FALSE(Slow.Changed(k * 2 * kMinute + k));
    }
}

TEST(WatchRulesTest, ARepeatedOutcomeIsCountedAtTheNextLineAndAChangeIsAlwaysOne)
{
    PassLines Lines;
    EXPECT_EQ(Lines.Line("start", "status 0, in mode", false), "pass (start): status 0, in mode");
    // An outcome equal to the last one gives an empty line and is counted. The next line that is
    // written carries the count, here 2, and starts it again from zero.
    EXPECT_EQ(Lines.Line("display change", "status 0, in mode", false), "");
    EXPECT_EQ(Lines.Line("every", "status 0, in mode", false), "");
    EXPECT_EQ(Lines.Line("resume", "status 3, no display", false),
              "(2 more passes ended as the last) pass (resume): status 3, no display");
    EXPECT_EQ(Lines.Line("every", "status 0, mode set", true), "pass (every): status 0, mode set");
    // The same outcome as the line before, yet written in full: the last argument says that the
    // pass changed the mode, and changes are not folded together.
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
    // The same message can mean different things. 0x0219 with 0x8000 is a monitor only when the
    // device type is 5, and 0x0016 ends the session only when its WParam is not zero. Rows that
    // expect Quiet guard against passes, or an ending, that nothing called for.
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

TEST(WatchRulesTest, OnlyTheSessionsUserAndAdministratorsMaySignalTheWatcher)
{
    // P keeps inherited entries out of the list. The OW entry matters because an owner otherwise
    // holds the right to rewrite the list; 0x100006 lacks that bit, 0x40000.
    EXPECT_EQ(WatcherSddl("S-1-5-21-1-2-3-1001"),
              "D:P(A;;0x1f0003;;;SY)(A;;0x1f0003;;;BA)(A;;0x100006;;;S-1-5-21-1-2-3-1001)(A;;0x100006;;;OW)");
}

// A panel already in the built-in mode and rotation, so a pass over it should change nothing.
const char *const InTheMode = R"(file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90
possible-mode 1 x=800 y=600 bpp=32 hz=61
)";

// A panel that is not in the wanted mode but can be put into it: a pass over it sets the mode
// once.
const char *const Landscape = LandscapePanel;

class WatchTest : public StandinTest {
protected:
    void SetUp() override
    {
        // Shared by the tests, so events, replies and recorded waits of an earlier test are
        // dropped here.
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

    // Runs the tool with a log in the temporary folder and returns when the watch has ended.
    // Options come after the log, so a test adds only what it is about.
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
        std::ifstream File(Folder + "/watch.log");
        for (std::string Line; std::getline(File, Line);) {
            const std::size_t Heading = Line.find(" watch: ");
            // The marker is 8 characters long, and one more is taken off the end, the character
            // before the newline. With the marker at 20 in a line of 40, the text is the 11
            // characters from 28 to 38. A line without the marker is kept whole, so it shows up in
            // a comparison.
            Result.Log.push_back(Heading == std::string::npos ? Line : Line.substr(Heading + 8, Line.size() - Heading - 9));
        }
        // Adds the changes since the library was last described; Panel has already added those
        // from before.
        Changes += static_cast<long>(CallsTo("ADL_Display_Modes_Set").size());
        return Result;
    }

    // The panel as Library has it from now on, as a driver would leave it;
    // the changes asked so far are counted first.
    std::function<void()> Panel(const char *Library)
    {
        // Captures the pointer and not the text, so the string must outlive the run; the callers
        // pass constants of this file.
        return [this, Library] {
            // Must come before Given, which starts a new record of calls; the other way round,
            // earlier changes would be lost from the total.
            Changes += static_cast<long>(CallsTo("ADL_Display_Modes_Set").size());
            Given(Library);
        };
    }

    void Events(std::vector<WatchEventsStandIn::Given> Given) { WatchEventsState().Events = std::move(Given); }

    std::string Folder;
    long Changes = 0;  // mode changes asked of the library
};

TEST_F(WatchTest, ABurstOfDisplayChangesIsOnePassThatChangesNothingInTheMode)
{
    Given(InTheMode);
    std::vector<WatchEventsStandIn::Given> Burst;
    // With the usual settle of 3 s, the last event at 1000 makes one pass due at 4 s, well before
    // the stop at one minute.
    for (unsigned long long At = 1; At <= 1000; ++At) {
        Burst.push_back({At, WatchEvent::DisplayChanged, nullptr});
    }
    Burst.push_back({kMinute, WatchEvent::StopAsked, nullptr});
    Events(Burst);
    const Watched Run = Watch({"--every", "0"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(CallsTo("attach").size(), 2U);  // the start's pass and the burst's, one load each
    // The second pass ended like the first, so it has no line of its own, and the ending line does
    // not mention it either.
    EXPECT_EQ(Run.Log, (std::vector<std::string>{
                           "watching, settle 3 s, every 0 s, mode 800x600x32@61 rotation 90 (built in)",
                           "pass (start): status 0, already in mode 800x600x32@61 rotation 90: nothing changed; "
                           "wanted mode built in",
                           "ended on watch --stop, status 0"}));
    // Between events it waits for the next one, for ever: no timer runs.
    EXPECT_EQ(WatchEventsState().Waits.back(), kNoWait);
}

TEST_F(WatchTest, APanelKnockedOutOfItsModeIsSetAgainAndItsOwnChangeChangesNothing)
{
    Given(InTheMode);
    // The arrival at 10 s settles at 13 s, and that pass sets the mode. The display change at 14
    // s, within the run's own aftermath, settles at 17 s and finds the panel as wanted, so the
    // total stays at one change.
    Events({{10 * kSecond, WatchEvent::MonitorArrived, Panel(Landscape)},
            {14 * kSecond, WatchEvent::DisplayChanged, nullptr},  // the watcher's own change
            {kMinute, WatchEvent::Closed, nullptr}});
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Run.Log, (std::vector<std::string>{
                           "watching, settle 3 s, every 300 s, mode 800x600x32@61 rotation 90 (built in)",
                           "pass (start): status 0, already in mode 800x600x32@61 rotation 90: nothing changed; "
                           "wanted mode built in",
                           "pass (monitor arrival): status 0, mode set: 800x600x32@61 rotation 90, read back; wanted "
                           "mode built in",
                           "pass (display change): status 0, already in mode 800x600x32@61 rotation 90: nothing "
                           "changed; wanted mode built in",
                           "ended on WM_CLOSE, status 0"}));
}

TEST_F(WatchTest, EveryCatchesAChangeNobodyWasToldOf)
{
    Given(InTheMode);
    // The Quiet event swaps the panel without telling the watcher anything, so no settle time
    // starts. The pass that is due 60 s after the start is the first to see it.
    Events({{20 * kSecond, WatchEvent::Quiet, Panel(Landscape)}, {11 * kMinute, WatchEvent::SessionEnding, nullptr}});
    const Watched Run = Watch({"--every", "60"});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Changes, 1);
    // Stops the test here if the log is too short, since the next check reads its third line.
    ASSERT_GE(Run.Log.size(), 3U);
    EXPECT_EQ(Run.Log[2],
              "pass (every): status 0, mode set: 800x600x32@61 rotation 90, read back; wanted mode built in");
    EXPECT_EQ(Run.Log.back(), "ended on the session's end, status 0");
}

// A driver that puts the panel back every time: five changes go through,
// the sixth within ten minutes stops changes for ten minutes.
TEST_F(WatchTest, TheStormGuardStopsAFightAndResumes)
{
    Given(InTheMode);
    std::vector<WatchEventsStandIn::Given> Fight;
    for (int k = 1; k <= 12; ++k) {
        // Each event also puts the panel back, so each pass finds something to change unless the
        // guard holds it.
        Fight.push_back({k * kMinute, WatchEvent::DisplayChanged, Panel(Landscape)});
    }
    Fight.push_back({25 * kMinute, WatchEvent::DisplayChanged, Panel(Landscape)});
    Fight.push_back({26 * kMinute, WatchEvent::StopAsked, nullptr});
    Events(Fight);
    const Watched Run = Watch({"--every", "0"});
    EXPECT_EQ(Run.Status, 0);
    // Six changes (minutes 1 to 6), none from minute 7 to 16, then 25's.
    EXPECT_EQ(Changes, 7);
    EXPECT_EQ(Run.Out, "more than 5 changes within 10 minutes: no change for the next 10 minutes\nchanges resume\n");
    EXPECT_NE(std::find(Run.Log.begin(), Run.Log.end(),
                        "more than 5 changes within 10 minutes: no change for the next 10 minutes"),
              Run.Log.end());
}

// The log is opened for each line, and a refused one is said once.
TEST_F(WatchTest, ARefusedLogIsSaidOnce)
{
    Given(InTheMode);
    Events({{kMinute, WatchEvent::DisplayChanged, Panel(Landscape)}, {2 * kMinute, WatchEvent::StopAsked, nullptr}});
    std::ostringstream Out;
    std::ostringstream Err;
    // Calls the tool directly because Watch always names a log that can be opened. The folder in
    // this path does not exist, yet the watch goes on and ends with 0.
    EXPECT_EQ(RunModesTool({"watch", "--log", Folder + "/no such folder/watch.log"}, Out, Err), 0);
    const std::string Said = Err.str();
    // The run has several lines to log, so a single line on the error output shows that the
    // warning is not repeated for each.
    EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    EXPECT_NE(Said.find("warning: the log"), std::string::npos) << Said;
}

TEST_F(WatchTest, OutsideTheConsoleSessionItMakesNoPassAndSaysSoOnce)
{
    Given(std::string(Landscape) + "session process=2 console=1\n");
    // The start, the unlocking and the connection are three occasions for a pass. The session is
    // still not the console's at any of them, so the library is not loaded and the reason is given
    // once.
    Events({{kMinute, WatchEvent::Unlocked, nullptr},
            {2 * kMinute, WatchEvent::ConsoleConnected, nullptr},
            {3 * kMinute, WatchEvent::ConsoleClosing, nullptr}});
    const Watched Run = Watch();
    EXPECT_EQ(Run.Status, 0);
    EXPECT_TRUE(CallsTo("attach").empty());
    EXPECT_EQ(Run.Out, "session 2 is not the console's (1): no pass until it is\n");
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
    // These end without queued events, so a row that went on to watch would have nothing to stop
    // it. A watcher that already runs, or none to stop, counts as success; a refused session gives
    // 8 and speaks on the normal output, while real failures give -1 and use the error output.
    const Case Cases[] = {
        {"a second watcher", InTheMode, [] { WatchEventsState().RunningWatcher = 4321; }, {}, 0,
         "a watcher runs in session 1 already: process 4321\n", ""},
        {"no window", InTheMode, [] { WatchEventsState().OpenProblem = "CreateWindowExW failed (Windows error 5)"; },
         {}, -1, "", "kx7modes: cannot watch: CreateWindowExW failed (Windows error 5)\n"},
        {"SYSTEM in session 0", std::string(InTheMode) + "session process=0 console=1 system\n", nullptr, {}, 8,
         "kx7modes: watch runs in the console user's session, started by the task: session 0 is not the console's "
         "(1)\n",
         ""},
        {"stop", InTheMode, [] { WatchEventsState().StopReply = {WatcherStop::Stopped, 4321, ""}; }, {"--stop"}, 0,
         "stopped watcher 4321\n", ""},
        {"stop, none", InTheMode, [] { WatchEventsState().StopReply = {WatcherStop::NoWatcher, 0, ""}; }, {"--stop"}, 0,
         "no watcher runs in session 1\n", ""},
        {"stop, still running", InTheMode,
         [] { WatchEventsState().StopReply = {WatcherStop::StillRunning, 4321, ""}; }, {"--stop"}, -1, "",
         "kx7modes: watcher 4321 was asked to stop and still runs after 10 s\n"},
    };
    for (const Case &Each : Cases) {
        SCOPED_TRACE(Each.Name);
        // Has to come before Arrange, or it would wipe what the row sets up; it also keeps one
        // row's reply from reaching the next.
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

TEST_F(WatchTest, BadCommandLinesChangeNothing)
{
    // Values just outside the range, no number at all, and --stop with anything beside it, in
    // either order, given a value or given twice.
    const std::vector<std::string> Cases[] = {
        {"--settle", "-1"}, {"--settle", "601"}, {"--every", "99999999"}, {"--every", "x"},
        {"--stop", "--match", "X"}, {"--log", "x.log", "--stop"}, {"--stop=1"}, {"--stop", "--stop"},
    };
    // A panel out of its mode, so a pass made by mistake would have something to change.
    Given(Landscape);
    for (const std::vector<std::string> &Options : Cases) {
        SCOPED_TRACE(testing::PrintToString(Options));
        std::vector<std::string> Arguments = {"watch"};
        Arguments.insert(Arguments.end(), Options.begin(), Options.end());
        std::ostringstream Out;
        std::ostringstream Err;
        // Status 2 sets a bad command line apart from a watch that failed with -1.
        EXPECT_EQ(RunModesTool(Arguments, Out, Err), 2);
        EXPECT_EQ(Out.str(), "");
        const std::string Said = Err.str();
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
        EXPECT_TRUE(CallsTo("attach").empty());
    }
}

}  // namespace
