// The native programs' log file, with the Windows body's checks made by
// POSIX calls on the host: a symbolic link at the name stands for a reparse
// point (followed, as Wine does, when the open call does not ask for the
// name's own file), a second hard link is one, and a descriptor's path in
// /proc stands for the path a handle reaches. Files of the user running
// the tests are the running user's; others' are owned by the SID
// S-1-5-21-1-2-3-UID (root's, when the tests run as another, SYSTEM's).
#include "rules/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vendor_standin/standin.h"
#include "rules/windows_error.h"

namespace {

// Windows' error for what open said, so that the lines read alike on every
// target: a missing folder, a refusal, or anything else.
unsigned long ErrorOf(int Error)
{
    return Error == ENOENT ? 3 : Error == EACCES || Error == EPERM ? 5 : 31;
}

std::string OwnerSidOf(uid_t Owner)
{
    return Owner == geteuid() ? LogUserSid()
           : Owner == 0       ? std::string("S-1-5-18")
                              : "S-1-5-21-1-2-3-" + std::to_string(Owner);
}

}  // namespace

struct LogFile::Handles {
    int Folder = -1;  // descriptors; -1: none
    int File = -1;
};

LogFile::LogFile() : Held(new Handles) {}

LogFile::~LogFile()
{
    Close();
}

void LogFile::Close()
{
    for (int *Kept : {&Held->File, &Held->Folder}) {
        if (*Kept != -1) {
            close(*Kept);
            *Kept = -1;
        }
    }
}

bool LogFile::OpenFolder(const std::string &GivenName, std::string &Problem)
{
    Close();
    switch (LogPathKindOf(GivenName)) {
    case LogPathKind::Network: Problem = "it is on the network"; return false;
    case LogPathKind::Device: Problem = "it names a device, not a file"; return false;
    case LogPathKind::Drive: break;
    }
    const std::filesystem::path Given = std::filesystem::absolute(GivenName).lexically_normal();
    const std::string Wanted = Given.parent_path().string();
    FileName = Given.filename().string();
    const int Opened = open(Wanted.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Opened < 0) {
        // As Windows tells a missing folder (2) from a missing folder above it (3).
        const unsigned long Error =
            errno == ENOENT && std::filesystem::is_directory(Given.parent_path().parent_path()) ? 2UL : ErrorOf(errno);
        Problem = errno == ELOOP || errno == ENOTDIR ? "a folder on its way is a junction or link"
                                                     : "its folder cannot be opened (" + WindowsError(Error) + ")";
        return false;
    }
    Held->Folder = Opened;
    FolderPath = Wanted;
    return true;
}

std::string LogFile::ReachedPath(bool OfFile)
{
    std::error_code Error;
    const std::filesystem::path Reached =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(OfFile ? Held->File : Held->Folder), Error);
    return Error ? std::string() : Reached.string();
}

std::string LogFile::OpenedOwner()
{
    struct stat Status {};
    return fstat(Held->File, &Status) == 0 ? OwnerSidOf(Status.st_uid) : std::string();
}

SecuredObject LogFile::FolderSecurity()
{
    SecuredObject Object;
    Object.Path = Path;
    Object.Security = standin::Current().LogFolderSecurity;
    return Object;
}

// The open call's own values decide: appending, creating, and not
// following a link at the name.
bool LogFile::OpenFile(bool ForRenaming, std::string &Problem)
{
    const LogOpenCall Call = LogFileOpenCall(ForRenaming);
    const int Flags = O_WRONLY | O_CLOEXEC | ((Call.Access & 0x4UL) != 0 ? O_APPEND : 0) |
                      (Call.Disposition == 3 ? O_CREAT : 0) | ((Call.Options & 0x200000UL) != 0 ? O_NOFOLLOW : 0);
    const int File = openat(Held->Folder, FileName.c_str(), Flags, 0644);
    if (File < 0) {
        Problem = errno == ELOOP ? "it is a link or another reparse point"
                                 : "it cannot be opened (" + WindowsError(ErrorOf(errno)) + ")";
        return false;
    }
    Held->File = File;
    struct stat Status {};
    if (fstat(File, &Status) != 0) {
        Problem = "it cannot be examined";
    } else if (Status.st_nlink > 1) {
        Problem = "it has other names (hard links)";
    }
    if (!Problem.empty()) {
        Close();
        return false;
    }
    return true;
}

bool LogFile::OpenedSize(unsigned long long &Bytes, std::string &)
{
    struct stat Status {};
    fstat(Held->File, &Status);
    Bytes = static_cast<unsigned long long>(Status.st_size);
    return true;
}

// POSIX renames by name only, in the folder the descriptor holds: the
// nearest to the Windows body's rename of the open file.
bool LogFile::RenameAside(std::string &Problem)
{
    const int Folded = Held->Folder;
    if (renameat(Folded, FileName.c_str(), Folded, (FileName + ".1").c_str()) != 0) {
        Problem = "the rename failed (" + WindowsError(ErrorOf(errno)) + ")";
        return false;
    }
    close(Held->File);
    Held->File = -1;
    return true;
}

bool LogFile::Append(const std::string &Line)
{
    return Held->File != -1 && write(Held->File, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
}

namespace {

bool PrepareFolder(const std::string &Folder, mode_t Mode, std::string &Problem)
{
    if (mkdir(Folder.c_str(), Mode) == 0) {
        return true;
    }
    struct stat Status {};
    if (errno != EEXIST || lstat(Folder.c_str(), &Status) != 0) {
        Problem = "it cannot be created (" + WindowsError(ErrorOf(errno)) + ")";
        return false;
    }
    ExistingFolder Found;
    Found.IsLink = S_ISLNK(Status.st_mode);
    Found.IsFolder = S_ISDIR(Status.st_mode) || Found.IsLink;  // as Windows reads a junction
    Found.OwnerSid = OwnerSidOf(Status.st_uid);
    Problem = ExistingLogFolderProblem(Found, LogUserSid());
    return Problem.empty();
}

}  // namespace

std::string LogUserSid()
{
    const SessionInfo &Where = standin::Current().Session.Where;
    return Where.System ? "S-1-5-18" : Where.Administrator ? "S-1-5-21-1-2-3-500" : "S-1-5-21-1-2-3-1001";
}

// The folder users write into, and its folder system, the privileged runs'.
bool PrepareLogFolders(const std::string &Folder, std::string &Problem)
{
    if (!PrepareFolder(Folder, 0733, Problem)) {
        return false;
    }
    if (!PrepareFolder(Folder + "/system", 0700, Problem)) {
        Problem = "its folder system: " + Problem;
        return false;
    }
    return true;
}
