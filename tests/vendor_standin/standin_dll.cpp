// The stand-in as a Windows DLL. The scenario comes from the file that
// KX7_STANDIN_SCENARIO names and the journal goes to KX7_STANDIN_JOURNAL.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin.h"

namespace {

// "C:\windows\system32\atiadlxx.dll" -> folder "system32", file "atiadlxx.dll".
void JournalLoadedFrom(HINSTANCE Module)
{
    char Path[MAX_PATH] = {};
    GetModuleFileNameA(Module, Path, MAX_PATH);
    std::string Text(Path);
    std::transform(
        Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t iFileStart = Text.find_last_of('\\') + 1;
    const std::size_t iFolderEnd = iFileStart > 0 ? iFileStart - 1 : 0;
    const std::size_t iFolderSep = Text.find_last_of('\\', iFolderEnd > 0 ? iFolderEnd - 1 : 0);
    const std::size_t iFolderStart = iFolderSep == std::string::npos ? 0 : iFolderSep + 1;
    standin::JournalAttach(Text.substr(iFolderStart, iFolderEnd - iFolderStart), Text.substr(iFileStart));
}

// The DACL of Object (a process or thread) as SDDL; "none" when unread.
// ADVAPI32 is loaded here alone, so that the stand-in imports what it did
// for every other run (the benchmarks load it too).
std::string DaclOf(HANDLE Object)
{
    const HMODULE Advapi = LoadLibraryA("advapi32.dll");
    const auto Get = reinterpret_cast<decltype(&GetSecurityInfo)>(
        reinterpret_cast<void (*)()>(GetProcAddress(Advapi, "GetSecurityInfo")));
    const auto ToText = reinterpret_cast<decltype(&ConvertSecurityDescriptorToStringSecurityDescriptorA)>(
        reinterpret_cast<void (*)()>(GetProcAddress(Advapi, "ConvertSecurityDescriptorToStringSecurityDescriptorA")));
    PACL Dacl = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    LPSTR Text = nullptr;
    std::string Sddl = "none";
    if (Get != nullptr && ToText != nullptr &&
        Get(Object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &Dacl, nullptr, &Descriptor) ==
            ERROR_SUCCESS &&
        ToText(Descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &Text, nullptr)) {
        Sddl = Text;
        LocalFree(Text);
    }
    LocalFree(Descriptor);
    return Sddl;
}

// Whether the handle that KX7_EXTRA_HANDLE names (one the run that started
// this one was given to inherit) is open here, on the file it named.
bool HasExtraHandle()
{
    char Value[32] = {};
    if (GetEnvironmentVariableA("KX7_EXTRA_HANDLE", Value, sizeof Value) == 0) {
        return false;
    }
    const HANDLE Extra = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(Value, nullptr, 10)));
    char Path[MAX_PATH] = {};
    const DWORD Length = GetFinalPathNameByHandleA(Extra, Path, MAX_PATH, 0);
    const std::string Name = "extra-handle.txt";
    return Length > Name.size() && Length < MAX_PATH && std::string(Path, Length).rfind(Name) == Length - Name.size();
}

// A console run (the test-only build's, under Wine) tells what it was
// given: its folder, its process's and thread's security, whether a handle
// of its starter's that was not its pipe reached it; it leaves its process
// id in console-run.txt beside the scenario.
void JournalConsoleRun()
{
    char Folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, Folder);
    std::string Text(Folder);
    std::transform(
        Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    standin::JournalNote("console run folder=" + Text + " extra-handle=" + (HasExtraHandle() ? "inherited" : "none"));
    standin::JournalNote("console run process " + DaclOf(GetCurrentProcess()));
    standin::JournalNote("console run thread " + DaclOf(GetCurrentThread()));
    char Scenario[MAX_PATH] = {};
    const DWORD Length = GetEnvironmentVariableA("KX7_STANDIN_SCENARIO", Scenario, MAX_PATH);
    std::string PidFile(Scenario, Length < MAX_PATH ? Length : 0);
    PidFile = PidFile.substr(0, PidFile.find_last_of('\\') + 1) + "console-run.txt";
    if (FILE *File = std::fopen(PidFile.c_str(), "wb")) {
        std::fprintf(File, "%lu\n", GetCurrentProcessId());
        std::fclose(File);
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE Module, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        JournalLoadedFrom(Module);
        if (GetEnvironmentVariableA("KX7_CONSOLE_RUN", nullptr, 0) != 0) {
            JournalConsoleRun();
        }
    } else if (dwReason == DLL_PROCESS_DETACH) {
        // lpReserved is null for FreeLibrary and non-null at process exit.
        standin::JournalDetach(lpReserved == nullptr);
    }
    return TRUE;
}
