// Run-time loading of a shared library: the one place where the program
// touches the platform's loader. library_loader_win32.cpp implements it on
// Windows; the native test build links an implementation over an in-process
// stand-in library instead.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
// The module handle type, so that the code above this layer is the same in
// every build.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): Windows' own name for it
using HINSTANCE = struct HINSTANCE__ *;
#endif

// The address of an entry point, before it is cast to its real type.
using LibraryEntryPoint = void (*)(void);

// Loads the library FileName from the system directory only, by its full
// path there.
// Returns null when it cannot be loaded, with Windows' error in *Error
// when Error is given.
HINSTANCE LoadSystemLibrary(const char *FileName, unsigned long *Error = nullptr);

// Makes Directories (LoadLibraryEx's search flags) what every later load by
// a bare name in this process searches, where Windows can; elsewhere the
// search stays as it was. Each program's entry calls it first, with
// kDefaultDllDirectories.
void SetDefaultLibraryDirectories(unsigned long Directories);

// The address that Library exports under Name, or null.
LibraryEntryPoint FindLibraryEntryPoint(HINSTANCE Library, const char *Name);

// Unloads a library that LoadSystemLibrary loaded.
void UnloadLibrary(HINSTANCE Library);

// FindLibraryEntryPoint cast to the entry point's own type; the one cast of
// an entry point's address in the program.
template <typename EntryPointType>
EntryPointType FindLibraryEntryPointAs(HINSTANCE Library, const char *Name)
{
    return reinterpret_cast<EntryPointType>(FindLibraryEntryPoint(Library, Name));
}
