// kx7modes' log file: the one place where the program writes a file.
// Windows' body opens it by its wide path without following a link, and
// checks that same handle before it writes; the native test build's body
// makes the same checks with POSIX calls.
#pragma once

#include <cstdint>
#include <string>

// A log at kRotateBytes or more is renamed to NAME.1 by a run of SYSTEM or
// an administrator, who start a new one; a user's run writes to none over
// kFullBytes, so that the log never holds much more than that.
constexpr unsigned long long kRotateBytes = 1024ULL * 1024ULL;
constexpr unsigned long long kFullBytes = 2ULL * 1024ULL * 1024ULL;

enum class LogSize { Room, Rotate, Full };

// What a run does with a log of Bytes.
constexpr LogSize LogSizeDecision(unsigned long long Bytes, bool MayRotate)
{
    return MayRotate ? (Bytes >= kRotateBytes ? LogSize::Rotate : LogSize::Room)
                     : (Bytes > kFullBytes ? LogSize::Full : LogSize::Room);
}

// The log folder's permissions: SYSTEM and the administrators have full
// control; users may create files and append to them (inherited by the
// files' creator, too), but not delete, rename or re-permission them, nor
// make folders.
constexpr const char kLogFolderSddl[] =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)(A;OIIO;0x12008d;;;OW)";

// The folder where the log-on task's runs log, with permissions that let
// users create log files and append to them, and nothing else. One that
// exists already is kept when SYSTEM, the administrators or the caller own
// it and it is a plain folder; false, with Problem, otherwise.
bool PrepareLogFolder(const std::string &Folder, std::string &Problem);

// What a log's full path (UTF-8, as GetFullPathNameW gives it) names: a
// file on a drive (a \\?\ path to one too, the prefix being only Windows'
// way past MAX_PATH), one on the network (\\server\share, \\?\UNC\), or a
// device (\\.\, another \\?\ form, or a reserved name such as NUL, CON,
// COM1 or LPT1 in any folder and with any extension). Only the first is
// logged to; a drive's own kind (a mapped network drive) is the
// platform's to tell.
enum class LogPathKind { Drive, Network, Device };
LogPathKind LogPathKindOf(const std::string &FullPath);

// The path without its \\?\ prefix, when it has one for a drive path.
std::string WithoutLongPathPrefix(const std::string &FullPath);

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    LogFile(LogFile &&) = delete;
    LogFile &operator=(LogFile &&) = delete;

    // Opens the file at Path (UTF-8) to append to it, creating it if need
    // be, and refuses it when it is a link or reparse point, has other names
    // (hard links), lies behind a folder that is a junction or link, is on a
    // network, or is full (see LogSizeDecision); MayRotate for SYSTEM's and
    // administrators' runs. False, with Problem, when refused.
    bool Open(const std::string &Path, bool MayRotate, std::string &Problem);

    // Appends Line, its line end included, in one write.
    bool Append(const std::string &Line);

private:
    // The platform's part (log_file_win32.cpp, or the native stand-in):
    // opening and checking the file, its size, and renaming it to NAME.1.
    bool OpenChecked(const std::string &Path, std::string &Problem);
    bool OpenedSize(unsigned long long &Bytes, std::string &Problem);
    void RotateAside();
    void Close();

    std::string Path;
    std::intptr_t Handle = -1;  // a HANDLE on Windows, a descriptor elsewhere; -1: none
};
