// kx7modes' log file: the one place where the program writes a file.
// Windows' body opens it by its wide path without following a link, and
// checks that same handle before it writes; the native test build's body
// makes the same checks with POSIX calls.
#pragma once

#include <cstdint>
#include <string>

#include "object_security.h"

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
// files' creator, too), but not read, delete, rename or re-permission them,
// nor make folders; so a user can neither read the task's log nor hold it
// open for reading to silence the others.
constexpr const char kLogFolderSddl[] =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008c;;;BU)(A;OIIO;0x12008c;;;OW)";

// The folder inside it where the privileged runs (the fleet recipes, as
// SYSTEM) log: SYSTEM's and the administrators' alone, protected, so that
// nobody else can even open a file there.
constexpr const char kSystemLogFolderSddl[] = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The folder where the log-on task's runs log, with kLogFolderSddl, and
// its folder "system" with kSystemLogFolderSddl. One that exists already
// is kept when SYSTEM, the administrators or the caller own it and it is a
// plain folder; false, with Problem, otherwise.
bool PrepareLogFolders(const std::string &Folder, std::string &Problem);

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
    // network or a device, or is full (see LogSizeDecision); Privileged for
    // SYSTEM's and administrators' runs, which also refuse a folder that
    // others may change. Its folder is opened and checked first, then the
    // file is opened in that folder, so that a refusal leaves nothing
    // behind. False, with Problem, when refused; Warning, when it is kept
    // though it could not be renamed aside.
    bool Open(const std::string &Path, bool Privileged, std::string &Problem, std::string &Warning);

    // Appends Line, its line end included, in one write.
    bool Append(const std::string &Line);

private:
    // The platform's part (log_file_win32.cpp, or the native stand-in),
    // each step on the handles, never again by name: opening and checking
    // Path's folder, its security, opening and checking the file in it
    // (ForRenaming: with the right to rename it), its size, and renaming it
    // to NAME.1 in that folder, which closes it.
    bool OpenFolder(const std::string &Path, std::string &Problem);
    SecuredObject FolderSecurity();
    bool OpenFile(bool ForRenaming, std::string &Problem);
    bool OpenedSize(unsigned long long &Bytes, std::string &Problem);
    bool RenameAside(std::string &Problem);
    void Close();

    std::string Path;
    std::string FileName;         // the last name of Path, in its folder
    std::intptr_t Folder = -1;    // a HANDLE on Windows, a descriptor elsewhere; -1: none
    std::intptr_t Handle = -1;    // the file's, likewise
};
