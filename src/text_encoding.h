// Display names come from the library in the system's code page; JSON is
// UTF-8. text_encoding_win32.cpp converts on Windows; the native test build
// links a conversion from Latin-1.
#pragma once

#include <string>

// Text in the system's ANSI code page, as UTF-8.
std::string SystemTextToUtf8(const std::string &Text);
