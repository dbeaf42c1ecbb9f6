// The loader for the native build: every library it "loads" is the
// in-process stand-in, under the file names that the scenario lets load.
#include "platform_standins/library_loader.h"

#include <cstring>
#include <string>

#include "platform/library_info.h"
#include "platform/library_loader.h"

#include "vendor_standin/standin.h"

namespace {

char StandinModule;
int iLoadCount = 0;
bool bEverLoaded = false;
bool bDefaultDirectoriesSet = false;
std::string LoadedName;  // the file name the stand-in was loaded as

std::vector<std::string> &LookupList()
{
    static std::vector<std::string> List;
    return List;
}

HINSTANCE StandinHandle()
{
    return reinterpret_cast<HINSTANCE>(&StandinModule);
}

// A library still loaded when the process ends is unloaded by the system,
// which the journal tells apart from an unload by the program.
struct UnloadAtExit {
    ~UnloadAtExit()
    {
        if (iLoadCount > 0) {
            standin::JournalDetach(false);
        }
    }
} TheUnloadAtExit;

// A program must restrict the search before anything loads: a run that
// never does, or does it late or with other flags, journals a line that no
// scenario expects.
struct DefaultDirectoriesAtExit {
    ~DefaultDirectoriesAtExit()
    {
        if (!bDefaultDirectoriesSet) {
            standin::JournalNote("SetDefaultDllDirectories never called");
        }
    }
} TheDefaultDirectoriesAtExit;

}  // namespace

void SetDefaultLibraryDirectories(unsigned long Directories)
{
    if (Directories != 0x00000800UL) {  // LOAD_LIBRARY_SEARCH_SYSTEM32 alone
        standin::JournalNote("SetDefaultDllDirectories " + std::to_string(Directories));
    }
    if (bEverLoaded) {
        standin::JournalNote("SetDefaultDllDirectories after a load");
    }
    bDefaultDirectoriesSet = true;
}

HINSTANCE LoadSystemLibrary(const char *FileName, unsigned long *Error)
{
    bEverLoaded = true;
    if (standin::NextLoadFails() || standin::Current().Files.count(FileName) == 0) {
        if (Error != nullptr) {
            *Error = 126;  // ERROR_MOD_NOT_FOUND
        }
        return nullptr;
    }
    if (iLoadCount++ == 0) {
        LoadedName = FileName;
        LookupList().clear();  // each load starts a fresh record, so it never grows without end
        standin::JournalAttach("system32", FileName);
    }
    return StandinHandle();
}

LibraryEntryPoint FindLibraryEntryPoint(HINSTANCE Library, const char *Name)
{
    LookupList().emplace_back(Name);
    if (Library != StandinHandle() || iLoadCount == 0 || standin::Current().MissingEntryPoints.count(Name) != 0) {
        return nullptr;
    }
    for (const standin::Export &Entry : standin::Exports()) {
        if (std::strcmp(Entry.Name, Name) == 0) {
            return Entry.Address;
        }
    }
    return nullptr;
}

void UnloadLibrary(HINSTANCE Library)
{
    if (Library != StandinHandle() || iLoadCount == 0) {
        standin::JournalDetach(true);  // shows up as an unexpected line
        return;
    }
    if (--iLoadCount == 0) {
        standin::JournalDetach(true);
    }
}

std::string SystemLibraryPath(const char *FileName)
{
    return std::string("C:\\windows\\system32\\") + FileName;
}

// Where Windows (and Wine) would have loaded it from; the stand-in carries
// no version resource.
std::string LibraryFilePath(HINSTANCE Library)
{
    return Library == StandinHandle() && iLoadCount > 0 ? "C:\\windows\\system32\\" + LoadedName : std::string();
}

std::string LibraryFileVersion(HINSTANCE /*Library*/)
{
    return std::string();
}

const std::vector<std::string> &standin_loader::Lookups()
{
    return LookupList();
}

void standin_loader::ClearLookups()
{
    LookupList().clear();
}
