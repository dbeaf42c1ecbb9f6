// Display names come from the library in the system's code page; the
// command line and JSON are Unicode, kept as UTF-8 inside the program.
// text_encoding_win32.cpp converts on Windows; the native test build links
// conversions from and to Latin-1, and takes its arguments as they come.
#pragma once

#include <string>
#include <vector>

// Text in the system's ANSI code page, as UTF-8.
std::string SystemTextToUtf8(const std::string &Text);

// UTF-8 text in the system's ANSI code page, for lines that the console
// shows; a character that the code page lacks becomes '?'.
std::string Utf8ToSystemText(const std::string &Text);

// A word of the command line as main is given it: on Windows the C
// runtime's wide one (wmain), so that no character is lost to the code page.
#if defined(_WIN32)
using ProgramWord = wchar_t;
#else
using ProgramWord = char;
#endif

// The program's arguments, without its name, as UTF-8.
std::vector<std::string> ProgramArguments(int Count, ProgramWord *Words[]);

// UTF-8 text in capitals, as Windows folds the case of file names, so that
// two paths compare without case.
std::string UpperCaseText(const std::string &Text);
