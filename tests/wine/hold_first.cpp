// hold_first event|mutex|foreign-mutex|abandoned|FILE PROGRAM ARGUMENTS...:
// what a standard user could do first: makes the change lock's name an
// event, or a mutex that it holds, with the security Windows gives an
// object made without any (its creator's token owns it and may do anything
// with it; Wine would give it none), or such a mutex owned by another
// user's SID, or a mutex that a thread of its own took and ended holding;
// or keeps FILE open for reading without letting it be deleted or renamed;
// then runs the program, waits for it and ends with its exit status. A
// test's tool, for the runs that must not be blocked or fooled by it.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>

#include "rest_of_command_line.h"

namespace {

// Another standard user of the kiosk, not the one who runs the test.
const wchar_t *const kForeignOwner = L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)";

// Takes the mutex and ends holding it.
DWORD WINAPI TakeAndEnd(LPVOID Mutex)
{
    return WaitForSingleObject(static_cast<HANDLE>(Mutex), INFINITE);
}

// Mutex, taken by a thread that ended holding it: abandoned.
bool Abandon(HANDLE Mutex)
{
    const HANDLE Thread = CreateThread(nullptr, 0, TakeAndEnd, Mutex, 0, nullptr);
    if (Thread == nullptr) {
        return false;
    }
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
    return true;
}

// What this process's token makes the owner of what it creates, as SDDL.
std::wstring OwnSecurity()
{
    HANDLE Token = nullptr;
    unsigned char Record[512];
    DWORD Size = 0;
    LPWSTR Sid = nullptr;
    std::wstring Sddl = L"D:(A;;GA;;;WD)";
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token) &&
        GetTokenInformation(Token, TokenOwner, Record, sizeof Record, &Size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER *>(Record)->Owner, &Sid)) {
        Sddl = L"O:" + std::wstring(Sid) + Sddl;
        LocalFree(Sid);
    }
    if (Token != nullptr) {
        CloseHandle(Token);
    }
    return Sddl;
}

}  // namespace

int main()
{
    const std::wstring Rest = RestOfCommandLine();
    const std::size_t Blank = Rest.find(L' ');
    const std::wstring Kind = Rest.substr(0, Blank);
    std::wstring Program = Blank == std::wstring::npos ? std::wstring() : Rest.substr(Blank + 1);
    const wchar_t *const Name = L"Local\\kx7mode";
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(
        Kind == L"foreign-mutex" ? kForeignOwner : OwnSecurity().c_str(), SDDL_REVISION_1, &Descriptor, nullptr);
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor, FALSE};
    const HANDLE Squat =
        Kind == L"event"                               ? CreateEventW(&Attributes, TRUE, FALSE, Name)
        : Kind == L"mutex" || Kind == L"foreign-mutex" ? CreateMutexW(&Attributes, TRUE, Name)
        : Kind == L"abandoned"
            ? CreateMutexW(&Attributes, FALSE, Name)
            : CreateFileW(
                  Kind.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (Squat == nullptr || Squat == INVALID_HANDLE_VALUE || Program.empty() ||
        (Kind == L"abandoned" && !Abandon(Squat))) {
        std::printf("cannot squat: error %lu\n", GetLastError());
        return 2;
    }
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Run = {};
    if (!CreateProcessW(nullptr, &Program[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Run)) {
        std::printf("cannot start: error %lu\n", GetLastError());
        return 2;
    }
    DWORD Status = 0;
    WaitForSingleObject(Run.hProcess, INFINITE);
    GetExitCodeProcess(Run.hProcess, &Status);
    CloseHandle(Run.hProcess);
    CloseHandle(Run.hThread);
    CloseHandle(Squat);
    return static_cast<int>(Status);
}
