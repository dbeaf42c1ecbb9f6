/*
 * Turns window messages into watch events, builds the names and access strings of a watcher's
 * claim and stop event, and keeps the state that decides when a pass is due, when changes pause
 * and what a pass logs. Time comes in from the caller as milliseconds and must not run backwards,
 * as the differences are unsigned. An event given to PassSchedule::Noted makes Due answer once it
 * has settled, and stays pending until Passed clears it.
 */
#include "rules/watch_rules.h"

#include <algorithm>

const char *WatchEventName(WatchEvent Event)
{
    switch (Event) {
    case WatchEvent::Quiet: return "quiet";
    case WatchEvent::DisplayChanged: return "display change";
    case WatchEvent::DevicesChanged: return "device change";
    case WatchEvent::MonitorArrived: return "monitor arrival";
    case WatchEvent::Resumed: return "resume";
    case WatchEvent::Unlocked: return "unlock";
    case WatchEvent::ConsoleConnected: return "console connect";
    case WatchEvent::StopAsked: return "watch --stop";
    case WatchEvent::Closed: return "WM_CLOSE";
    case WatchEvent::SessionEnding: return "the session's end";
    case WatchEvent::ConsoleClosing: return "the console's Ctrl+C or close";
    }
    return "unknown";
}

WatchEvent WindowMessageEvent(unsigned int Message, unsigned long long WParam, unsigned long DeviceType)
{
    // WParam has a meaning only within its message: 0x0007 is kDevNodesChanged for one and
    // kResumeSuspend for another, so each value is compared inside its own case.
    switch (Message) {
    case kWmDisplayChange: return WatchEvent::DisplayChanged;
    case kWmDeviceChange:
        return WParam == kDevNodesChanged                                   ? WatchEvent::DevicesChanged
               : WParam == kDeviceArrival && DeviceType == kDeviceInterface ? WatchEvent::MonitorArrived
                                                                            : WatchEvent::Quiet;
    case kWmPowerBroadcast:
        return WParam == kResumeAutomatic || WParam == kResumeSuspend ? WatchEvent::Resumed : WatchEvent::Quiet;
    case kWmSessionChange:
        return WParam == kSessionUnlock    ? WatchEvent::Unlocked
               : WParam == kConsoleConnect ? WatchEvent::ConsoleConnected
                                           : WatchEvent::Quiet;
    case kWmClose: return WatchEvent::Closed;
    // A zero WParam says that the session is not ending after all, so the watcher goes on.
    case kWmEndSession: return WParam != 0 ? WatchEvent::SessionEnding : WatchEvent::Quiet;
    default: return WatchEvent::Quiet;
    }
}

std::string WatcherClaimName(int Claim)
{
    return "Local\\kx7mode-watch" + (Claim == 0 ? std::string() : "-" + std::to_string(Claim + 1));
}

std::string WatcherStopName(int Claim)
{
    return WatcherClaimName(Claim) + "-stop";
}

// D:P keeps inherited entries out, and the OW entry takes the place of the rights an owner has by
// default. UserSid goes in as it is, so it must be a SID in string form.
std::string WatcherClaimSddl(const std::string &UserSid)
{
    // 0xF001F: SECTION_ALL_ACCESS; 0x20005: READ_CONTROL, SECTION_MAP_READ
    // and SECTION_QUERY, no SECTION_MAP_WRITE.
    return "D:P(A;;0xf001f;;;SY)(A;;0xf001f;;;BA)(A;;0x20005;;;" + UserSid + ")(A;;0x20005;;;OW)";
}

std::string WatcherStopSddl(const std::string &UserSid)
{
    // 0x1F0003: EVENT_ALL_ACCESS; 0x2: EVENT_MODIFY_STATE alone.
    return "D:P(A;;0x1f0003;;;SY)(A;;0x1f0003;;;BA)(A;;0x2;;;" + UserSid + ")(A;;0x2;;;OW)";
}

bool EndsWatcher(WatchEvent Event)
{
    return Event == WatchEvent::StopAsked || Event == WatchEvent::Closed || Event == WatchEvent::SessionEnding ||
           Event == WatchEvent::ConsoleClosing;
}

PassSchedule::PassSchedule(unsigned long long SettleMilliseconds, unsigned long long EveryMilliseconds,
                           unsigned long long Now)
    : Settle(SettleMilliseconds), Every(EveryMilliseconds), LastPass(Now)
{
}

void PassSchedule::Noted(WatchEvent Event, unsigned long long Now)
{
    // Storing Quiet would wipe out a pending event, and an event that ends the watcher is no cause
    // for a pass.
    if (Event == WatchEvent::Quiet || EndsWatcher(Event)) {
        return;
    }
    // The newest event replaces the one before and restarts the settling. With Settle 2000, events
    // at 1000 and 2500 make one pass, due at 4500 and named after the second.
    Pending = Event;
    LastEvent = Now;
}

const char *PassSchedule::Due(unsigned long long Now) const
{
    if (Pending != WatchEvent::Quiet && Now - LastEvent >= Settle) {
        return WatchEventName(Pending);
    }
    if (Pending == WatchEvent::Quiet && Every > 0 && Now - std::max(LastPass, LastEvent) >= Every) {
        return "every";
    }
    return nullptr;
}

// Keeps to the same two cases as Due, so a wait of 0 means that Due has an answer. With Every
// 60000, the last pass at 1000 and no later event, a call at 31000 gives 30000.
unsigned long long PassSchedule::Wait(unsigned long long Now) const
{
    if (Pending != WatchEvent::Quiet) {
        return LastEvent + Settle > Now ? LastEvent + Settle - Now : 0;
    }
    if (Every == 0) {
        return kNoWait;
    }
    const unsigned long long Next = std::max(LastPass, LastEvent) + Every;
    return Next > Now ? Next - Now : 0;
}

void PassSchedule::Passed(unsigned long long Now)
{
    Pending = WatchEvent::Quiet;
    LastPass = Now;
}

bool ChangeStorm::Changed(unsigned long long Now)
{
    Changes.push_back(Now);
    // The change just added has age 0, so the loop stops there at the latest and front() never
    // meets an empty deque.
    while (Now - Changes.front() >= kStormMilliseconds) {
        Changes.pop_front();
    }
    // Changes at minutes 0, 1, 2, 3, 4 and 5 are six within the span, so the last one returns true
    // and stops changes until minute 15.
    if (Changes.size() <= static_cast<std::size_t>(kStormChanges)) {
        return false;
    }
    Changes.clear();
    StoppedUntil = Now + kStormMilliseconds;
    Stopped = true;
    return true;
}

bool ChangeStorm::Resumes(unsigned long long Now)
{
    if (!Stopped || Now < StoppedUntil) {
        return false;
    }
    // Clearing the flag makes the answer true only once for a storm. MayChange reads StoppedUntil
    // alone and does not depend on this call.
    Stopped = false;
    return true;
}

std::string PassLines::Line(const std::string &Cause, const std::string &Outcome, bool Changed)
{
    if (Outcome == Last && !Changed) {
        ++Repeats;
        return std::string();
    }
    // Takes the count and resets it. Of three equal passes without a change the first is logged,
    // and a differing fourth gets "(2 more passes ended as the last) " in front.
    std::string Line = Counted();
    Line += "pass (" + Cause + "): " + Outcome;
    Last = Outcome;
    return Line;
}

std::string PassLines::Counted()
{
    std::string Front = Repeats > 0 ? "(" + std::to_string(Repeats) + " more passes ended as the last) " : "";
    Repeats = 0;
    return Front;
}
