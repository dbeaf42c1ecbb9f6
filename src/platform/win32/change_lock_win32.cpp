#include "rules/change_lock.h"

#include <windows.h>

#include <vector>

#include "rules/object_security.h"
#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

struct ChangeLock::Held {
    OwnedHandle Mutex;
    HeldMutex Holding;  // let go before the handle is closed
};

static_assert(kWaitObject0 == WAIT_OBJECT_0 && kWaitAbandoned == WAIT_ABANDONED && kWaitTimeout == WAIT_TIMEOUT,
              "Windows' own values");

namespace {

const std::wstring &MutexName()
{
    static const std::wstring Name = WideFromText(CP_UTF8, 0, kChangeLockName);
    return Name;
}

HANDLE OpenLock()
{
    return OpenMutexW(kChangeLockAccess, FALSE, MutexName().c_str());
}

HANDLE CreateLock()
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(kChangeLockSddl);
    if (!Descriptor) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    return CreateMutexW(&Attributes, FALSE, MutexName().c_str());
}

// Opened if it exists, else created; opened again when another run created
// it in between. A name held by another kind of object fails either way
// with ERROR_INVALID_HANDLE.
HANDLE OpenOrCreateLock()
{
    HANDLE Mutex = OpenLock();
    if (Mutex == nullptr && GetLastError() == ERROR_FILE_NOT_FOUND) {
        Mutex = CreateLock();
        if (Mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
            Mutex = OpenLock();
        }
    }
    return Mutex;
}

}  // namespace

ChangeLock::ChangeLock() : Hold(new Held) {}

ChangeLock::~ChangeLock() = default;

LockState ChangeLock::Take(unsigned long Milliseconds)
{
    Hold->Mutex = OwnedHandle(OpenOrCreateLock());
    if (!Hold->Mutex) {
        LastError = GetLastError();
        return LastError == ERROR_INVALID_HANDLE ? LockState::Squatted : LockState::Refused;
    }
    const std::string Read = OwnerSidOf(Hold->Mutex.Get(), SE_KERNEL_OBJECT);
    OwnerSid = Read.empty() ? "unknown" : Read;
    // The lock is in the console user's own namespace: theirs is trusted
    // too, asked of the token only when the owner is not SYSTEM's or the
    // administrators'.
    const bool UserOwned = !OwnedBySystemAdministratorsOr(Read, {});
    if (UserOwned && !OwnedBySystemAdministratorsOr(Read, RunningUserSids())) {
        return LockState::Squatted;
    }
    OwnedByUser = UserOwned;
    const DWORD Waited = WaitForSingleObject(Hold->Mutex.Get(), Milliseconds);
    if (Waited == WAIT_OBJECT_0 || Waited == WAIT_ABANDONED) {
        Hold->Holding = HeldMutex(Hold->Mutex.Get());
    }
    const LockState State = WaitOutcome(Waited);
    if (State == LockState::Refused) {
        LastError = GetLastError();
    }
    return State;
}
