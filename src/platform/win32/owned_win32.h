// Owners of the Win32 resources that the Windows bodies hold. Each owner
// releases its resource in one place, is never copied and may be moved;
// the Windows bodies name no call that releases (tests/source/check_owners.cmake
// reads them), each holds an owner of this header instead.
#pragma once

#include <windows.h>

#include "platform/library_loader.h"

// The value that marks no resource: the type's zero value (null) for most,
// INVALID_HANDLE_VALUE for what CreateFileW and CreateNamedPipeW give.
template <typename Resource>
struct NullIsNone {
    static Resource Value() { return Resource{}; }
};
struct InvalidHandleIsNone {
    static HANDLE Value() { return INVALID_HANDLE_VALUE; }
};

// Value, released by Release unless it is None's.
template <typename Resource, typename Releaser, typename None = NullIsNone<Resource>>
class Owned {
public:
    Owned() = default;
    explicit Owned(Resource Value, Releaser Release = Releaser()) : Value(Value), Release(Release) {}
    ~Owned() { Reset(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    Owned(Owned &&Other) noexcept : Value(Other.Value), Release(Other.Release) { Other.Value = None::Value(); }
    Owned &operator=(Owned &&Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Value = Other.Value;
            Release = Other.Release;
            Other.Value = None::Value();
        }
        return *this;
    }

    Resource Get() const { return Value; }
    explicit operator bool() const { return Value != None::Value(); }

    // For a call that hands back a new resource: the old one goes first.
    Resource *Out()
    {
        Reset();
        return &Value;
    }

    // Hands the resource over to an owner that is not of this kind.
    Resource Disown()
    {
        const Resource Kept = Value;
        Value = None::Value();
        return Kept;
    }

    void Reset()
    {
        if (Value != None::Value()) {
            Release(Value);
            Value = None::Value();
        }
    }

private:
    Resource Value = None::Value();
    Releaser Release;
};

struct CloseKernelHandle {
    void operator()(HANDLE Handle) const { CloseHandle(Handle); }
};

struct FreeLocalMemory {
    void operator()(void *Memory) const { LocalFree(static_cast<HLOCAL>(Memory)); }
};

struct UnloadLoadedLibrary {
    void operator()(HINSTANCE Library) const { UnloadLibrary(Library); }
};

struct UnmapFileView {
    void operator()(void *View) const { UnmapViewOfFile(View); }
};

struct CloseRegistryKey {
    void operator()(HKEY Key) const { RegCloseKey(Key); }
};

struct ReleaseHeldMutex {
    void operator()(HANDLE Mutex) const { ReleaseMutex(Mutex); }
};

struct RemoveConsoleHandler {
    void operator()(PHANDLER_ROUTINE Routine) const { SetConsoleCtrlHandler(Routine, FALSE); }
};

struct FreeHeapMemory {
    void operator()(void *Memory) const { HeapFree(GetProcessHeap(), 0, Memory); }
};

struct DeregisterSource {
    void operator()(HANDLE Source) const { DeregisterEventSource(Source); }
};

// What a DLL loaded at run time, or a call looked up at run time, releases
// with a call of its own (WTSFreeMemory, DestroyEnvironmentBlock and those
// below).
template <typename Resource, typename Result>
struct ReleaseWith {
    Result(WINAPI *Call)(Resource) = nullptr;
    void operator()(Resource Value) const
    {
        if (Call != nullptr) {
            Call(Value);
        }
    }
};

// A kernel object's handle: a process, thread, token, pipe, file, mutex or
// job (a job made to kill its processes when closed ends them here).
using OwnedHandle = Owned<HANDLE, CloseKernelHandle>;

// CreateFileW's and CreateNamedPipeW's handle, whose failure is
// INVALID_HANDLE_VALUE, not nullptr.
using OwnedFile = Owned<HANDLE, CloseKernelHandle, InvalidHandleIsNone>;

// An open registry key.
using OwnedKey = Owned<HKEY, CloseRegistryKey>;

// A view of a file mapping.
using MappedView = Owned<void *, UnmapFileView>;

// What LocalAlloc gave: a security descriptor made from SDDL, a SID's text.
template <typename Pointer>
using LocalMemory = Owned<Pointer, FreeLocalMemory>;

// What HeapAlloc gave from the process's heap.
using HeapMemory = Owned<void *, FreeHeapMemory>;

using OwnedLibrary = Owned<HINSTANCE, UnloadLoadedLibrary>;

// A mutex this thread holds (not its handle, which an OwnedHandle keeps and
// which must outlive it): let go in one place.
using HeldMutex = Owned<HANDLE, ReleaseHeldMutex>;

// The console's handler routine, once SetConsoleCtrlHandler has added it.
using ConsoleHandler = Owned<PHANDLER_ROUTINE, RemoveConsoleHandler>;

struct ReleaseInterface {
    template <typename Interface>
    void operator()(Interface *Pointer) const
    {
        Pointer->Release();
    }
};

// RegisterEventSourceW's handle.
using EventSource = Owned<HANDLE, DeregisterSource>;

// A COM interface pointer, released in one place.
template <typename Interface>
class ComPointer : public Owned<Interface *, ReleaseInterface> {
public:
    Interface *operator->() const { return this->Get(); }
    void **OutVoid() { return reinterpret_cast<void **>(this->Out()); }
};

// The entry point Name of Module, a DLL that every process has loaded
// (kernel32.dll, ntdll.dll), as Call; null where this Windows lacks it, so
// that a call of a later Windows does not keep the program from starting.
template <typename Call>
Call LoadedModuleCall(const wchar_t *Module, const char *Name)
{
    const HMODULE Loaded = GetModuleHandleW(Module);
    return Loaded == nullptr ? nullptr
                             : reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(Loaded, Name)));
}

// A DLL of the system directory, loaded at run time by its full path there
// (never from the program's folder, where a planted copy could sit), on the
// paths that need it alone, and unloaded when its owner goes.
class SystemLibrary {
public:
    explicit SystemLibrary(const char *FileName) : Library(LoadSystemLibrary(FileName)) {}

    // Its entry point Name as Call, or null when it is not loaded or lacks it.
    template <typename Call>
    Call Find(const char *Name) const
    {
        return Library ? FindLibraryEntryPointAs<Call>(Library.Get(), Name) : nullptr;
    }

private:
    OwnedLibrary Library;
};

// The owners of what the DLLs loaded at run time make, each released by the
// call of the DLL that the Windows body loaded (the ...Release function
// finds it there): the body loads and checks it with its other calls.

// A process's attribute list, made by InitializeProcThreadAttributeList in
// HeapMemory: deleted by DeleteProcThreadAttributeList (Vista's, looked up
// in kernel32), then freed.
struct DeleteAttributeList {
    void(WINAPI *Delete)(LPPROC_THREAD_ATTRIBUTE_LIST) = nullptr;
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST List) const
    {
        if (Delete != nullptr) {
            Delete(List);
        }
        FreeHeapMemory()(List);
    }
};
using AttributeList = Owned<LPPROC_THREAD_ATTRIBUTE_LIST, DeleteAttributeList>;
inline DeleteAttributeList AttributeListRelease()
{
    return {LoadedModuleCall<void(WINAPI *)(LPPROC_THREAD_ATTRIBUTE_LIST)>(L"kernel32.dll",
                                                                           "DeleteProcThreadAttributeList")};
}

// USER32's window (DestroyWindow).
using OwnedWindow = Owned<HWND, ReleaseWith<HWND, BOOL>>;
inline ReleaseWith<HWND, BOOL> WindowRelease(const SystemLibrary &User)
{
    return {User.Find<BOOL(WINAPI *)(HWND)>("DestroyWindow")};
}

// A window class registered by its name, with its instance (UnregisterClassW).
struct RemoveWindowClass {
    BOOL(WINAPI *Call)(LPCWSTR, HINSTANCE) = nullptr;
    HINSTANCE Instance = nullptr;
    void operator()(LPCWSTR Name) const
    {
        if (Call != nullptr) {
            Call(Name, Instance);
        }
    }
};
using WindowClass = Owned<LPCWSTR, RemoveWindowClass>;
inline RemoveWindowClass WindowClassRelease(const SystemLibrary &User, HINSTANCE Instance)
{
    return {User.Find<BOOL(WINAPI *)(LPCWSTR, HINSTANCE)>("UnregisterClassW"), Instance};
}

// A window's device notifications (UnregisterDeviceNotification).
using DeviceNotifications = Owned<HDEVNOTIFY, ReleaseWith<HDEVNOTIFY, BOOL>>;
inline ReleaseWith<HDEVNOTIFY, BOOL> DeviceNotificationsRelease(const SystemLibrary &User)
{
    return {User.Find<BOOL(WINAPI *)(HDEVNOTIFY)>("UnregisterDeviceNotification")};
}

// The window whose session notifications WTSAPI32 sends
// (WTSUnRegisterSessionNotification).
using SessionNotifications = Owned<HWND, ReleaseWith<HWND, BOOL>>;
inline ReleaseWith<HWND, BOOL> SessionNotificationsRelease(const SystemLibrary &Wts)
{
    return {Wts.Find<BOOL(WINAPI *)(HWND)>("WTSUnRegisterSessionNotification")};
}

// COM on this thread, from a CoInitializeEx that succeeded (S_FALSE too):
// its value is ole32's CoUninitialize, which it calls.
using ApartmentEnd = void(WINAPI *)();
struct CallApartmentEnd {
    void operator()(ApartmentEnd End) const { End(); }
};
using ComApartment = Owned<ApartmentEnd, CallApartmentEnd>;
inline ApartmentEnd ApartmentRelease(const SystemLibrary &Ole)
{
    return Ole.Find<ApartmentEnd>("CoUninitialize");
}

// OLEAUT32's string (SysFreeString): one made, or one a call hands back.
using Bstr = Owned<BSTR, ReleaseWith<BSTR, void>>;
inline ReleaseWith<BSTR, void> BstrRelease(const SystemLibrary &OleAutomation)
{
    return {OleAutomation.Find<void(WINAPI *)(BSTR)>("SysFreeString")};
}
