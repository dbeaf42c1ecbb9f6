/*
 * Carries out the task verbs against the local Task Scheduler through COM, with ole32 and oleaut32
 * loaded at run time instead of linked. RegisterTask, RegisteredTaskXml, DeleteTask and
 * StartTaskNow each pass a lambda to AtRootFolder, which checks the loaded calls, enters an
 * apartment, reaches the root folder and only then runs the lambda. A failure at any step comes
 * back as a SchedulerReply that names the call and its HRESULT; an empty FailedCall means success.
 * ProgramFolder stands apart and needs no COM.
 */
#include "platform/task_scheduler.h"

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <utility>

#include "platform/win32/task_scheduler_win32.h"

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

namespace {

// HRESULTs by value: Windows' headers write them with a lowercase suffix.
constexpr HRESULT kSecurityAlreadySet = static_cast<HRESULT>(0x80010119UL);  // RPC_E_TOO_LATE
constexpr HRESULT kNoSuchTask = static_cast<HRESULT>(0x80070002UL);          // ERROR_FILE_NOT_FOUND
constexpr HRESULT kNoSuchCall = static_cast<HRESULT>(0x8007007FUL);          // ERROR_PROC_NOT_FOUND

// COM and its strings, loaded for the task verb alone.
struct ComLibraries {
    // Both libraries must stay declared above the calls: members are initialized in declaration
    // order, and each call below is looked up in one of these.
    SystemLibrary Ole{"ole32.dll"};
    SystemLibrary OleAutomation{"oleaut32.dll"};
    decltype(&CoInitializeEx) Initialize = Ole.Find<decltype(&CoInitializeEx)>("CoInitializeEx");
    ApartmentEnd Uninitialize = ApartmentRelease(Ole);
    decltype(&CoInitializeSecurity) InitializeSecurity =
        Ole.Find<decltype(&CoInitializeSecurity)>("CoInitializeSecurity");
    decltype(&CoCreateInstance) CreateInstance = Ole.Find<decltype(&CoCreateInstance)>("CoCreateInstance");
    decltype(&SysAllocStringLen) AllocateString = OleAutomation.Find<decltype(&SysAllocStringLen)>("SysAllocStringLen");
    ReleaseWith<BSTR, void> FreeString = BstrRelease(OleAutomation);

    // MakeBstr and RootFolder use these pointers without a check of their own, so AtRootFolder
    // asks this first.
    bool Complete() const
    {
        return Initialize != nullptr && Uninitialize != nullptr && InitializeSecurity != nullptr &&
               CreateInstance != nullptr && AllocateString != nullptr && FreeString.Call != nullptr;
    }
};

const ComLibraries &Com()
{
    // Loaded at the first use and kept to the process's end, so a process that never calls Com
    // loads neither library through it.
    static const ComLibraries Calls;
    return Calls;
}

// The length is passed along, so the copy doesn't stop at a null character inside Text. The Bstr
// returned owns the copy and frees it through oleaut32, the library that allocated it.
Bstr MakeBstr(const std::wstring &Text)
{
    return Bstr(Com().AllocateString(Text.data(), static_cast<UINT>(Text.size())), Com().FreeString);
}

// No value, for the optional arguments: all zero is VT_EMPTY, as
// VariantInit makes it.
VARIANT NoValue()
{
    VARIANT None = {};
    return None;
}

SchedulerReply Failed(const char *Call, HRESULT Code)
{
    return SchedulerReply{Call, static_cast<long>(Code)};
}

// The root folder of the local Task Scheduler, as the caller, or the call
// that failed.
struct ReachedFolder {
    // An empty FailedCall here means Root holds the folder; otherwise Root is empty and must not
    // be dereferenced.
    SchedulerReply Reply;
    ComPointer<ITaskFolder> Root;
};

ReachedFolder NotReached(const char *Call, HRESULT Code)
{
    ReachedFolder Reached;
    Reached.Reply = Failed(Call, Code);
    return Reached;
}

ReachedFolder RootFolder()
{
    // The Task Scheduler calls back into its client at impersonation level;
    // too late is no failure, when COM's security is set already.
    const HRESULT Security = Com().InitializeSecurity(nullptr,
                                                      -1,
                                                      nullptr,
                                                      nullptr,
                                                      RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                                      RPC_C_IMP_LEVEL_IMPERSONATE,
                                                      nullptr,
                                                      EOAC_NONE,
                                                      nullptr);
    // COM's security can be set once in a process. A second task call in the same process gets
    // 0x80010119 here and goes on with the settings already in force.
    if (FAILED(Security) && Security != kSecurityAlreadySet) {
        return NotReached("CoInitializeSecurity", Security);
    }
    ComPointer<ITaskService> Service;
    HRESULT Result =
        Com().CreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, Service.OutVoid());
    if (FAILED(Result)) {
        return NotReached("CoCreateInstance(TaskScheduler)", Result);
    }
    const VARIANT None = NoValue();
    Result = Service->Connect(None, None, None, None);
    if (FAILED(Result)) {
        return NotReached("ITaskService::Connect", Result);
    }
    const Bstr RootPath = MakeBstr(L"\\");
    ReachedFolder Reached;
    Result = Service->GetFolder(RootPath.Get(), Reached.Root.Out());
    // The move matters: a plain Reached in this conditional would be copied, not moved, into the
    // result. Service is released on return, while the folder keeps its own reference.
    return FAILED(Result) ? NotReached("ITaskService::GetFolder", Result) : std::move(Reached);
}

// Use's reply on the root folder, in a COM apartment of this call's own.
template <typename Use>
SchedulerReply AtRootFolder(Use UseFolder)
{
    if (!Com().Complete()) {
        return Failed("LoadLibrary(ole32, oleaut32)", kNoSuchCall);
    }
    const HRESULT Initialized = Com().Initialize(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, for a thread already in such an apartment, is no failure and still needs its own
    // uninitialize, which Apartment gives it.
    if (FAILED(Initialized)) {
        return Failed("CoInitializeEx", Initialized);
    }
    // Declared before Reached so that it is destroyed after it: the folder must be released before
    // the apartment ends.
    const ComApartment Apartment(Com().Uninitialize);
    const ReachedFolder Reached = RootFolder();
    return Reached.Reply.FailedCall.empty() ? UseFolder(*Reached.Root.Get()) : Reached.Reply;
}

}  // namespace

std::string ProgramFolder()
{
    const std::wstring Path = ModuleFilePath(nullptr);
    // "C:\Tools\a.exe" gives "C:\Tools", with no trailing backslash. An empty path has no
    // backslash to find, so the whole of it, still empty, is returned.
    const std::wstring Folder = Path.substr(0, Path.find_last_of(L'\\'));
    return Utf8FromWide(Folder);
}

// RegisterTaskInFolder casts its LogonType straight to Windows' enumeration, so the shared
// constant has to hold the same number.
static_assert(kTaskLogonGroup == TASK_LOGON_GROUP, "Windows' own value");

SchedulerReply RegisterTaskInFolder(ITaskFolder &Folder, const std::string &Name, const std::string &Xml, int LogonType)
{
    const Bstr TaskName = MakeBstr(WideFromUtf8(Name));
    const Bstr Definition = MakeBstr(WideFromUtf8(Xml));
    const VARIANT None = NoValue();
    ComPointer<IRegisteredTask> Registered;
    // No user or password: the principal's group from the XML runs it.
    const HRESULT Result = Folder.RegisterTask(TaskName.Get(),
                                               Definition.Get(),
                                               TASK_CREATE_OR_UPDATE,
                                               None,
                                               None,
                                               static_cast<TASK_LOGON_TYPE>(LogonType),
                                               None,
                                               Registered.Out());
    // The HRESULT is kept on success too, since registration has success codes other than S_OK.
    return FAILED(Result) ? Failed("ITaskFolder::RegisterTask", Result) : SchedulerReply{"", static_cast<long>(Result)};
}

SchedulerReply RegisterTask(const std::string &Name, const std::string &Xml, int LogonType)
{
    return AtRootFolder(
        [&Name, &Xml, LogonType](ITaskFolder &Root) { return RegisterTaskInFolder(Root, Name, Xml, LogonType); });
}

SchedulerReply RegisteredTaskXml(const std::string &Name, std::string &Xml, bool &Absent)
{
    // Both results are reset before anything can fail, so a caller never reads values left from an
    // earlier call.
    Xml.clear();
    Absent = false;
    return AtRootFolder([&Name, &Xml, &Absent](ITaskFolder &Root) {
        const Bstr TaskName = MakeBstr(WideFromUtf8(Name));
        ComPointer<IRegisteredTask> Task;
        HRESULT Result = Root.GetTask(TaskName.Get(), Task.Out());
        // A missing task is an answer, not an error: the reply is then a success with Xml empty,
        // and Absent alone tells it from a task that was read.
        Absent = Result == kNoSuchTask;
        if (FAILED(Result)) {
            return Absent ? SchedulerReply{} : Failed("ITaskFolder::GetTask", Result);
        }
        Bstr Text(nullptr, Com().FreeString);
        Result = Task->get_Xml(Text.Out());
        if (FAILED(Result)) {
            return Failed("IRegisteredTask::get_Xml", Result);
        }
        // A null BSTR stands for an empty string, and a std::wstring can't be built from a null
        // pointer.
        Xml = !Text ? std::string() : Utf8FromWide(Text.Get());
        return SchedulerReply{};
    });
}

SchedulerReply DeleteTask(const std::string &Name, bool &Absent)
{
    Absent = false;
    return AtRootFolder([&Name, &Absent](ITaskFolder &Root) {
        const Bstr TaskName = MakeBstr(WideFromUtf8(Name));
        const HRESULT Result = Root.DeleteTask(TaskName.Get(), 0);
        // Deleting a task that isn't there succeeds, so the call can be repeated; Absent tells
        // whether there was one.
        Absent = Result == kNoSuchTask;
        return FAILED(Result) && !Absent ? Failed("ITaskFolder::DeleteTask", Result) : SchedulerReply{};
    });
}

SchedulerReply StartTaskNow(const std::string &Name, int Flags, unsigned long Session)
{
    return AtRootFolder([&Name, Flags, Session](ITaskFolder &Root) {
        const Bstr TaskName = MakeBstr(WideFromUtf8(Name));
        ComPointer<IRegisteredTask> Task;
        HRESULT Result = Root.GetTask(TaskName.Get(), Task.Out());
        // Here a missing task is a failure like the others, as there is nothing to start.
        if (FAILED(Result)) {
            return Failed("ITaskFolder::GetTask", Result);
        }
        // No user: Task Scheduler takes the one logged on in the session.
        const VARIANT None = NoValue();
        ComPointer<IRunningTask> Running;
        // Windows heeds Session only when Flags holds TASK_RUN_USE_SESSION_ID. Running is released
        // on return, which doesn't stop the task.
        Result = Task->RunEx(None, Flags, static_cast<LONG>(Session), nullptr, Running.Out());
        return FAILED(Result) ? Failed("IRegisteredTask::RunEx", Result)
                              : SchedulerReply{"", static_cast<long>(Result)};
    });
}
