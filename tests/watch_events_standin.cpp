#include "watch_events_standin.h"

#include "clock.h"

WatchEventsStandIn &WatchEventsState()
{
    static WatchEventsStandIn StandIn;
    return StandIn;
}

struct WatchEvents::Listener {
    unsigned long long Opened = 0;
    std::size_t Played = 0;
};

WatchEvents::WatchEvents() = default;
WatchEvents::~WatchEvents() = default;

bool WatchEvents::Open(unsigned long &Other, std::string &Problem)
{
    const WatchEventsStandIn &StandIn = WatchEventsState();
    Other = StandIn.RunningWatcher;
    Problem = StandIn.OpenProblem;
    if (Other != 0 || !Problem.empty()) {
        return false;
    }
    Own = std::make_unique<Listener>();
    Own->Opened = MonotonicMilliseconds();
    return true;
}

// The next given event, when it comes within the wait; the clock moves on
// to it, or by the whole wait. With no event left and no end to the wait,
// the console closes, so that a test never waits for ever.
WatchEvent WatchEvents::Next(unsigned long long Milliseconds)
{
    WatchEventsStandIn &StandIn = WatchEventsState();
    StandIn.Waits.push_back(Milliseconds);
    const unsigned long long Now = MonotonicMilliseconds();
    if (Own->Played == StandIn.Events.size()) {
        if (Milliseconds == kNoWait) {
            return WatchEvent::ConsoleClosing;
        }
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return WatchEvent::Quiet;
    }
    const WatchEventsStandIn::Given &Next = StandIn.Events[Own->Played];
    const unsigned long long At = Own->Opened + Next.AtMilliseconds;
    if (Milliseconds != kNoWait && At > Now + Milliseconds) {
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return WatchEvent::Quiet;
    }
    PauseMilliseconds(static_cast<unsigned int>(At > Now ? At - Now : 0));
    ++Own->Played;
    if (Next.Before) {
        Next.Before();
    }
    return Next.Event;
}

WatcherStop StopWatcher(unsigned long Milliseconds)
{
    static_cast<void>(Milliseconds);
    return WatchEventsState().StopReply;
}
