// A Task Scheduler folder that records what it is given, standing in for the
// root folder under the Windows body's own registration
// (RegisterTaskInFolder): the task must be registered for the group of its
// principal (TASK_LOGON_GROUP, every user's log-on), never with the
// registering administrator's interactive token, created or updated, with
// no user, password or security of the call's own. Run under Wine; prints
// each difference and ends with 1 when there is one.
#include <cstdio>
#include <string>

#include "platform/win32/task_scheduler_win32.h"

namespace {

// Every call but RegisterTask is not this test's: E_NOTIMPL.
class RecordingFolder : public ITaskFolder {
public:
    std::wstring Path;
    std::wstring Xml;
    LONG Flags = -1;
    VARTYPE User = VT_ILLEGAL;
    VARTYPE Password = VT_ILLEGAL;
    VARTYPE Sddl = VT_ILLEGAL;
    int LogonType = -1;
    int Registrations = 0;

    HRESULT STDMETHODCALLTYPE RegisterTask(BSTR path, BSTR xml, LONG flags, VARIANT user, VARIANT password,
                                           TASK_LOGON_TYPE logonType, VARIANT sddl, IRegisteredTask **task) override
    {
        ++Registrations;
        Path = path == nullptr ? L"" : path;
        Xml = xml == nullptr ? L"" : xml;
        Flags = flags;
        User = user.vt;
        Password = password.vt;
        Sddl = sddl.vt;
        LogonType = logonType;
        if (task != nullptr) {
            *task = nullptr;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **Object) override
    {
        *Object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolder(BSTR, ITaskFolder **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolders(LONG, ITaskFolderCollection **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateFolder(BSTR, VARIANT, ITaskFolder **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteFolder(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTask(BSTR, IRegisteredTask **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTasks(LONG, IRegisteredTaskCollection **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTask(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTaskDefinition(BSTR, ITaskDefinition *, LONG, VARIANT, VARIANT, TASK_LOGON_TYPE,
                                                     VARIANT, IRegisteredTask **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSecurityDescriptor(LONG, BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSecurityDescriptor(BSTR, LONG) override { return E_NOTIMPL; }
};

int Failures = 0;

void Expect(bool Holds, const char *What)
{
    if (!Holds) {
        std::printf("task folder: %s\n", What);
        ++Failures;
    }
}

}  // namespace

int main()
{
    RecordingFolder Folder;
    const SchedulerReply Reply = RegisterTaskInFolder(Folder, "kx7mode", "<Task>\xCE\xA9</Task>", kTaskLogonGroup);
    Expect(Reply.FailedCall.empty() && Reply.Code == 0, "the registration is not taken as done");
    Expect(Folder.Registrations == 1, "RegisterTask is not called once");
    Expect(Folder.LogonType == TASK_LOGON_GROUP, "the logon type is not TASK_LOGON_GROUP");
    Expect(Folder.Flags == TASK_CREATE_OR_UPDATE, "the flags are not TASK_CREATE_OR_UPDATE");
    Expect(Folder.User == VT_EMPTY && Folder.Password == VT_EMPTY, "a user or password is given");
    Expect(Folder.Sddl == VT_EMPTY, "a security descriptor is given");
    Expect(Folder.Path == L"kx7mode", "the task's name is not the one given");
    Expect(Folder.Xml == L"<Task>\x03A9</Task>", "the XML is not the one given, as UTF-16");
    return Failures == 0 ? 0 : 1;
}
