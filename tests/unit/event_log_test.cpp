// The Event Log: which runs write which event, with which strings, and the
// guide's table of them against the program's own IDs and types.
#include "rules/event_log.h"
#include "platform_standins/event_log.h"
#include "kx7modes/dispatcher.h"
#include "unit/vendor_fixture.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Holds what the table tests compare: of an event's strings only the first, its line, is kept.
// Tests that need the other four read standin_events::Written() themselves.
struct Written {
    EventId Id;
    EventType Type;
    std::string Line;
};

class EventLogTest : public StandinTest {
protected:
    void SetUp() override { standin_events::Clear(); }

    // The events a run of Arguments over Library wrote; its status in Status.
    std::vector<Written> Run(const std::string &Library, const std::vector<std::string> &Arguments, int &Status)
    {
        Given(Library);
        // Cleared again after Given and just before the tool runs: one test calls Run many times,
        // and SetUp alone would leave the events of earlier cases in the list.
        standin_events::Clear();
        std::ostringstream Out;
        std::ostringstream Err;
        Status = RunModesTool(Arguments, Out, Err);
        std::vector<Written> Events;
        for (const LoggedEvent &Event : standin_events::Written()) {
            // A fatal ASSERT cannot be used in a function that returns a value. This check lets
            // the loop go on, which is why the next line looks for an empty list before it takes
            // the first string.
            EXPECT_EQ(Event.Strings.size(), 5U);
            Events.push_back({Event.Id, Event.Type, Event.Strings.empty() ? std::string() : Event.Strings[0]});
        }
        return Events;
    }
};

// EXPECT_EQ on two vectors needs this. They are equal only with the same number of events in the
// same order.
bool operator==(const Written &Left, const Written &Right)
{
    return Left.Id == Right.Id && Left.Type == Right.Type && Left.Line == Right.Line;
}

// GoogleTest finds this by its name and argument type and uses it in failure messages, where it
// would otherwise print raw bytes.
void PrintTo(const Written &Event, std::ostream *Out)
{
    *Out << static_cast<unsigned long>(Event.Id) << "/" << static_cast<unsigned>(Event.Type) << " " << Event.Line;
}

// This panel starts in 1024x768x32@60 rotation 0, as the "not shown" case tells, so a plain apply
// has a change to make.
const std::string Panel = LandscapePanel;
// The current mode is already the built-in wanted one, 800x600x32@61 rotation 90, so apply changes
// nothing unless it is forced.
const std::string InMode =
    "file atiadlxx.dll\ndisplay logical=1 type=2 maker=Kiosk name=KX7_DISP\n"
    "current-mode 1 x=800 y=600 bpp=32 hz=61 orient=90\npossible-mode 1 x=800 y=600 bpp=32 hz=61\n";
// A display is connected, but its name does not hold KX7_DISP: the search fails on the name, not
// for want of a display.
const std::string NoPanel = "file atiadlxx.dll\ndisplay logical=1 type=2 name=OTHER\n";

// A change made, one that failed or was refused, and no panel are each one
// event; what changed nothing (in the mode, a dry run, a check) is none.
TEST_F(EventLogTest, ApplyAndCheckWriteTheEventOfTheirEnding)
{
    const std::string Mode = "800x600x32@61 rotation 90";
    const std::string kBuiltIn = " (through the display library); wanted mode built in";
    const std::string kNoWay = "; wanted mode built in";  // no way was taken
    const struct {
        const char *Name;
        std::string Library;
        std::vector<std::string> Arguments;
        int Status;
        // An empty list demands that the run write nothing. Status is checked apart from it, since
        // a status other than 0 need not bring an event: "check, not in mode" ends with 1 and
        // writes none.
        std::vector<Written> Events;
    } Cases[] = {
        {"sets",
         Panel,
         {"apply"},
         0,
         {{EventId::ModeSet, EventType::Information, "status 0, mode set: " + Mode + ", read back" + kBuiltIn}}},
        {"forced",
         InMode,
         {"apply", "--force"},
         0,
         {{EventId::ModeSet, EventType::Information, "status 0, mode set: " + Mode + ", read back" + kBuiltIn}}},
        {"already", InMode, {"apply"}, 0, {}},
        {"dry run", Panel, {"apply", "--dry-run"}, 0, {}},
        {"refused",
         Panel + "set-reply 1 result=-1",
         {"apply"},
         5,
         {{EventId::ChangeFailed, EventType::Error, "status 5, the library refused the change (code -1)" + kBuiltIn}}},
        {"not shown",
         Panel + "set-reply 1 never-shown",
         {"apply"},
         6,
         {{EventId::ChangeFailed,
           EventType::Error,
           "status 6, the library accepted the change (code 0), but display 1 is in 1024x768x32@60 rotation 0" +
               kBuiltIn}}},
        {"not offered",
         "file atiadlxx.dll\ndisplay logical=1 type=2 name=KX7_DISP\n"
         "current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0\n",
         {"apply"},
         4,
         {{EventId::ChangeFailed, EventType::Error, "status 4, display 1 does not offer " + Mode + kBuiltIn}}},
        {"no library",
         "",
         {"apply", "--via", "vendor"},
         7,
         {{EventId::ChangeFailed,
           EventType::Error,
           "status 7, the display library cannot be loaded: C:\\windows\\system32\\atiadlxx.dll (Windows error 126: "
           "Module "
           "not found.), C:\\windows\\system32\\atiadlxy.dll (Windows error 126: Module not found.)" +
               kNoWay}}},
        {"no panel",
         NoPanel,
         {"apply"},
         3,
         {{EventId::NoPanel,
           EventType::Warning,
           "status 3, no connected display's name holds 'KX7_DISP' through the display library or through Windows" +
               kNoWay}}},
        {"check, no panel",
         NoPanel,
         {"check"},
         3,
         {{EventId::NoPanel,
           EventType::Warning,
           "status 3, no connected display's name holds 'KX7_DISP' through the display library or through Windows" +
               kNoWay}}},
        {"check, not in mode", Panel, {"check"}, 1, {}},
        {"dry run, no panel",
         NoPanel,
         {"apply", "--dry-run"},
         3,
         {{EventId::NoPanel,
           EventType::Warning,
           "status 3, no connected display's name holds 'KX7_DISP' through the display library or through Windows" +
               kNoWay}}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        int Status = 0;
        // This must stay ahead of the status check, because Run fills Status.
        EXPECT_EQ(Run(Case.Library, Case.Arguments, Status), Case.Events);
        EXPECT_EQ(Status, Case.Status);
    }
}

TEST_F(EventLogTest, AnEventNamesTheUserSessionWayAndMode)
{
    int Status = 0;
    // The panel is already in 1024x768x32@60 rotation 0, so --force is what makes this a change
    // and thus an event. The mode is given without a depth, and the event shows it with 32.
    Run(Panel + "possible-mode 1 x=1024 y=768 bpp=32 hz=60\nsession process=2 console=2 admin\n",
        {"apply", "--mode", "1024x768@60", "--rotation", "0", "--force"},
        Status);
    // Fatal, so that the next line never takes the first element of an empty list.
    ASSERT_EQ(standin_events::Written().size(), 1U);
    EXPECT_EQ(standin_events::Written()[0].Strings,
              (std::vector<std::string>{"status 0, mode set: 1024x768x32@60 rotation 0, read back (through the display "
                                        "library); wanted match built in, mode "
                                        "from the command line, rotation from the command line",
                                        "S-1-5-21-1-2-3-500",
                                        "2",
                                        "apply",
                                        "1024x768x32@60 rotation 0"}));
}

// Each log refused is one event, as its warning is one line.
TEST_F(EventLogTest, ARefusedLogIsAnEvent)
{
    int Status = 0;
    // A check of a panel in its wanted mode writes no event of its own, so the one found can only
    // come from the refused log. The status stays 0 all the same.
    const std::vector<Written> Events = Run(InMode, {"check", "--log", "/no such folder/run.log"}, Status);
    EXPECT_EQ(Status, 0);
    ASSERT_EQ(Events.size(), 1U);
    EXPECT_EQ(Events[0].Id, EventId::LogRefused);
    EXPECT_EQ(Events[0].Type, EventType::Warning);
    // Only the start is compared; the reason after the colon is left open and printed on failure.
    EXPECT_EQ(Events[0].Line.rfind("the log /no such folder/run.log is refused: ", 0), 0U) << Events[0].Line;
    EXPECT_EQ(standin_events::Written()[0].Strings[3], "check");
}

// The guide's table and the message file hold each event the program
// writes, with its type, and no other.
TEST(EventTableTest, TheGuideAndTheMessagesListEachEventWithItsType)
{
    // Kept by hand, as C++ cannot list an enum's values. A new ID belongs here as well as in the
    // guide and the message file, or the sets below differ.
    const EventId Ids[] = {EventId::ModeSet,
                           EventId::ChangeFailed,
                           EventId::NoPanel,
                           EventId::ChangesHeld,
                           EventId::ChangesResume,
                           EventId::WatcherStarted,
                           EventId::WatcherEnded,
                           EventId::CannotWatch,
                           EventId::LogRefused};
    // Indexed by the type's number, the values Windows uses: 1 error, 2 warning, 4 information. A
    // type above 4 would need a longer array.
    const char *const TypeNames[] = {"", "Error", "Warning", "", "Information"};
    std::set<std::string> Program;
    std::set<unsigned long> ProgramIds;
    for (const EventId Id : Ids) {
        Program.insert(std::to_string(static_cast<unsigned long>(Id)) + " " +
                       TypeNames[static_cast<unsigned>(TypeOfEvent(Id))]);
        ProgramIds.insert(static_cast<unsigned long>(Id));
    }
    // If the guide cannot be opened, the loop reads nothing, Listed stays empty and the comparison
    // fails.
    std::ifstream Guide(KX7_SOURCE_DIR "/docs/admin-guide.md");
    std::set<std::string> Listed;
    // The whole line must match, so headings and rows of other tables are passed over. A row
    // starting "| 7 | Error |" would become "7 Error", the form built for Program above.
    const std::regex Row(R"(^\| (\d+) \| (Information|Warning|Error) \|.*)");
    for (std::string Line; std::getline(Guide, Line);) {
        std::smatch Found;
        if (std::regex_match(Line, Found, Row)) {
            Listed.insert(Found[1].str() + " " + Found[2].str());
        }
    }
    // Sets ignore order and repeats: rows may stand in any order, and a row listed twice goes
    // unnoticed.
    EXPECT_EQ(Listed, Program);
    std::ifstream Messages(KX7_SOURCE_DIR "/src/platform/win32/event_messages.mc");
    std::set<unsigned long> MessageIds;
    for (std::string Line; std::getline(Messages, Line);) {
        if (Line.rfind("MessageId=", 0) == 0) {
            // "MessageId=" is 10 characters long, so the number starts at index 10. With no digits
            // there, stoul throws and the test fails.
            MessageIds.insert(std::stoul(Line.substr(10)));
        }
    }
    // Only the IDs are compared here; the types are checked against the guide alone.
    EXPECT_EQ(MessageIds, ProgramIds);
}

}  // namespace
