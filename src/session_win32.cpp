#include "session.h"

#include <windows.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <vector>

#include "console_user_win32.h"
#include "modes_session.h"
#include "owned_win32.h"
#include "wide_text_win32.h"

// Whose token and environment the console run gets, and any other word on
// where this run is, come from console_user_win32.h, whose test-only body
// lets a build under Wine play a SYSTEM run in session 0.

namespace {

// Whether the process's token holds the well-known SID Kind.
bool TokenHas(WELL_KNOWN_SID_TYPE Kind)
{
    BYTE Sid[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof Sid;
    BOOL Member = FALSE;
    return CreateWellKnownSid(Kind, NULL, Sid, &Size) && CheckTokenMembership(NULL, Sid, &Member) && Member;
}

static_assert(kCreateNoWindow == CREATE_NO_WINDOW, "Windows' own value");
static_assert(kCreateUnicodeEnvironment == CREATE_UNICODE_ENVIRONMENT, "Windows' own value");
static_assert(kExtendedStartupInfoPresent == EXTENDED_STARTUPINFO_PRESENT, "Windows' own value");

// WTSSessionInfoEx, from Windows 7 on, which MinGW's headers lack.
constexpr int kSessionInfoEx = 25;

// The Remote Desktop Services calls, loaded on the first run that is not
// in the console session, which alone needs them.
struct TerminalServices {
    SystemLibrary Library{"wtsapi32.dll"};
    decltype(&WTSQuerySessionInformationW) QuerySessionInformation =
        Library.Find<decltype(&WTSQuerySessionInformationW)>("WTSQuerySessionInformationW");
    ReleaseWith<PVOID, void> FreeMemory{Library.Find<void(WINAPI *)(PVOID)>("WTSFreeMemory")};
};

const TerminalServices &Wts()
{
    static const TerminalServices Calls;
    return Calls;
}

using WtsMemory = Owned<PVOID, ReleaseWith<PVOID, void>>;

// What WTSQuerySessionInformationW tells of session Session as Kind, owned
// with its size; empty when it cannot tell.
WtsMemory SessionInformation(DWORD Session, WTS_INFO_CLASS Kind, DWORD &Bytes)
{
    const TerminalServices &Calls = Wts();
    LPWSTR Buffer = NULL;
    Bytes = 0;
    if (Calls.QuerySessionInformation == nullptr || Calls.FreeMemory.Call == nullptr ||
        !Calls.QuerySessionInformation(WTS_CURRENT_SERVER_HANDLE, Session, Kind, &Buffer, &Bytes)) {
        return WtsMemory();
    }
    return WtsMemory(Buffer, Calls.FreeMemory);
}

// Whether the console session is locked; Windows before 7 cannot tell, and
// it is taken as unlocked there.
bool ConsoleLocked(DWORD Console, const WindowsVersion &Windows)
{
    DWORD Bytes = 0;
    const WtsMemory Record = SessionInformation(Console, static_cast<WTS_INFO_CLASS>(kSessionInfoEx), Bytes);
    return SessionRecordLocked(static_cast<const unsigned char *>(Record.Get()), Bytes, Windows);
}

bool ConsoleUserPresent(DWORD Console)
{
    DWORD Bytes = 0;
    const WtsMemory Name = SessionInformation(Console, WTSUserName, Bytes);
    const auto *Text = static_cast<const wchar_t *>(Name.Get());
    return Text != NULL && Bytes >= sizeof(wchar_t) && Text[0] != L'\0';
}

// The user environment calls, loaded for the console run alone.
struct UserEnvironment {
    SystemLibrary Library{"userenv.dll"};
    decltype(&CreateEnvironmentBlock) Create = Library.Find<decltype(&CreateEnvironmentBlock)>("CreateEnvironmentBlock");
    ReleaseWith<LPVOID, BOOL> Destroy{Library.Find<BOOL(WINAPI *)(LPVOID)>("DestroyEnvironmentBlock")};
};

using EnvironmentBlock = Owned<LPVOID, ReleaseWith<LPVOID, BOOL>>;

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
    constexpr std::size_t kKept = kPassedOutputBytes;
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
    // Who is at the console matters only to a run elsewhere, which may
    // start itself there; a run at the console loads no DLL to ask.
    if (Info.ProcessSession != Info.ConsoleSession) {
        Info.ConsoleUser = ConsoleUserPresent(Info.ConsoleSession);
        Info.ConsoleLocked = ConsoleLocked(Info.ConsoleSession, CurrentWindowsVersion());
    }
    AdjustSession(Info);
    return Info;
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

namespace {

// Starts the console run with its pipe's write end as its only handle and
// collects what it writes.
void StartAndCollect(HANDLE Token, LPVOID Environment, const std::vector<std::string> &Arguments,
                     unsigned long Milliseconds, ConsoleRun &Run)
{
    SECURITY_ATTRIBUTES Inheritable = {sizeof Inheritable, NULL, TRUE};
    OwnedHandle Read;
    OwnedHandle Write;
    if (!CreatePipe(Read.Out(), Write.Out(), &Inheritable, 0) ||
        !SetHandleInformation(Read.Get(), HANDLE_FLAG_INHERIT, 0)) {
        Run = Failed("CreatePipe");
        return;
    }
    const OnlyHandle Inherit(Write.Get());
    STARTUPINFOEXW Startup = {};
    Startup.StartupInfo.cb = sizeof Startup;
    Startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    Startup.StartupInfo.hStdOutput = Write.Get();
    Startup.StartupInfo.hStdError = Write.Get();
    wchar_t Desktop[] = L"winsta0\\default";
    Startup.StartupInfo.lpDesktop = Desktop;
    Startup.lpAttributeList = Inherit.Get();
    const std::wstring Image = ModuleFilePath(NULL);
    const std::string Utf8Image = TextFromWide(CP_UTF8, 0, Image.data(), static_cast<int>(Image.size()));
    std::wstring CommandLine = WideFromText(CP_UTF8, 0, ConsoleCommandLine(Utf8Image, Arguments));
    PROCESS_INFORMATION Process = {};
    if (Startup.lpAttributeList == NULL) {
        SetLastError(ERROR_NOT_SUPPORTED);  // XP: no list of the handles to pass
        Run = Failed("InitializeProcThreadAttributeList");
        return;
    }
    if (!CreateProcessAsUserW(Token, Image.c_str(), &CommandLine[0], NULL, NULL, kConsoleRunInheritsHandles ? TRUE : FALSE,
                              kConsoleRunCreationFlags, Environment, NULL, &Startup.StartupInfo, &Process)) {
        Run = Failed("CreateProcessAsUserW");
        return;
    }
    const OwnedHandle Child(Process.hProcess);
    const OwnedHandle Thread(Process.hThread);
    Write.Reset();  // the child's alone now, so that its end ends the reads
    Run.Started = true;
    Collect(Child.Get(), Read.Get(), Milliseconds, Run);
}

}  // namespace

ConsoleRun RunInConsoleSession(const std::vector<std::string> &Arguments, unsigned long Milliseconds)
{
    const DWORD Console = WTSGetActiveConsoleSessionId();
    OwnedHandle Token;
    if (!ConsoleUserToken(Console, Token)) {
        return Failed("WTSQueryUserToken");
    }
    static const UserEnvironment Environment;
    EnvironmentBlock Block(NULL, Environment.Destroy);
    if (Environment.Create == nullptr || Environment.Destroy.Call == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return Failed("CreateEnvironmentBlock");
    }
    if (!Environment.Create(Block.Out(), Token.Get(), ConsoleRunInheritsEnvironment() ? TRUE : FALSE)) {
        return Failed("CreateEnvironmentBlock");
    }
    ConsoleRun Run;
    StartAndCollect(Token.Get(), Block.Get(), Arguments, Milliseconds, Run);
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
