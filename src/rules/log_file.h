// kx7modes' log file: the one place where the program writes a file.
// Windows' body opens it by its wide path without following a link, and
// checks that same handle before it writes; the native test build's body
// makes the same checks with POSIX calls.
#pragma once

#include <memory>
#include <string>

#include "rules/object_security.h"
#include "platform/pinned.h"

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
// control; users may list it and create files, but not make folders; a
// file's owner (its creator) may append to it and rename or delete it, to
// rotate it, and nobody else but SYSTEM and the administrators has any
// right on it: so no user reads, forges or fills another's log, nor holds
// it open to silence it, and the owner cannot re-permission it (OWNER
// RIGHTS replaces the owner's implied right to).
constexpr const char kLogFolderSddl[] = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x13008c;;;OW)";

// The folder inside it where the privileged runs (the fleet recipes, as
// SYSTEM) log: SYSTEM's and the administrators' alone, protected, so that
// nobody else can even open a file there.
constexpr const char kSystemLogFolderSddl[] = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The folder where the log-on task's runs log, with kLogFolderSddl, and
// its folder "system" with kSystemLogFolderSddl. One that exists already
// is kept when SYSTEM, the administrators or the caller own it and it is a
// plain folder (ExistingLogFolderProblem); false, with Problem, otherwise.
bool PrepareLogFolders(const std::string &Folder, std::string &Problem);

// What the platform found at an existing log folder.
struct ExistingFolder {
    unsigned long Error = 0;  // Windows' error when its owner could not be read
    bool IsFolder = false;
    bool IsLink = false;  // a junction, link or other reparse point
    std::string OwnerSid;
};

// Why an existing log folder is not kept by a run of CallerSid; empty when
// it is: whoever else owns it could read or swap the logs.
std::string ExistingLogFolderProblem(const ExistingFolder &Found, const std::string &CallerSid);

// The running user's SID, which the log's owner is checked against and
// which names a user's own log.
std::string LogUserSid();

// A user's own log beside Path: its user's SID before the last name's
// extension ("C:\kx7\log\kx7modes.log" -> "...\kx7modes-S-1-5-21-...-1001.log").
std::string UsersOwnLogName(const std::string &Path, const std::string &Sid);

// Why a log whose file is owned by OwnerSid is refused to a run of
// UserSid; empty when the run's own user, SYSTEM, the administrators or
// TrustedInstaller own it.
std::string LogOwnerProblem(const std::string &OwnerSid, const std::string &UserSid);

// Why a handle that reached Reached (its final path, less the \\?\ prefix)
// does not hold Given itself, both full paths; compared without
// case, as Windows names files. Empty when it does, or when Reached is
// empty (Windows without the call). OfFile: the log file itself, which a
// link at its name leads elsewhere; otherwise its folder.
std::string ReachedProblem(const std::string &Reached, const std::string &Given, bool OfFile);

// How Windows is asked to open the log's folder (CreateFileW) and then the
// log in it (NtCreateFile, relative to the folder's handle), decided here
// and passed through: never following a link at either.
struct LogOpenCall {
    unsigned long Access = 0;
    unsigned long Share = 0;
    unsigned long Disposition = 0;     // OPEN_EXISTING, or NtCreateFile's FILE_OPEN_IF
    unsigned long Options = 0;         // CreateFileW's flags, or NtCreateFile's CreateOptions
    unsigned long FileAttributes = 0;  // of a file it makes
    unsigned long NameAttributes = 0;  // OBJECT_ATTRIBUTES' Attributes
};
LogOpenCall LogFolderOpenCall();
// ForRenaming: with the right to rename it aside.
LogOpenCall LogFileOpenCall(bool ForRenaming);

// Whether the rename aside replaces an older NAME.1 (one that is a link is
// replaced itself, never followed).
constexpr bool kLogRenameReplaces = true;

// What a run may do with its log: Privileged, SYSTEM's and administrators'
// runs, refuse a folder that others may change; Rotates, a run that may
// rename a full log aside (theirs, and a watcher's with its own file).
struct LogRules {
    bool Privileged = false;
    bool Rotates = false;
};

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
    LogFile();
    ~LogFile();
    KX7_PINNED(LogFile);

    // Opens the file at Path (UTF-8) to append to it, creating it if need
    // be, and refuses it when it is a link or reparse point or its handle
    // reaches another file, has other names (hard links), is owned by
    // someone else (LogOwnerProblem), lies behind a folder that is a
    // junction or link, is on a network or a device, or is full (see
    // LogSizeDecision, Rules.Rotates deciding); Rules.Privileged also
    // refuses a folder that others may change. Its folder is opened and
    // checked first, then the file is opened in that folder, so that a
    // refused folder gets nothing made in it. False, with Problem, when
    // refused; Warning, when it is kept though it could not be renamed aside.
    bool Open(const std::string &Path, const LogRules &Rules, std::string &Problem, std::string &Warning);

    // Appends Line, its line end included, in one write.
    bool Append(const std::string &Line);

private:
    bool OpenChecked(bool ForRenaming, unsigned long long &Bytes, std::string &Problem);

    // The platform's part (log_file_win32.cpp, or the native stand-in),
    // each step on the handles, never again by name: opening and checking
    // Path's folder (setting FolderPath and FileName), its security, the
    // path the folder's or the file's handle reaches, opening and checking
    // the file in it by LogFileOpenCall(ForRenaming), its owner's SID
    // (empty when it cannot be read), its size, and renaming it to NAME.1
    // in that folder, which closes it.
    bool OpenFolder(const std::string &Path, std::string &Problem);
    SecuredObject FolderSecurity();
    std::string ReachedPath(bool OfFile);
    bool OpenFile(bool ForRenaming, std::string &Problem);
    std::string OpenedOwner();
    bool OpenedSize(unsigned long long &Bytes, std::string &Problem);
    bool RenameAside(std::string &Problem);
    void Close();

    std::string Path;
    std::string FolderPath;  // Path's folder, full, without the \\?\ prefix
    std::string FileName;    // the last name of Path, in its folder
    struct Handles;          // the platform's: the folder's and the file's, each owned
    std::unique_ptr<Handles> Held;
};
