#include "session.h"

#include <windows.h>

namespace {

// Whether the process's token holds the well-known SID Kind.
bool TokenHas(WELL_KNOWN_SID_TYPE Kind)
{
    BYTE Sid[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof Sid;
    BOOL Member = FALSE;
    return CreateWellKnownSid(Kind, NULL, Sid, &Size) && CheckTokenMembership(NULL, Sid, &Member) && Member;
}

}  // namespace

SessionInfo CurrentSession()
{
    SessionInfo Info;
    DWORD Session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &Session)) {
        Info.ProcessSession = Session;
    }
    Info.ConsoleSession = WTSGetActiveConsoleSessionId();
    Info.System = TokenHas(WinLocalSystemSid);
    Info.Administrator = TokenHas(WinBuiltinAdministratorsSid);
    return Info;
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

WindowsVersion CurrentWindowsVersion()
{
    // RtlGetVersion does not bend the answer to a manifest, as
    // GetVersionEx does; ntdll has had it since Windows 2000.
    typedef LONG(WINAPI * RtlVersionGet)(OSVERSIONINFOW *);
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    const RtlVersionGet Get =
        Ntdll == NULL ? NULL
                      : reinterpret_cast<RtlVersionGet>(reinterpret_cast<void (*)()>(GetProcAddress(Ntdll, "RtlGetVersion")));
    OSVERSIONINFOW Info = {};
    Info.dwOSVersionInfoSize = sizeof Info;
    WindowsVersion Version;
    if (Get != NULL && Get(&Info) == 0) {
        Version.Major = Info.dwMajorVersion;
        Version.Minor = Info.dwMinorVersion;
        Version.Build = Info.dwBuildNumber;
    }
    return Version;
}
