#include "library_loader.h"

HINSTANCE LoadSystemLibrary(const char *FileName)
{
    // Only the system directory, where the driver installs its library: a
    // plain LoadLibraryA would also take a file of that name planted beside
    // the program, in the current directory or on PATH.
    return LoadLibraryExA(FileName, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

LibraryEntryPoint FindLibraryEntryPoint(HINSTANCE Library, const char *Name)
{
    return reinterpret_cast<LibraryEntryPoint>(GetProcAddress(Library, Name));
}

void UnloadLibrary(HINSTANCE Library)
{
    FreeLibrary(Library);
}
