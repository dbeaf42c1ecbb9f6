#include "rules/windows_error.h"

#include <windows.h>

#include "platform/win32/wide_text_win32.h"

std::string WindowsErrorText(unsigned long Error)
{
    // The system's own table only: no inserts, which would read arguments
    // that are not there, and no module's messages.
    wchar_t Text[512];
    const DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr,
                                        Error,
                                        0,
                                        Text,
                                        sizeof Text / sizeof Text[0],
                                        nullptr);
    return Length == 0 ? std::string() : Utf8FromWide(std::wstring(Text, Length));
}
