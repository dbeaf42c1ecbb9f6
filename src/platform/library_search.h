// How the loader searches for the display library's own dependencies, by
// what the running Windows offers. Apart from the loader's Windows body, so
// that the choice is tested in every build, also for a Windows that lacks
// the newer flags.
#pragma once

// LoadLibraryEx's flags, with Windows' values.
constexpr unsigned long kLoadWithAlteredSearchPath = 0x00000008;
constexpr unsigned long kLoadLibrarySearchSystem32 = 0x00000800;

// LOAD_LIBRARY_SEARCH_SYSTEM32 exists from Windows 8, and on Windows 7 with
// update KB2533623, which added AddDllDirectory: where it exists, the
// library's dependencies come from the system directory only. Elsewhere
// they are searched from the library's own folder first.
constexpr unsigned long DependencySearchFlags(bool HasAddDllDirectory)
{
    return HasAddDllDirectory ? kLoadLibrarySearchSystem32 : kLoadWithAlteredSearchPath;
}

// What every later load by a bare name searches, the loads that system DLLs
// make of their own dependencies included: the system directory alone,
// never the program's folder, the current folder or PATH. Windows has it
// (SetDefaultDllDirectories) where it has AddDllDirectory.
constexpr unsigned long kDefaultDllDirectories = kLoadLibrarySearchSystem32;
