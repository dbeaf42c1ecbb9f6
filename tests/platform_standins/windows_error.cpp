// The system's texts for the errors the scenarios meet, as the Wine prefixes
// of the tests give them (Windows words them otherwise: "Access is
// denied."), FormatMessage's line end included, so that one scenario fits
// every target; none for the others.
#include "rules/windows_error.h"

std::string WindowsErrorText(unsigned long Error)
{
    switch (Error) {
    case 2: return "File not found.\r\n";
    case 5: return "Access denied.\r\n";
    case 31: return "General failure.\r\n";
    case 126: return "Module not found.\r\n";
    case 1314: return "Privilege not held.\r\n";
    default: return std::string();
    }
}
