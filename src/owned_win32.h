// Owners of the Win32 resources that the Windows bodies hold. Each owner
// releases its resource in one place, is never copied and may be moved;
// no Windows body closes or frees by hand.
#pragma once

#include <windows.h>

#include "library_loader.h"

// Value, released by Release unless it is empty (the type's zero value).
template <typename Resource, typename Releaser>
class Owned {
public:
    Owned() = default;
    explicit Owned(Resource Value, Releaser Release = Releaser()) : Value(Value), Release(Release) {}
    ~Owned() { Reset(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    Owned(Owned &&Other) noexcept : Value(Other.Value), Release(Other.Release) { Other.Value = Resource{}; }
    Owned &operator=(Owned &&Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Value = Other.Value;
            Release = Other.Release;
            Other.Value = Resource{};
        }
        return *this;
    }

    Resource Get() const { return Value; }
    explicit operator bool() const { return Value != Resource{}; }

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
        Value = Resource{};
        return Kept;
    }

    void Reset()
    {
        if (Value != Resource{}) {
            Release(Value);
            Value = Resource{};
        }
    }

private:
    Resource Value = Resource{};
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

struct ReleaseHeldMutex {
    void operator()(HANDLE Mutex) const { ReleaseMutex(Mutex); }
};

struct DeregisterSource {
    void operator()(HANDLE Source) const { DeregisterEventSource(Source); }
};

struct CloseRegistryKey {
    void operator()(HKEY Key) const { RegCloseKey(Key); }
};

// Memory or an object that a DLL loaded at run time releases with a call of
// its own (WTSFreeMemory, DestroyEnvironmentBlock, SysFreeString).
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

// A view of a file mapping.
using MappedView = Owned<void *, UnmapFileView>;

// CreateFileW's handle, whose failure is INVALID_HANDLE_VALUE, not NULL.
inline OwnedHandle OwnedFile(HANDLE File)
{
    return OwnedHandle(File == INVALID_HANDLE_VALUE ? NULL : File);
}

// What LocalAlloc gave: a security descriptor made from SDDL, a SID's text.
template <typename Pointer>
using LocalMemory = Owned<Pointer, FreeLocalMemory>;

using OwnedLibrary = Owned<HINSTANCE, UnloadLoadedLibrary>;

// A mutex this thread holds (not its handle, which an OwnedHandle keeps and
// which must outlive it): let go in one place.
using HeldMutex = Owned<HANDLE, ReleaseHeldMutex>;

// RegisterEventSourceW's handle, and a registry key.
using EventSource = Owned<HANDLE, DeregisterSource>;
using RegistryKey = Owned<HKEY, CloseRegistryKey>;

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

// The entry point Name of Module, a DLL that every process has loaded
// (kernel32.dll, ntdll.dll), as Call; null where this Windows lacks it, so
// that a call of a later Windows does not keep the program from starting.
template <typename Call>
Call LoadedModuleCall(const wchar_t *Module, const char *Name)
{
    const HMODULE Loaded = GetModuleHandleW(Module);
    return Loaded == NULL ? nullptr : reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(Loaded, Name)));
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
