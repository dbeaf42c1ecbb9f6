// The change lock of the native programs: the stand-in's scenario says how
// it answers (lock free, busy, abandoned, squatted or refused), and the journal shows
// it taken and let go when the scenario names it; a busy lock is SYSTEM's,
// busy-user one the console user's own. A busy lock is waited for
// on the clock seam, so that the wait takes no real time.
#include "rules/change_lock.h"

#include "platform/clock.h"
#include "vendor_standin/standin.h"

struct ChangeLock::Held {
    bool Holding = false;
};

ChangeLock::ChangeLock() : Hold(new Held) {}

ChangeLock::~ChangeLock()
{
    if (Hold->Holding && !standin::Current().Lock.empty()) {
        standin::JournalNote("lock let go");
    }
}

LockState ChangeLock::Take(unsigned long Milliseconds)
{
    const std::string &Lock = standin::Current().Lock;
    if (!Lock.empty()) {
        standin::JournalNote("lock " + Lock + " wait=" + std::to_string(Milliseconds));
    }
    if (Lock == "busy" || Lock == "busy-user") {
        OwnerSid = Lock == "busy" ? "S-1-5-18" : "S-1-5-21-1-2-3-1000";  // SYSTEM, or the user at the console
        OwnedByUser = Lock == "busy-user";
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return LockState::Busy;
    }
    if (Lock == "refused") {
        LastError = 5;  // ERROR_ACCESS_DENIED
        return LockState::Refused;
    }
    if (Lock == "squatted") {
        OwnerSid = "S-1-5-21-1-2-3-1001";  // a standard user of the kiosk
        return LockState::Squatted;
    }
    Hold->Holding = true;
    return Lock == "abandoned" ? LockState::TakenOver : LockState::Taken;
}
