/*
 * Plays the world around a watcher: named objects, running processes, sessions and a list of timed
 * events, all in one state object that is refilled when a new scenario is set. A watcher first
 * makes its claim and stop event, then calls Listen, which fixes the moment from which event times
 * count, and then Next again and again. Each Next moves the test clock by the wait or up to the
 * next event, and journals the result. The names a watcher made are kept in its Listener, whose
 * end removes them from the shared objects.
 */
#include "platform_standins/watch_events.h"

#include <algorithm>

#include "platform/clock.h"
#include "vendor_standin/standin.h"

namespace {

WatchEventsStandIn::Object::Kind KindOf(const std::string &Word)
{
    // Any word but these three gives Unopenable; the scenario's word refused comes out that way.
    return Word == "mapping" ? WatchEventsStandIn::Object::Mapping
           : Word == "event" ? WatchEventsStandIn::Object::Event
           : Word == "mutex" ? WatchEventsStandIn::Object::Mutex
                             : WatchEventsStandIn::Object::Unopenable;
}

// The name of a watcher's object as this session sees it.
std::string NameIn(const std::string &Name, unsigned long Session)
{
    // An object of the session this process runs in has its plain name; one of another session is
    // reached by the longer name that WatcherNameIn builds.
    return Session == standin::Current().Session.Where.ProcessSession ? Name : WatcherNameIn(Name, Session);
}

// What the scenario's watch statements give, in the stand-in's own terms.
WatchEventsStandIn FromScenario(const standin::WatchScene &Given)
{
    WatchEventsStandIn StandIn;
    for (const standin::WatchScene::Event &Event : Given.Events) {
        std::function<void()> Knock;
        if (Event.Knocks) {
            Knock = [Event] { standin::ReplaceCurrentMode(Event.KnockedDisplay, Event.KnockedMode); };
        }
        StandIn.Events.push_back({Event.At, Event.What, Knock});
    }
    for (const standin::WatchScene::Object &Object : Given.Objects) {
        StandIn.Objects[Object.Name] = {KindOf(Object.Kind), Object.OwnerSid, Object.Record};
    }
    for (const standin::WatchScene::Watcher &Each : Given.Watchers) {
        const std::string Owner = Each.Record.User;
        // A watcher leaves two objects, as a real one would: the claim, a mapping with its record,
        // and the stop event, which has an owner but an empty record.
        StandIn.Objects[NameIn(WatcherClaimName(Each.Claim), Each.Session)] = {
            WatchEventsStandIn::Object::Mapping, Owner, Each.Record};
        StandIn.Objects[NameIn(WatcherStopName(Each.Claim), Each.Session)] = {
            WatchEventsStandIn::Object::Event, Owner, {}};
        // A watcher that is gone keeps its objects but is not among the running processes, so a
        // claim can be found whose WatcherRuns is false.
        if (!Each.Gone) {
            StandIn.Running.push_back(Each.Record);
        }
        // Session 1 is what WatcherRunsIn assumes for a process without an entry, so only other
        // sessions are stored.
        if (Each.Session != 1) {
            StandIn.SessionOf[Each.Record.Process] = Each.Session;
        }
        SessionWatcher LoggedOn;
        LoggedOn.Session = Each.Session;
        LoggedOn.LoggedOn = Each.LoggedOn;
        StandIn.LoggedOn.push_back(LoggedOn);
    }
    StandIn.StopEnds = Given.StopEnds;
    return StandIn;
}

}  // namespace

// The scenario's watch statements, once per scenario, when it has any;
// else the state the unit tests set.
WatchEventsStandIn &WatchEventsState()
{
    static WatchEventsStandIn StandIn;
    static int Seeded = -1;
    const standin::WatchScene &Given = standin::Current().Watch;
    // Refilled once for each scenario: a second filling would drop the objects made and the waits
    // recorded since the first.
    if (Given.Declared && Seeded != standin::Resets()) {
        Seeded = standin::Resets();
        StandIn = FromScenario(Given);
    }
    return StandIn;
}

// What this watcher holds: its objects go with it.
struct WatchEvents::Listener {
    // The clock's reading at Listen; the times of the events are counted from it.
    unsigned long long Opened = 0;
    // The index of the next event to give. It belongs to the watcher, so a new one starts again at
    // the first event.
    std::size_t Played = 0;
    // Empty until Make has made the object, and empty again after DropClaim.
    std::string Claim;
    std::string Stop;

    Listener() = default;
    KX7_PINNED(Listener);
    ~Listener()
    {
        // Only names this watcher made are held here, so an object that was already there when it
        // tried stays. Erasing a name that is not in the map does nothing.
        WatchEventsState().Objects.erase(Claim);
        WatchEventsState().Objects.erase(Stop);
    }
};

WatchEvents::WatchEvents() : Own(std::make_unique<Listener>()) {}
WatchEvents::~WatchEvents() = default;

namespace {

// Tells what a caller asking for one kind of object learns of the one that is there. The owner and
// the record are given just when the kind fits; an unopenable object is refused before its kind is
// looked at.
NamedObject Seen(const WatchEventsStandIn::Object &Object, WatchEventsStandIn::Object::Kind Asked)
{
    NamedObject Found;
    if (Object.What == WatchEventsStandIn::Object::Unopenable) {
        Found.What = NamedObject::Refused;
        Found.Error = 5;  // ERROR_ACCESS_DENIED
        return Found;
    }
    Found.What = Object.What == Asked ? NamedObject::Found : NamedObject::OtherKind;
    if (Found.What == NamedObject::Found) {
        Found.OwnerSid = Object.OwnerSid;
        Found.Record = Object.Record;
    }
    return Found;
}

// Makes Name of Kind for the watcher, or says what is there.
NamedObject Make(std::string &Held, const std::string &Name, const std::string &Sddl,
                 WatchEventsStandIn::Object::Kind Kind)
{
    WatchEventsStandIn &StandIn = WatchEventsState();
    const auto There = StandIn.Objects.find(Name);
    // An existing object is described and left alone, and Held is not set, so the watcher will not
    // remove what it did not make.
    if (There != StandIn.Objects.end()) {
        return Seen(There->second, Kind);
    }
    WatchEventsStandIn::Object &Made = StandIn.Objects[Name];
    Made.What = Kind;
    Made.OwnerSid = StandIn.UserSids.back();
    // A claim starts with this process's own id and start time, which WriteRecord later keeps.
    Made.Record = Kind == WatchEventsStandIn::Object::Mapping ? StandIn.Self : WatcherRecord();
    StandIn.Made.emplace_back(Name, Sddl);
    Held = Name;
    NamedObject Object;
    Object.What = NamedObject::Made;
    return Object;
}

// A process id alone is not enough, since Windows gives the ids of ended processes to new ones;
// the start time tells the two apart.
bool Same(const WatcherRecord &Left, const WatcherRecord &Right)
{
    return Left.Process == Right.Process && Left.Started == Right.Started;
}

}  // namespace

NamedObject LookAtClaim(const std::string &Name)
{
    const WatchEventsStandIn &StandIn = WatchEventsState();
    const auto There = StandIn.Objects.find(Name);
    return There == StandIn.Objects.end() ? NamedObject() : Seen(There->second, WatchEventsStandIn::Object::Mapping);
}

NamedObject MakeClaim(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    return Make(Own.Claim, Name, Sddl, WatchEventsStandIn::Object::Mapping);
}

void WriteRecord(WatchEvents::Listener &Own, const WatcherRecord &Record)
{
    // The claim must have been made and not dropped: at() throws when the name is not among the
    // objects.
    WatcherRecord &Held = WatchEventsState().Objects.at(Own.Claim).Record;
    // Copied before the assignment below, which overwrites the whole record through the reference.
    // The process id and start time then go back in, so a caller's record cannot change whose
    // claim it is.
    const WatcherRecord Process = Held;
    Held = Record;
    Held.Process = Process.Process;
    Held.Started = Process.Started;
}

bool WatcherRunsIn(const WatcherRecord &Record, unsigned long Session)
{
    const WatchEventsStandIn &StandIn = WatchEventsState();
    const auto Where = StandIn.SessionOf.find(Record.Process);
    // The process must run and be in that session; one without an entry in SessionOf is in session
    // 1.
    return WatcherRuns(Record) && (Where == StandIn.SessionOf.end() ? 1UL : Where->second) == Session;
}

std::vector<SessionWatcher> LoggedOnSessions()
{
    return WatchEventsState().LoggedOn;
}

void DropClaim(WatchEvents::Listener &Own)
{
    WatchEventsState().Objects.erase(Own.Claim);
    // Cleared so that the Listener's end does not erase an object another watcher has since made
    // under this name.
    Own.Claim.clear();
}

NamedObject MakeStopEvent(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    return Make(Own.Stop, Name, Sddl, WatchEventsStandIn::Object::Event);
}

bool Listen(WatchEvents::Listener &Own, std::string &Problem)
{
    // An empty problem is success. The start time is set in both cases.
    Problem = WatchEventsState().ListenProblem;
    Own.Opened = MonotonicMilliseconds();
    return Problem.empty();
}

bool WatcherRuns(const WatcherRecord &Record)
{
    const WatchEventsStandIn &StandIn = WatchEventsState();
    return Same(Record, StandIn.Self) ||
           std::any_of(StandIn.Running.begin(), StandIn.Running.end(), [&Record](const WatcherRecord &Each) {
               return Same(Each, Record);
           });
}

bool AskToStop(const std::string &Name, std::string &Problem)
{
    standin::JournalNote("watch asks " + Name);
    WatchEventsStandIn &StandIn = WatchEventsState();
    const auto There = StandIn.Objects.find(Name);
    // An object of another kind under the name fails just as a missing one does, and nothing is
    // recorded as asked.
    if (There == StandIn.Objects.end() || There->second.What != WatchEventsStandIn::Object::Event) {
        Problem = "OpenEventW failed (Windows error 2)";
        return false;
    }
    StandIn.Asked.push_back(Name);
    return true;
}

bool WatcherEnds(const WatcherRecord &Record, unsigned long Milliseconds)
{
    static_cast<void>(Record);
    // A watcher that stays uses up the whole wait on the test clock before the answer is false;
    // one that ends takes no time.
    if (!WatchEventsState().StopEnds) {
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
    }
    return WatchEventsState().StopEnds;
}

std::vector<std::string> WatcherUserSids()
{
    return WatchEventsState().UserSids;
}

namespace {

// The next given event, when it comes within the wait; the clock moves on
// to it, or by the whole wait. With no event left and no end to the wait,
// the console closes, so that a test never waits for ever.
WatchEvent Play(WatchEvents::Listener &Own, unsigned long long Milliseconds)
{
    WatchEventsStandIn &StandIn = WatchEventsState();
    // Recorded before anything is decided, so waits that end quietly or close the console are
    // listed too.
    StandIn.Waits.push_back(Milliseconds);
    const unsigned long long Now = MonotonicMilliseconds();
    if (Own.Played == StandIn.Events.size()) {
        if (Milliseconds == kNoWait) {
            return WatchEvent::ConsoleClosing;
        }
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return WatchEvent::Quiet;
    }
    const WatchEventsStandIn::Given &Next = StandIn.Events[Own.Played];
    const unsigned long long At = Own.Opened + Next.AtMilliseconds;
    // With listening begun at 1000 and an event at 500, the event is due at 1500. At 1200 a wait
    // of 200 ends quietly at 1400, while a wait of 300 reaches it. An endless wait is tested
    // first, as kNoWait marks a case and is no length to add.
    if (Milliseconds != kNoWait && At > Now + Milliseconds) {
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return WatchEvent::Quiet;
    }
    // An event already due is given at once. The comparison also keeps the unsigned subtraction
    // from wrapping round.
    PauseMilliseconds(static_cast<unsigned int>(At > Now ? At - Now : 0));
    ++Own.Played;
    // The panel is knocked after the clock has moved and before the event is returned, so a
    // watcher that reads the mode on this event finds the changed one.
    if (Next.Before) {
        Next.Before();
    }
    return Next.Event;
}

std::string EventWord(WatchEvent Event)
{
    // Searches the scenario language's own table backwards, so the journal uses the words a
    // watch-event line is written with.
    for (const auto &Word : standin::WatchEventWords()) {
        if (Word.second == Event) {
            return Word.first;
        }
    }
    return "unknown";
}

}  // namespace

// The journal shows each wait the watcher asked for, what ended it, and
// when, in milliseconds after it started listening.
WatchEvent WatchEvents::Next(unsigned long long Milliseconds)
{
    // Played before the note is built, because the note gives the time at which the wait ended.
    const WatchEvent Event = Play(*Own, Milliseconds);
    standin::JournalNote("watch waits " +
                         (Milliseconds == kNoWait ? std::string("for ever") : std::to_string(Milliseconds) + " ms") +
                         ": " + EventWord(Event) + " at " + std::to_string(MonotonicMilliseconds() - Own->Opened));
    return Event;
}
