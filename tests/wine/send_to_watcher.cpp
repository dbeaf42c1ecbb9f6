// send_to_watcher display-change [COUNT] | close: what Windows and a user
// send the watcher: WM_DISPLAYCHANGE to every top-level window, COUNT
// times (1 unless given), as after a mode change; or WM_CLOSE to the
// watcher's window. A test's tool; exit 0 when sent.
#include <windows.h>

#include <cwchar>

int wmain(int Count, wchar_t **Words)
{
    if (Count >= 2 && std::wcscmp(Words[1], L"close") == 0) {
        const HWND Watcher = FindWindowW(L"kx7mode watcher", nullptr);
        return Watcher != nullptr && PostMessageW(Watcher, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (Count < 2 || std::wcscmp(Words[1], L"display-change") != 0) {
        return 2;
    }
    const long Times = Count >= 3 ? std::wcstol(Words[2], nullptr, 10) : 1;
    for (long k = 0; k < Times; ++k) {
        DWORD_PTR Result = 0;
        if (SendMessageTimeoutW(
                HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600), SMTO_ABORTIFHUNG, 5000, &Result) == 0) {
            return 1;
        }
    }
    return 0;
}
