// Stands in for a program someone put in the install folder before the
// package, under one of its programs' names and with a newer version, so
// that Windows Installer keeps it: when anything runs it, it writes its
// command line to C:\planted-program-ran.txt.
#include <windows.h>

int main()
{
    const HANDLE Mark = CreateFileW(L"C:\\planted-program-ran.txt",
                                    FILE_APPEND_DATA,
                                    FILE_SHARE_READ,
                                    nullptr,
                                    OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (Mark != INVALID_HANDLE_VALUE) {
        const wchar_t *const Line = GetCommandLineW();
        DWORD Written = 0;
        WriteFile(Mark, Line, static_cast<DWORD>(lstrlenW(Line) * sizeof(wchar_t)), &Written, nullptr);
        CloseHandle(Mark);
    }
    return 0;
}
