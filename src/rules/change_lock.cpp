#include "rules/change_lock.h"

LockState WaitOutcome(unsigned long WaitResult)
{
    switch (WaitResult) {
    case kWaitObject0: return LockState::Taken;
    case kWaitAbandoned: return LockState::TakenOver;  // its holder ended holding it: the state is known
    case kWaitTimeout: return LockState::Busy;
    default: return LockState::Refused;
    }
}
