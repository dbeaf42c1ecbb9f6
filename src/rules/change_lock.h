// The lock that lets one run of apply at a time change the display: the
// mutex Local\kx7mode in the console session's own namespace (every run
// that takes it runs there: a run at the console, or the run that a SYSTEM
// run starts there). change_lock_win32.cpp is the Windows mutex; the native
// test build links a lock that the stand-in's scenario holds free, busy,
// abandoned, squatted or refused.
#pragma once

#include <memory>
#include <string>

#include "platform/pinned.h"

enum class LockState {
    Taken,      // this run holds it
    TakenOver,  // this run holds it; the run that held it ended without letting go
    Busy,       // another run held it all the time this run waited
    Squatted,   // the name is another kind of object, or its owner is not trusted: not waited for
    Refused,    // it could not be opened or created
};

class ChangeLock {
public:
    ChangeLock();
    ~ChangeLock();
    KX7_PINNED(ChangeLock);

    // Waits up to Milliseconds for the lock.
    LockState Take(unsigned long Milliseconds);

    // Windows' error when the lock was refused.
    unsigned long Error() const { return LastError; }

    // When squatted or busy: the mutex's owner's SID; empty for an object
    // of another kind.
    const std::string &Owner() const { return OwnerSid; }

    // When busy: whether the mutex is the console user's own (owned by the
    // running user, who runs there), not SYSTEM's or the administrators'.
    bool UsersOwn() const { return OwnedByUser; }

private:
    struct Held;  // the platform's: the mutex and whether this run holds it
    std::unique_ptr<Held> Hold;
    unsigned long LastError = 0;
    std::string OwnerSid;
    bool OwnedByUser = false;
};

// The lock's name, for the lines that mention it.
constexpr const char kChangeLockName[] = "Local\\kx7mode";

// What a run asks of the mutex: to wait for it and let it go
// (SYNCHRONIZE | MUTEX_MODIFY_STATE), and to read its owner (READ_CONTROL).
constexpr unsigned long kChangeLockAccess = 0x00100000UL | 0x00000001UL | 0x00020000UL;

// The mutex's security: SYSTEM and administrators may do anything with it;
// every signed-in user, its creator included (OWNER RIGHTS, so that owning
// it gives back no WRITE_DAC or READ_CONTROL beyond this), only what a run
// asks.
constexpr const char kChangeLockSddl[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120001;;;AU)(A;;0x120001;;;OW)";

// What a wait for the mutex ended with (WaitForSingleObject's result).
constexpr unsigned long kWaitObject0 = 0x00000000UL;
constexpr unsigned long kWaitAbandoned = 0x00000080UL;
constexpr unsigned long kWaitTimeout = 0x00000102UL;
LockState WaitOutcome(unsigned long WaitResult);
