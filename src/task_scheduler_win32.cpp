#include "task_scheduler.h"

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include "wide_text_win32.h"

namespace {

// HRESULTs by value: Windows' headers write them with a lowercase suffix.
constexpr HRESULT kSecurityAlreadySet = static_cast<HRESULT>(0x80010119UL);  // RPC_E_TOO_LATE
constexpr HRESULT kNoSuchTask = static_cast<HRESULT>(0x80070002UL);          // ERROR_FILE_NOT_FOUND

// A COM interface pointer, released in one place.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (Pointer != nullptr) {
            Pointer->Release();
        }
    }
    ComPointer(const ComPointer &) = delete;
    ComPointer &operator=(const ComPointer &) = delete;
    ComPointer(ComPointer &&) = delete;
    ComPointer &operator=(ComPointer &&) = delete;

    Interface *operator->() const { return Pointer; }
    Interface *Get() const { return Pointer; }
    Interface **Out() { return &Pointer; }
    void **OutVoid() { return reinterpret_cast<void **>(&Pointer); }

private:
    Interface *Pointer = nullptr;
};

// A BSTR, freed in one place.
class Bstr {
public:
    explicit Bstr(const std::wstring &Text) : Text(SysAllocStringLen(Text.data(), static_cast<UINT>(Text.size()))) {}
    ~Bstr() { SysFreeString(Text); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    Bstr(Bstr &&) = delete;
    Bstr &operator=(Bstr &&) = delete;

    BSTR Get() const { return Text; }

private:
    BSTR Text;
};

// COM for this thread, for as long as it lives.
class ComApartment {
public:
    ComApartment() : Result(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(Result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    ComApartment(ComApartment &&) = delete;
    ComApartment &operator=(ComApartment &&) = delete;

    HRESULT Result;
};

std::wstring Wide(const std::string &Text)
{
    return WideFromText(CP_UTF8, MB_ERR_INVALID_CHARS, Text);
}

SchedulerReply Failed(const char *Call, HRESULT Code)
{
    return SchedulerReply{Call, static_cast<long>(Code)};
}

// The root folder of the local Task Scheduler, as the caller.
SchedulerReply RootFolder(ComPointer<ITaskFolder> &Root)
{
    // The Task Scheduler calls back into its client at impersonation level;
    // too late is no failure, when COM's security is set already.
    const HRESULT Security = CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE, NULL);
    if (FAILED(Security) && Security != kSecurityAlreadySet) {
        return Failed("CoInitializeSecurity", Security);
    }
    ComPointer<ITaskService> Service;
    HRESULT Result =
        CoCreateInstance(CLSID_TaskScheduler, NULL, CLSCTX_INPROC_SERVER, IID_ITaskService, Service.OutVoid());
    if (FAILED(Result)) {
        return Failed("CoCreateInstance(TaskScheduler)", Result);
    }
    VARIANT None;
    VariantInit(&None);
    Result = Service->Connect(None, None, None, None);
    if (FAILED(Result)) {
        return Failed("ITaskService::Connect", Result);
    }
    const Bstr RootPath(L"\\");
    Result = Service->GetFolder(RootPath.Get(), Root.Out());
    return FAILED(Result) ? Failed("ITaskService::GetFolder", Result) : SchedulerReply{};
}

// Use's reply on the root folder, in a COM apartment of this call's own.
template <typename Use>
SchedulerReply AtRootFolder(Use UseFolder)
{
    const ComApartment Com;
    if (FAILED(Com.Result)) {
        return Failed("CoInitializeEx", Com.Result);
    }
    ComPointer<ITaskFolder> Root;
    SchedulerReply Reached = RootFolder(Root);
    return Reached.FailedCall.empty() ? UseFolder(*Root.Get()) : Reached;
}

}  // namespace

std::string ProgramFolder()
{
    const std::wstring Path = ModuleFilePath(NULL);
    const std::wstring Folder = Path.substr(0, Path.find_last_of(L'\\'));
    return TextFromWide(CP_UTF8, 0, Folder.data(), static_cast<int>(Folder.size()));
}

SchedulerReply RegisterTask(const std::string &Name, const std::string &Xml)
{
    return AtRootFolder([&Name, &Xml](ITaskFolder &Root) {
        const Bstr TaskName(Wide(Name));
        const Bstr Definition(Wide(Xml));
        VARIANT None;
        VariantInit(&None);
        ComPointer<IRegisteredTask> Registered;
        // No user or password: the principal's group from the XML runs it.
        const HRESULT Result = Root.RegisterTask(TaskName.Get(), Definition.Get(), TASK_CREATE_OR_UPDATE, None, None,
                                                 TASK_LOGON_GROUP, None, Registered.Out());
        return FAILED(Result) ? Failed("ITaskFolder::RegisterTask", Result)
                              : SchedulerReply{"", static_cast<long>(Result)};
    });
}

SchedulerReply DeleteTask(const std::string &Name, bool &Absent)
{
    Absent = false;
    return AtRootFolder([&Name, &Absent](ITaskFolder &Root) {
        const Bstr TaskName(Wide(Name));
        const HRESULT Result = Root.DeleteTask(TaskName.Get(), 0);
        Absent = Result == kNoSuchTask;
        return FAILED(Result) && !Absent ? Failed("ITaskFolder::DeleteTask", Result) : SchedulerReply{};
    });
}
