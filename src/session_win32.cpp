#include "session.h"

#include <windows.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "wide_text_win32.h"

// The test-only build kx7modes_session_test.exe plays a SYSTEM run in
// session 0 under Wine, where every process is in session 1: it reads its
// session from session-test.txt beside it ("0" or "1") and starts the
// console run with its own token, after writing "1" there for it, and with
// its own environment too, where the stand-in library finds its scenario.
// The shipped programs are built without KX7_SESSION_TEST.

namespace {

// Whether the process's token holds the well-known SID Kind.
bool TokenHas(WELL_KNOWN_SID_TYPE Kind)
{
    BYTE Sid[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof Sid;
    BOOL Member = FALSE;
    return CreateWellKnownSid(Kind, NULL, Sid, &Size) && CheckTokenMembership(NULL, Sid, &Member) && Member;
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote, and before the closing one, doubled.
std::wstring Quoted(const std::wstring &Argument)
{
    std::wstring Text = L"\"";
    std::size_t Backslashes = 0;
    for (const wchar_t Character : Argument) {
        if (Character == L'\\') {
            ++Backslashes;
            continue;
        }
        Text.append(Character == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Text += Character;
    }
    Text.append(2 * Backslashes, L'\\');
    return Text + L"\"";
}

// WTSSessionInfoEx and its WTSINFOEXW record, from Windows 7 on, which
// MinGW's headers lack: the class is 25; the record's Level (1) comes
// first, and level 1's SessionFlags third in the union that follows at
// offset 8 (it holds 64-bit times), after the session id and state.
constexpr int kSessionInfoEx = 25;
constexpr std::size_t kLevelOffset = 0;
constexpr std::size_t kSessionFlagsOffset = 16;
constexpr LONG kSessionStateLock = 0;
constexpr LONG kSessionStateUnlock = 1;

// Whether the console session is locked. Windows 7 and Server 2008 R2 give
// the two flags the other way round.
bool ConsoleLocked(DWORD Console, bool Windows7)
{
    LPWSTR Buffer = NULL;
    DWORD Bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, Console, static_cast<WTS_INFO_CLASS>(kSessionInfoEx),
                                     &Buffer, &Bytes)) {
        return false;  // Windows before 7 cannot tell: taken as unlocked
    }
    DWORD Level = 0;
    LONG Flags = -1;
    if (Bytes >= kSessionFlagsOffset + sizeof Flags) {
        std::memcpy(&Level, reinterpret_cast<const char *>(Buffer) + kLevelOffset, sizeof Level);
        std::memcpy(&Flags, reinterpret_cast<const char *>(Buffer) + kSessionFlagsOffset, sizeof Flags);
    }
    WTSFreeMemory(Buffer);
    return Level == 1 && Flags == (Windows7 ? kSessionStateUnlock : kSessionStateLock);
}

bool ConsoleUserPresent(DWORD Console)
{
    LPWSTR Name = NULL;
    DWORD Bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, Console, WTSUserName, &Name, &Bytes)) {
        return false;
    }
    const bool Present = Name != NULL && Name[0] != L'\0';
    WTSFreeMemory(Name);
    return Present;
}

#if defined(KX7_SESSION_TEST)
std::wstring SessionTestFile()
{
    const std::wstring Image = ModuleFilePath(NULL);
    return Image.substr(0, Image.rfind(L'\\') + 1) + L"session-test.txt";
}

bool PlaysSessionZero()
{
    const HANDLE File = CreateFileW(SessionTestFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, 0, NULL);
    char First = '1';
    DWORD Read = 0;
    if (File != INVALID_HANDLE_VALUE) {
        ReadFile(File, &First, 1, &Read, NULL);
        CloseHandle(File);
    }
    return First == '0';
}

void LeaveSessionZero()
{
    const HANDLE File = CreateFileW(SessionTestFile().c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD Written = 0;
    WriteFile(File, "1", 1, &Written, NULL);
    CloseHandle(File);
}
#endif

#if defined(KX7_SESSION_TEST)
constexpr BOOL kInheritEnvironment = TRUE;
#else
constexpr BOOL kInheritEnvironment = FALSE;  // the user's own, not SYSTEM's
#endif

// The user's token at the console (only SYSTEM may ask for it).
BOOL ConsoleUserToken(DWORD Console, HANDLE *Token)
{
#if defined(KX7_SESSION_TEST)
    static_cast<void>(Console);
    LeaveSessionZero();
    return OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, Token);
#else
    return WTSQueryUserToken(Console, Token);
#endif
}

typedef BOOL(WINAPI *AttributeListInitialize)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
typedef BOOL(WINAPI *AttributeUpdate)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
typedef void(WINAPI *AttributeListDelete)(LPPROC_THREAD_ATTRIBUTE_LIST);

// Vista's calls, looked up so that the program still starts on XP.
template <typename Call>
Call Kernel32Call(const char *Name)
{
    const HMODULE Kernel32 = GetModuleHandleW(L"kernel32.dll");
    return Kernel32 == NULL ? NULL : reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(Kernel32, Name)));
}

// The attribute list that lets the new process inherit Handle and nothing
// else of this SYSTEM process.
class OnlyHandle {
public:
    explicit OnlyHandle(HANDLE Handle)
        : Inherited(Handle), Delete(Kernel32Call<AttributeListDelete>("DeleteProcThreadAttributeList"))
    {
        const AttributeListInitialize Initialize = Kernel32Call<AttributeListInitialize>("InitializeProcThreadAttributeList");
        const AttributeUpdate Update = Kernel32Call<AttributeUpdate>("UpdateProcThreadAttribute");
        SIZE_T Size = 0;
        if (Initialize == NULL || Update == NULL || Delete == NULL) {
            return;
        }
        Initialize(NULL, 1, 0, &Size);
        Storage.resize(Size);
        List = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(Storage.data());
        if (!Initialize(List, 1, 0, &Size)) {
            List = NULL;
            return;
        }
        Ready = Update(List, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &Inherited, sizeof Inherited, NULL, NULL) != FALSE;
    }
    ~OnlyHandle()
    {
        if (List != NULL) {
            Delete(List);
        }
    }
    OnlyHandle(const OnlyHandle &) = delete;
    OnlyHandle &operator=(const OnlyHandle &) = delete;
    OnlyHandle(OnlyHandle &&) = delete;
    OnlyHandle &operator=(OnlyHandle &&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return Ready ? List : NULL; }

private:
    HANDLE Inherited;
    AttributeListDelete Delete;
    std::vector<unsigned char> Storage;
    LPPROC_THREAD_ATTRIBUTE_LIST List = NULL;
    bool Ready = false;
};

ConsoleRun Failed(const char *Call)
{
    ConsoleRun Run;
    Run.FailedCall = Call;
    Run.Error = GetLastError();
    return Run;
}

// Reads the child's output until it ends or Milliseconds pass; at the bound
// it is ended.
void Collect(HANDLE Child, HANDLE Output, unsigned long Milliseconds, ConsoleRun &Run)
{
    constexpr std::size_t kKept = std::size_t{64} * 1024;
    const DWORD Start = GetTickCount();
    char Buffer[4096];
    while (true) {
        DWORD Available = 0;
        DWORD Read = 0;
        if (PeekNamedPipe(Output, NULL, 0, NULL, &Available, NULL) && Available > 0 &&
            ReadFile(Output, Buffer, sizeof Buffer, &Read, NULL)) {
            Run.Output.append(Buffer, std::min<std::size_t>(Read, kKept - std::min(kKept, Run.Output.size())));
            continue;
        }
        if (WaitForSingleObject(Child, 20) == WAIT_OBJECT_0) {
            while (ReadFile(Output, Buffer, sizeof Buffer, &Read, NULL) && Read > 0) {
                Run.Output.append(Buffer, std::min<std::size_t>(Read, kKept - std::min(kKept, Run.Output.size())));
            }
            break;
        }
        if (GetTickCount() - Start >= Milliseconds) {
            TerminateProcess(Child, 1);
            WaitForSingleObject(Child, INFINITE);
            Run.TimedOut = true;
            break;
        }
    }
    DWORD Status = 0;
    GetExitCodeProcess(Child, &Status);
    Run.ExitStatus = static_cast<int>(Status);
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
    const WindowsVersion Version = CurrentWindowsVersion();
    Info.ConsoleUser = ConsoleUserPresent(Info.ConsoleSession);
    Info.ConsoleLocked = ConsoleLocked(Info.ConsoleSession, Version.Major == 6 && Version.Minor == 1);
#if defined(KX7_SESSION_TEST)
    if (PlaysSessionZero()) {
        Info.ProcessSession = 0;
        Info.System = true;
        Info.ConsoleUser = true;
        Info.ConsoleLocked = false;
    }
#endif
    return Info;
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

ConsoleRun RunInConsoleSession(const std::vector<std::string> &Arguments, unsigned long Milliseconds)
{
    const DWORD Console = WTSGetActiveConsoleSessionId();
    HANDLE Token = NULL;
    if (!ConsoleUserToken(Console, &Token)) {
        return Failed("WTSQueryUserToken");
    }
    LPVOID Environment = NULL;
    if (!CreateEnvironmentBlock(&Environment, Token, kInheritEnvironment)) {
        ConsoleRun Run = Failed("CreateEnvironmentBlock");
        CloseHandle(Token);
        return Run;
    }
    SECURITY_ATTRIBUTES Inheritable = {sizeof Inheritable, NULL, TRUE};
    HANDLE Read = NULL;
    HANDLE Write = NULL;
    ConsoleRun Run;
    if (!CreatePipe(&Read, &Write, &Inheritable, 0) || !SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0)) {
        Run = Failed("CreatePipe");
    } else {
        const OnlyHandle Inherit(Write);
        STARTUPINFOEXW Startup = {};
        Startup.StartupInfo.cb = sizeof Startup;
        Startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        Startup.StartupInfo.hStdOutput = Write;
        Startup.StartupInfo.hStdError = Write;
        wchar_t Desktop[] = L"winsta0\\default";
        Startup.StartupInfo.lpDesktop = Desktop;
        Startup.lpAttributeList = Inherit.Get();
        const std::wstring Image = ModuleFilePath(NULL);
        std::wstring CommandLine = Quoted(Image);
        for (const std::string &Argument : Arguments) {
            CommandLine += L" " + Quoted(WideFromText(CP_UTF8, 0, Argument));
        }
        PROCESS_INFORMATION Process = {};
        if (Startup.lpAttributeList == NULL) {
            SetLastError(ERROR_NOT_SUPPORTED);  // XP: no list of the handles to pass
            Run = Failed("InitializeProcThreadAttributeList");
        } else if (!CreateProcessAsUserW(Token, Image.c_str(), &CommandLine[0], NULL, NULL, TRUE,
                                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                         Environment, NULL, &Startup.StartupInfo, &Process)) {
            Run = Failed("CreateProcessAsUserW");
        } else {
            CloseHandle(Write);
            Write = NULL;
            Run.Started = true;
            Collect(Process.hProcess, Read, Milliseconds, Run);
            CloseHandle(Process.hThread);
            CloseHandle(Process.hProcess);
        }
    }
    if (Write != NULL) {
        CloseHandle(Write);
    }
    if (Read != NULL) {
        CloseHandle(Read);
    }
    DestroyEnvironmentBlock(Environment);
    CloseHandle(Token);
    return Run;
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
