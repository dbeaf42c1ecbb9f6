// Stands in for a kx7modes.exe that crashes: it ends as an access violation
// does, with the status 0xC0000005, for the fleet recipes' tests.
#include <windows.h>

int main()
{
    ExitProcess(0xC0000005U);
}
