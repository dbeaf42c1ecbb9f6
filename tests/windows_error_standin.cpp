// Windows' texts for the errors the native scenarios meet, as Windows
// writes them (FormatMessage's line end included); none for the others.
#include "windows_error.h"

std::string WindowsErrorText(unsigned long Error)
{
    switch (Error) {
    case 2: return "The system cannot find the file specified.\r\n";
    case 5: return "Access is denied.\r\n";
    case 31: return "A device attached to the system is not functioning.\r\n";
    case 1314: return "A required privilege is not held by the client.\r\n";
    default: return std::string();
    }
}
