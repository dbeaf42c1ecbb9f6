// kx7modes' log file: the one place where the program writes a file.
// log_file_win32.cpp opens it by its wide path on Windows; the native test
// build links an implementation over the C++ streams.
#pragma once

#include <string>

// Appends Line (with its line end) to the file at Path (UTF-8), creating the
// file if needed; false when it cannot be written.
bool AppendToLog(const std::string &Path, const std::string &Line);
