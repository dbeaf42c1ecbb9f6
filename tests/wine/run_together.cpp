// run_together PROGRAM ARGUMENTS...: starts the program twice at once with
// the same arguments, waits for both, and prints their exit statuses,
// lowest first. The two runs' own output goes nowhere. A test's tool, for
// the runs of apply that must change the display one at a time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "rest_of_command_line.h"

int main()
{
    const std::wstring CommandLine = RestOfCommandLine();
    PROCESS_INFORMATION Runs[2] = {};
    for (PROCESS_INFORMATION &Run : Runs) {
        STARTUPINFOW Startup = {};
        Startup.cb = sizeof Startup;
        std::wstring Writable = CommandLine;
        if (!CreateProcessW(
                nullptr, &Writable[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &Startup, &Run)) {
            std::printf("cannot start: error %lu\n", GetLastError());
            return 2;
        }
    }
    DWORD Statuses[2] = {};
    for (int k = 0; k < 2; ++k) {
        WaitForSingleObject(Runs[k].hProcess, INFINITE);
        GetExitCodeProcess(Runs[k].hProcess, &Statuses[k]);
        CloseHandle(Runs[k].hProcess);
        CloseHandle(Runs[k].hThread);
    }
    std::sort(Statuses, Statuses + 2);
    std::printf("statuses %lu %lu\n", Statuses[0], Statuses[1]);
    return Statuses[1] == 0 ? 0 : 1;
}
