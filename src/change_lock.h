// The machine-wide lock that lets one run of apply at a time change the
// display: the mutex Global\kx7mode. change_lock_win32.cpp is the Windows
// mutex; the native test build links a lock that the stand-in's scenario
// holds free, busy, abandoned or refused.
#pragma once

#include <string>

enum class LockState {
    Taken,      // this run holds it
    TakenOver,  // this run holds it; the run that held it ended without letting go
    Busy,       // another run held it all the time this run waited
    Refused,    // it could not be opened or created
};

class ChangeLock {
public:
    ChangeLock() = default;
    ~ChangeLock();
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;
    ChangeLock(ChangeLock &&) = delete;
    ChangeLock &operator=(ChangeLock &&) = delete;

    // Waits up to Milliseconds for the lock.
    LockState Take(unsigned long Milliseconds);

    // Windows' error when the lock was refused.
    unsigned long Error() const { return LastError; }

private:
    [[maybe_unused]] void *Handle = nullptr;  // the mutex, while it is open (the stand-in has none)
    bool Held = false;
    unsigned long LastError = 0;
};

// The lock's name, for the lines that mention it.
constexpr const char kChangeLockName[] = "Global\\kx7mode";
