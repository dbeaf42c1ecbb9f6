// Windows' own words for an error number, for the lines that name one:
// "Windows error 5: Access is denied.". windows_error_win32.cpp asks
// FormatMessageW; the native test build answers from a few of Windows' texts.
#pragma once

#include <string>

// The system's text for Error, as one line of UTF-8; empty when it has none.
std::string WindowsErrorText(unsigned long Error);

// "Windows error N: TEXT", or "Windows error N" when there is no text; the
// number stays, for searches and for scripts that read it.
std::string WindowsError(unsigned long Error);

// Text as one line: its line ends and tabs become blanks, blanks at either
// end and runs of them go (FormatMessage ends its texts with CRLF).
std::string OneLine(const std::string &Text);

// An HRESULT as Windows writes one: "0x80070005".
std::string HresultText(long Code);
