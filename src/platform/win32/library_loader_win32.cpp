#include "platform/library_loader.h"

#include "platform/library_search.h"

namespace {

// The full path of FileName in the system directory; false when it does not
// fit, as a cut path would name another file.
bool SystemDirectoryPath(const char *FileName, char (&Path)[MAX_PATH])
{
    const UINT DirectoryLength = GetSystemDirectoryA(Path, MAX_PATH);
    const UINT NameLength = static_cast<UINT>(lstrlenA(FileName));
    if (DirectoryLength == 0 || DirectoryLength + 1 + NameLength >= MAX_PATH) {
        return false;
    }
    Path[DirectoryLength] = '\\';
    for (UINT i = 0; i <= NameLength; ++i) {
        Path[DirectoryLength + 1 + i] = FileName[i];
    }
    return true;
}

static_assert(kLoadWithAlteredSearchPath == LOAD_WITH_ALTERED_SEARCH_PATH, "Windows' own value");
static_assert(kLoadLibrarySearchSystem32 == LOAD_LIBRARY_SEARCH_SYSTEM32, "Windows' own value");

FARPROC Kernel32Entry(const char *Name)
{
    const HMODULE Kernel32 = GetModuleHandleA("kernel32.dll");
    return Kernel32 == nullptr ? nullptr : GetProcAddress(Kernel32, Name);
}

bool HasAddDllDirectory()
{
    return Kernel32Entry("AddDllDirectory") != nullptr;
}

}  // namespace

void SetDefaultLibraryDirectories(unsigned long Directories)
{
    // Looked up, as Windows XP, Vista and 7 without KB2533623 lack it and the
    // program must still start there.
    using DefaultDirectoriesSet = BOOL(WINAPI *)(DWORD);
    const auto Set = reinterpret_cast<DefaultDirectoriesSet>(
        reinterpret_cast<void (*)()>(Kernel32Entry("SetDefaultDllDirectories")));
    if (Set != nullptr) {
        Set(Directories);
    }
}

HINSTANCE LoadSystemLibrary(const char *FileName, unsigned long *Error)
{
    // A full path in the system directory, where the driver installs its
    // library: no search of the program's folder, the current directory or
    // PATH takes place, on any Windows, so a planted copy is never loaded.
    char Path[MAX_PATH];
    HINSTANCE Library = nullptr;
    if (SystemDirectoryPath(FileName, Path)) {
        Library = LoadLibraryExA(Path, nullptr, DependencySearchFlags(HasAddDllDirectory()));
    } else {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    if (Library == nullptr && Error != nullptr) {
        *Error = GetLastError();
    }
    return Library;
}

LibraryEntryPoint FindLibraryEntryPoint(HINSTANCE Library, const char *Name)
{
    return reinterpret_cast<LibraryEntryPoint>(GetProcAddress(Library, Name));
}

void UnloadLibrary(HINSTANCE Library)
{
    FreeLibrary(Library);
}
