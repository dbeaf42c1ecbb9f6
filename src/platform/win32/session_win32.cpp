#include "platform/session.h"

#include <windows.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <vector>

#include "platform/win32/console_user_win32.h"
#include "rules/console_run.h"
#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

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
    return CreateWellKnownSid(Kind, nullptr, Sid, &Size) && CheckTokenMembership(nullptr, Sid, &Member) && Member;
}

static_assert(kCreateNoWindow == CREATE_NO_WINDOW, "Windows' own value");
static_assert(kCreateUnicodeEnvironment == CREATE_UNICODE_ENVIRONMENT, "Windows' own value");
static_assert(kExtendedStartupInfoPresent == EXTENDED_STARTUPINFO_PRESENT, "Windows' own value");
static_assert(kCreateSuspended == CREATE_SUSPENDED, "Windows' own value");
static_assert(kCreateBreakawayFromJob == CREATE_BREAKAWAY_FROM_JOB, "Windows' own value");
static_assert(kConsoleRunInheritsHandles == TRUE, "Windows' own value");
static_assert(kConsoleRunPipeOpenMode == (PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE),
              "Windows' own values");
static_assert(kConsoleRunPipeMode == (PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS), "Windows' own values");
static_assert(kConsoleRunJobLimits == JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, "Windows' own value");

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
    LPWSTR Buffer = nullptr;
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
    return Text != nullptr && Bytes >= sizeof(wchar_t) && Text[0] != L'\0';
}

// The user environment calls, loaded for the console run alone.
struct UserEnvironment {
    SystemLibrary Library{"userenv.dll"};
    decltype(&CreateEnvironmentBlock) Create =
        Library.Find<decltype(&CreateEnvironmentBlock)>("CreateEnvironmentBlock");
    ReleaseWith<LPVOID, BOOL> Destroy{Library.Find<BOOL(WINAPI *)(LPVOID)>("DestroyEnvironmentBlock")};
};

using EnvironmentBlock = Owned<LPVOID, ReleaseWith<LPVOID, BOOL>>;

using AttributeListInitialize = BOOL(WINAPI *)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
using AttributeUpdate = BOOL(WINAPI *)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);

// Vista's calls, looked up so that the program still starts on XP.
template <typename Call>
Call Kernel32Call(const char *Name)
{
    return LoadedModuleCall<Call>(L"kernel32.dll", Name);
}

// The attribute list that lets the new process inherit Inherited and
// nothing else of this SYSTEM process; empty where Windows cannot make one.
// The list points at Inherited, which must outlive it.
AttributeList OnlyHandle(HANDLE &Inherited)
{
    const AttributeListInitialize Initialize =
        Kernel32Call<AttributeListInitialize>("InitializeProcThreadAttributeList");
    const AttributeUpdate Update = Kernel32Call<AttributeUpdate>("UpdateProcThreadAttribute");
    const DeleteAttributeList Delete = AttributeListRelease();
    SIZE_T Size = 0;
    if (Initialize == nullptr || Update == nullptr || Delete.Delete == nullptr) {
        return AttributeList();
    }
    Initialize(nullptr, 1, 0, &Size);
    HeapMemory Storage(HeapAlloc(GetProcessHeap(), 0, Size));
    if (!Storage || !Initialize(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(Storage.Get()), 1, 0, &Size)) {
        return AttributeList();
    }
    AttributeList List(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(Storage.Disown()), Delete);
    if (!Update(List.Get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &Inherited, sizeof Inherited, nullptr, nullptr)) {
        return AttributeList();
    }
    return List;
}

ConsoleRun Failed(const char *Call)
{
    ConsoleRun Run;
    Run.FailedCall = Call;
    Run.Error = GetLastError();
    return Run;
}

// The console run's output pipe, as rules/console_run.h decides it: a read end
// of this process's own and the write end the run inherits. Its name is
// unique to this run.
bool CreateOutputPipe(OwnedFile &Read, OwnedFile &Write)
{
    static LONG Count = 0;
    const std::wstring Name = L"\\\\.\\pipe\\kx7mode-console-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(InterlockedIncrement(&Count)) + L"-" + std::to_wstring(GetTickCount());
    const LocalMemory<PSECURITY_DESCRIPTOR> Security = DescriptorFromSddl(kConsoleRunPipeSddl);
    SECURITY_ATTRIBUTES Only = {sizeof Only, Security.Get(), FALSE};
    if (!Security) {
        return false;
    }
    Read = OwnedFile(CreateNamedPipeW(Name.c_str(),
                                      kConsoleRunPipeOpenMode,
                                      kConsoleRunPipeMode,
                                      kConsoleRunPipeInstances,
                                      0,
                                      static_cast<DWORD>(kPassedOutputBytes),
                                      0,
                                      &Only));
    if (!Read) {
        return false;
    }
    SECURITY_ATTRIBUTES Inheritable = {sizeof Inheritable, nullptr, TRUE};
    Write = OwnedFile(CreateFileW(Name.c_str(), GENERIC_WRITE, 0, &Inheritable, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(Write);
}

// Milliseconds from now to Deadline (GetTickCount), 0 once it has passed.
DWORD Remaining(DWORD Deadline)
{
    const DWORD Left = Deadline - GetTickCount();
    return static_cast<LONG>(Left) > 0 ? Left : 0;
}

// How long the output may still come once the run has ended: what it wrote
// is in the pipe by then, so a longer wait is only for someone else who
// holds a write end.
constexpr DWORD kOutputAfterEndMilliseconds = 1000;

// Reads the run's output until the pipe ends, or the run has ended and no
// more comes, or Deadline (GetTickCount) passes, keeping at most
// kPassedOutputBytes: no read outlasts the deadline, whoever keeps a write
// end open or floods it.
void ReadUntil(HANDLE Output, HANDLE Child, DWORD Deadline, ConsoleRun &Run)
{
    const OwnedHandle Ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    char Buffer[4096];
    bool Ended = false;
    while (Ready) {
        if (Remaining(Deadline) == 0) {
            Run.TimedOut = true;  // a flood of output keeps every read ready: the bound still holds
            return;
        }
        OVERLAPPED Overlapped = {};
        Overlapped.hEvent = Ready.Get();
        if (!ReadFile(Output, Buffer, sizeof Buffer, nullptr, &Overlapped) && GetLastError() != ERROR_IO_PENDING) {
            return;  // the pipe ended: every write end is closed
        }
        const HANDLE Waited[] = {Ready.Get(), Child};
        const DWORD Left = Ended ? std::min(Remaining(Deadline), kOutputAfterEndMilliseconds) : Remaining(Deadline);
        DWORD Woken = WaitForMultipleObjects(Ended ? 1 : 2, Waited, FALSE, Left);
        if (Woken == WAIT_OBJECT_0 + 1) {
            Ended = true;
            Woken = WaitForSingleObject(Ready.Get(), std::min(Remaining(Deadline), kOutputAfterEndMilliseconds));
        }
        DWORD Read = 0;
        if (Woken != WAIT_OBJECT_0) {
            CancelIo(Output);
            GetOverlappedResult(Output, &Overlapped, &Read, TRUE);  // done with the buffer
            Run.TimedOut = !Ended;
            return;
        }
        if (!GetOverlappedResult(Output, &Overlapped, &Read, FALSE)) {
            return;
        }
        Run.Output.append(
            Buffer, std::min<std::size_t>(Read, kPassedOutputBytes - std::min(kPassedOutputBytes, Run.Output.size())));
        Run.Tail.append(Buffer, Read);
        Run.Tail.erase(0, Run.Tail.size() - std::min(Run.Tail.size(), kKeptTailBytes));
    }
}

// Waits for the run until Milliseconds have passed; at that bound, or when
// its output outlasts it, the job ends it and everything it started.
void Collect(HANDLE Job, HANDLE Child, HANDLE Output, unsigned long Milliseconds, ConsoleRun &Run)
{
    const DWORD Deadline = GetTickCount() + Milliseconds;
    ReadUntil(Output, Child, Deadline, Run);
    if (!Run.TimedOut && WaitForSingleObject(Child, Remaining(Deadline)) != WAIT_OBJECT_0) {
        Run.TimedOut = true;
    }
    if (Run.TimedOut) {
        TerminateJobObject(Job, 1);
        return;
    }
    DWORD Status = 0;
    GetExitCodeProcess(Child, &Status);
    Run.ExitStatus = static_cast<int>(Status);
}

// The console run's job: closing it ends the run and all it started.
bool CreateKillingJob(OwnedHandle &Job)
{
    Job = OwnedHandle(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limits = {};
    Limits.BasicLimitInformation.LimitFlags = kConsoleRunJobLimits;
    return Job && SetInformationJobObject(Job.Get(), JobObjectExtendedLimitInformation, &Limits, sizeof Limits);
}

// Whether this process sits in a job that lets its children break away.
bool MayBreakAway()
{
    BOOL InJob = FALSE;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limits = {};
    return IsProcessInJob(GetCurrentProcess(), nullptr, &InJob) && InJob &&
           QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &Limits, sizeof Limits, nullptr) &&
           (Limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

// The environment block Block with Variable=1 added at its end.
std::vector<wchar_t> WithVariable(const wchar_t *Block, const char *Variable)
{
    const wchar_t *End = Block;
    while (End[0] != L'\0' || End[1] != L'\0') {
        ++End;
    }
    std::vector<wchar_t> Extended(Block, End + 1);
    if (Extended.size() == 1 && Extended[0] == L'\0') {
        Extended.clear();  // an empty block is a lone pair of NULs
    }
    const std::wstring Entry = WideFromText(CP_UTF8, 0, Variable) + L"=1";
    Extended.insert(Extended.end(), Entry.begin(), Entry.end());
    Extended.insert(Extended.end(), {L'\0', L'\0'});
    return Extended;
}

std::wstring SystemDirectory()
{
    wchar_t Folder[MAX_PATH];
    const UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
    return Length == 0 || Length >= MAX_PATH ? std::wstring() : std::wstring(Folder, Length);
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

// Starts the console run, suspended until it is in its job, with its pipe's
// write end as its only handle, the user's environment and the system
// directory as its folder, and collects what it writes.
void StartAndCollect(HANDLE Token, const wchar_t *Environment, const std::vector<std::string> &Arguments,
                     unsigned long Milliseconds, ConsoleRun &Run)
{
    OwnedFile Read;
    OwnedFile Write;
    OwnedHandle Job;
    if (!CreateOutputPipe(Read, Write)) {
        Run = Failed("CreateNamedPipeW");
        return;
    }
    if (!CreateKillingJob(Job)) {
        Run = Failed("CreateJobObjectW");
        return;
    }
    const std::string User = TokenSid(Token, TokenUser);
    const LocalMemory<PSECURITY_DESCRIPTOR> ProcessSecurity =
        DescriptorFromSddl(ConsoleRunSddl(User, kConsoleProcessUserRights));
    const LocalMemory<PSECURITY_DESCRIPTOR> ThreadSecurity =
        DescriptorFromSddl(ConsoleRunSddl(User, kConsoleThreadUserRights));
    if (User.empty() || !ProcessSecurity || !ThreadSecurity) {
        Run = Failed("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return;
    }
    SECURITY_ATTRIBUTES ProcessAttributes = {sizeof ProcessAttributes, ProcessSecurity.Get(), FALSE};
    SECURITY_ATTRIBUTES ThreadAttributes = {sizeof ThreadAttributes, ThreadSecurity.Get(), FALSE};
    HANDLE Inherited = Write.Get();
    const AttributeList Inherit = OnlyHandle(Inherited);
    STARTUPINFOEXW Startup = {};
    Startup.StartupInfo.cb = sizeof Startup;
    Startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    Startup.StartupInfo.hStdOutput = Write.Get();
    Startup.StartupInfo.hStdError = Write.Get();
    wchar_t Desktop[] = L"winsta0\\default";
    Startup.StartupInfo.lpDesktop = Desktop;
    Startup.lpAttributeList = Inherit.Get();
    if (Startup.lpAttributeList == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);  // XP: no list of the handles to pass
        Run = Failed("InitializeProcThreadAttributeList");
        return;
    }
    const std::wstring Image = ModuleFilePath(nullptr);
    std::wstring CommandLine = WideFromText(CP_UTF8, 0, ConsoleCommandLine(Utf8FromWide(Image), Arguments));
    std::vector<wchar_t> Block = WithVariable(Environment, kConsoleRunVariable);
    const std::wstring Folder = SystemDirectory();
    if (Folder.empty()) {
        Run = Failed("GetSystemDirectoryW");
        return;
    }
    const DWORD Flags = ConsoleRunCreationFlags(MayBreakAway());
    PROCESS_INFORMATION Process = {};
    if (!CreateProcessAsUserW(Token,
                              Image.c_str(),
                              &CommandLine[0],
                              &ProcessAttributes,
                              &ThreadAttributes,
                              kConsoleRunInheritsHandles,
                              Flags,
                              Block.data(),
                              Folder.c_str(),
                              &Startup.StartupInfo,
                              &Process)) {
        Run = Failed("CreateProcessAsUserW");
        return;
    }
    const OwnedHandle Child(Process.hProcess);
    const OwnedHandle Thread(Process.hThread);
    if (!AssignProcessToJobObject(Job.Get(), Child.Get())) {
        Run = Failed("AssignProcessToJobObject");  // in a job that neither nests nor lets it break away
        TerminateProcess(Child.Get(), 1);
        return;
    }
    Write.Reset();  // the run's alone now, so that its end ends the reads
    ResumeThread(Thread.Get());
    Run.Started = true;
    Collect(Job.Get(), Child.Get(), Read.Get(), Milliseconds, Run);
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
    EnvironmentBlock Block(nullptr, Environment.Destroy);
    if (Environment.Create == nullptr || Environment.Destroy.Call == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return Failed("CreateEnvironmentBlock");
    }
    if (!Environment.Create(Block.Out(), Token.Get(), ConsoleRunInheritsEnvironment() ? TRUE : FALSE)) {
        return Failed("CreateEnvironmentBlock");
    }
    ConsoleRun Run;
    StartAndCollect(Token.Get(), static_cast<const wchar_t *>(Block.Get()), Arguments, Milliseconds, Run);
    return Run;
}

WindowsVersion CurrentWindowsVersion()
{
    // RtlGetVersion does not bend the answer to a manifest, as
    // GetVersionEx does; ntdll has had it since Windows 2000.
    using RtlVersionGet = LONG(WINAPI *)(OSVERSIONINFOW *);
    const RtlVersionGet Get = LoadedModuleCall<RtlVersionGet>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW Info = {};
    Info.dwOSVersionInfoSize = sizeof Info;
    WindowsVersion Version;
    if (Get != nullptr && Get(&Info) == 0) {
        Version.Major = Info.dwMajorVersion;
        Version.Minor = Info.dwMinorVersion;
        Version.Build = Info.dwBuildNumber;
    }
    return Version;
}
