// A program file's bytes, read to compare it with the package's own copy.
// program_file_win32.cpp reads them on one handle; the native test build's
// stand-in answers as its test sets.
#pragma once

#include <string>

// How the file is opened: to read (GENERIC_READ), shared with readers alone
// (FILE_SHARE_READ), so that nobody writes it while it is read, only when it
// exists (OPEN_EXISTING), and the name itself, never what a link there leads
// to (FILE_FLAG_OPEN_REPARSE_POINT).
struct ProgramFileOpening {
    unsigned long Access;
    unsigned long Share;
    unsigned long Disposition;
    unsigned long Flags;
};
constexpr ProgramFileOpening kProgramFileOpening = {0x80000000UL, 0x00000001UL, 3UL, 0x00200000UL};

// The bytes of the file at Path (UTF-8), opened as Opening says; false, with
// Windows' error, when it cannot be read.
bool ReadProgramFile(const std::string &Path, const ProgramFileOpening &Opening, std::string &Bytes,
                     unsigned long &Error);
