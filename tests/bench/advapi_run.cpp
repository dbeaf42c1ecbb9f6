// A program that does nothing but import ADVAPI32, as kx7modes.exe does:
// beside nothing_run.exe it shows what that import alone costs a process.
#include <windows.h>

int main()
{
    BOOL Member = FALSE;
    return CheckTokenMembership(nullptr, nullptr, &Member) ? 0 : 1;
}
