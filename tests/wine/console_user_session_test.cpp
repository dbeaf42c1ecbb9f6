// The console run of the test-only kx7modes_session_test.exe, never
// shipped: it plays a SYSTEM run in session 0 under Wine, where every
// process is in session 1. It reads its session from session-test.txt beside
// it ("0" or "1"), and starts the console run with its own token, after
// writing "1" there for it, and with its own environment too, where the
// stand-in library finds its scenario.
#include "platform/win32/console_user_win32.h"
#include "platform/win32/wide_text_win32.h"

namespace {

std::wstring SessionTestFile()
{
    const std::wstring Image = ModuleFilePath(nullptr);
    return Image.substr(0, Image.rfind(L'\\') + 1) + L"session-test.txt";
}

bool PlaysSessionZero()
{
    const OwnedFile File = OwnedFile(CreateFileW(SessionTestFile().c_str(),
                                                 GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr,
                                                 OPEN_EXISTING,
                                                 0,
                                                 nullptr));
    char First = '1';
    DWORD Read = 0;
    if (File) {
        ReadFile(File.Get(), &First, 1, &Read, nullptr);
    }
    return First == '0';
}

void LeaveSessionZero()
{
    const OwnedFile File =
        OwnedFile(CreateFileW(SessionTestFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD Written = 0;
    WriteFile(File.Get(), "1", 1, &Written, nullptr);
}

}  // namespace

bool ConsoleUserToken(DWORD /*Console*/, OwnedHandle &Token)
{
    LeaveSessionZero();
    return OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, Token.Out()) != FALSE;
}

bool ConsoleRunInheritsEnvironment()
{
    return true;
}

void AdjustSession(SessionInfo &Where)
{
    if (PlaysSessionZero()) {
        Where.ProcessSession = 0;
        Where.System = true;
        Where.ConsoleUser = true;
        Where.ConsoleLocked = false;
    }
}
