// console_run_check [kill] PROGRAM ARGUMENTS...: runs the test-only build
// that plays a SYSTEM run, giving it one inheritable handle besides its own
// (a file, named to its console run in KX7_EXTRA_HANDLE), and after it has
// ended tells in the stand-in's journal whether the console run it started
// (whose process id the stand-in leaves in console-run.txt) is gone too.
// With kill, it ends the SYSTEM run as soon as its console run hangs in the
// stand-in (which signals Local\kx7mode-test-console-run), as a crash or an
// administrator would. Ends with the SYSTEM
// run's exit status. A test's tool, for the console run's own handles and
// job.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rest_of_command_line.h"

namespace {

// How long a console run that ought to be ended may take to go.
constexpr DWORD kEndingMilliseconds = 10000;

void Journal(const char *Line)
{
    if (FILE *File = std::fopen("C:\\work\\journal.txt", "ab")) {
        std::fprintf(File, "%s\n", Line);
        std::fclose(File);
    }
}

// The console run's process id, or 0 when it never loaded the library.
DWORD ConsoleRunId()
{
    unsigned long Id = 0;
    if (FILE *File = std::fopen("C:\\work\\console-run.txt", "rb")) {
        if (std::fscanf(File, "%lu", &Id) != 1) {
            Id = 0;
        }
        std::fclose(File);
    }
    return Id;
}

void JournalWhetherGone()
{
    const DWORD Id = ConsoleRunId();
    if (Id == 0) {
        return;
    }
    const HANDLE Run = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, Id);
    if (Run == nullptr || WaitForSingleObject(Run, kEndingMilliseconds) == WAIT_OBJECT_0) {
        Journal("console run gone");
    } else {
        Journal("console run still running");
        TerminateProcess(Run, 1);  // so that it ends with the test
    }
    if (Run != nullptr) {
        CloseHandle(Run);
    }
}

}  // namespace

int main()
{
    std::wstring Rest = RestOfCommandLine();
    const bool Kill = Rest.compare(0, 5, L"kill ") == 0;
    std::wstring Program = Kill ? Rest.substr(5) : Rest;
    DeleteFileW(L"C:\\work\\console-run.txt");
    SECURITY_ATTRIBUTES Inheritable = {sizeof Inheritable, nullptr, TRUE};
    const HANDLE Extra = CreateFileW(L"C:\\work\\extra-handle.txt",
                                     GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ,
                                     &Inheritable,
                                     CREATE_ALWAYS,
                                     0,
                                     nullptr);
    const HANDLE Started = CreateEventW(nullptr, TRUE, FALSE, L"Local\\kx7mode-test-console-run");
    if (Extra == INVALID_HANDLE_VALUE || Started == nullptr) {
        std::printf("cannot prepare: error %lu\n", GetLastError());
        return 2;
    }
    SetEnvironmentVariableW(
        L"KX7_EXTRA_HANDLE",
        std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(Extra))).c_str());
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Run = {};
    if (!CreateProcessW(nullptr, &Program[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Run)) {
        std::printf("cannot start: error %lu\n", GetLastError());
        return 2;
    }
    if (Kill) {
        const HANDLE Waited[] = {Started, Run.hProcess};
        if (WaitForMultipleObjects(2, Waited, FALSE, 120000) == WAIT_OBJECT_0) {
            TerminateProcess(Run.hProcess, 1);
            Journal("system run ended");
        }
    }
    DWORD Status = 0;
    WaitForSingleObject(Run.hProcess, INFINITE);
    GetExitCodeProcess(Run.hProcess, &Status);
    CloseHandle(Run.hProcess);
    CloseHandle(Run.hThread);
    JournalWhetherGone();
    CloseHandle(Extra);
    CloseHandle(Started);
    return static_cast<int>(Status);
}
