/*
 * Turns plain facts about the change lock into decisions: whether its owner is accepted, and what
 * a wait's result means.
 */
#include "change_lock.h"

#include <algorithm>

bool TrustedLockOwner(const std::string &OwnerSid, const std::vector<std::string> &RunningUserSids)
{
    // SYSTEM and the Administrators group pass whatever the list holds; an empty owner never
    // matches, even if the list has an empty entry.
    return OwnerSid == "S-1-5-18" || OwnerSid == "S-1-5-32-544" ||
           (!OwnerSid.empty() && std::find(RunningUserSids.begin(), RunningUserSids.end(), OwnerSid) != RunningUserSids.end());
}

LockState WaitOutcome(unsigned long WaitResult)
{
    switch (WaitResult) {
    case kWaitObject0: return LockState::Taken;
    case kWaitAbandoned: return LockState::TakenOver;  // its holder ended holding it: the state is known
    case kWaitTimeout: return LockState::Busy;
    default: return LockState::Refused;
    }
}
