#include "change_lock.h"

#include <windows.h>

#include <sddl.h>

namespace {

const wchar_t *const kMutexName = L"Global\\kx7mode";

// SYSTEM and administrators may do anything with it; every signed-in user
// may wait for it and let it go, which is all a run needs, and no more.
const wchar_t *const kMutexSecurity = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100001;;;AU)";

HANDLE OpenLock()
{
    return OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kMutexName);
}

HANDLE CreateLock()
{
    PSECURITY_DESCRIPTOR Descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexSecurity, SDDL_REVISION_1, &Descriptor, NULL)) {
        return NULL;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor, FALSE};
    const HANDLE Mutex = CreateMutexW(&Attributes, FALSE, kMutexName);
    const DWORD Error = GetLastError();
    LocalFree(Descriptor);
    SetLastError(Error);
    return Mutex;
}

// Opened if it exists, else created; opened again when another run created
// it in between, as creating asks for more than a user may have.
HANDLE OpenOrCreateLock()
{
    HANDLE Mutex = OpenLock();
    if (Mutex == NULL && GetLastError() == ERROR_FILE_NOT_FOUND) {
        Mutex = CreateLock();
        if (Mutex == NULL && GetLastError() == ERROR_ACCESS_DENIED) {
            Mutex = OpenLock();
        }
    }
    return Mutex;
}

}  // namespace

ChangeLock::~ChangeLock()
{
    if (Held) {
        ReleaseMutex(static_cast<HANDLE>(Handle));
    }
    if (Handle != nullptr) {
        CloseHandle(static_cast<HANDLE>(Handle));
    }
}

LockState ChangeLock::Take(unsigned long Milliseconds)
{
    const HANDLE Mutex = OpenOrCreateLock();
    if (Mutex == NULL) {
        LastError = GetLastError();
        return LockState::Refused;
    }
    Handle = Mutex;
    switch (WaitForSingleObject(Mutex, Milliseconds)) {
    case WAIT_OBJECT_0: Held = true; return LockState::Taken;
    case WAIT_ABANDONED: Held = true; return LockState::TakenOver;
    case WAIT_TIMEOUT: return LockState::Busy;
    default: LastError = GetLastError(); return LockState::Refused;
    }
}
