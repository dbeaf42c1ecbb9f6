// The stand-in as a Windows DLL. The scenario comes from the file that
// KX7_STANDIN_SCENARIO names and the journal goes to KX7_STANDIN_JOURNAL.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "standin.h"

namespace {

// "C:\windows\system32\atiadlxx.dll" -> folder "system32", file "atiadlxx.dll".
void JournalLoadedFrom(HINSTANCE Module)
{
    char Path[MAX_PATH] = {};
    GetModuleFileNameA(Module, Path, MAX_PATH);
    std::string Text(Path);
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t iFileStart = Text.find_last_of('\\') + 1;
    const std::size_t iFolderEnd = iFileStart > 0 ? iFileStart - 1 : 0;
    const std::size_t iFolderSep = Text.find_last_of('\\', iFolderEnd > 0 ? iFolderEnd - 1 : 0);
    const std::size_t iFolderStart = iFolderSep == std::string::npos ? 0 : iFolderSep + 1;
    standin::JournalAttach(Text.substr(iFolderStart, iFolderEnd - iFolderStart), Text.substr(iFileStart));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE Module, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        JournalLoadedFrom(Module);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        // lpReserved is null for FreeLibrary and non-null at process exit.
        standin::JournalDetach(lpReserved == nullptr);
    }
    return TRUE;
}
