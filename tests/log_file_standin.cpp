// The native programs' log file, with the Windows body's checks made by
// POSIX calls on the host: a symbolic link at the name stands for a reparse
// point, a second hard link is one, and a folder on the way that is a link
// makes the path reached differ from the path given.
#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "standin/standin.h"

namespace {

// Windows' error for what open said, so that the lines read alike on every
// target: a missing folder, a refusal, or anything else.
int WindowsError(int Error)
{
    return Error == ENOENT ? 3 : Error == EACCES || Error == EPERM ? 5 : 31;
}

std::string ReachedPath(const std::string &Path)
{
    char Reached[PATH_MAX];
    return realpath(Path.c_str(), Reached) != nullptr ? std::string(Reached) : std::string();
}

}  // namespace

LogFile::~LogFile()
{
    Close();
}

void LogFile::Close()
{
    for (std::intptr_t *Kept : {&Handle, &Folder}) {
        if (*Kept != -1) {
            close(static_cast<int>(*Kept));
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
    const std::string FolderPath = Given.parent_path().string();
    FileName = Given.filename().string();
    const int Opened = open(FolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Opened < 0) {
        // As Windows tells a missing folder (2) from a missing folder above it (3).
        const int Error = errno == ENOENT && std::filesystem::is_directory(Given.parent_path().parent_path())
                              ? 2
                              : WindowsError(errno);
        Problem = errno == ELOOP || errno == ENOTDIR
                      ? "a folder on its way is a junction or link"
                      : "its folder cannot be opened (Windows error " + std::to_string(Error) + ")";
        return false;
    }
    Folder = Opened;
    if (ReachedPath(FolderPath) != FolderPath) {
        Problem = "a folder on its way is a junction or link";
        Close();
        return false;
    }
    return true;
}

SecuredObject LogFile::FolderSecurity()
{
    SecuredObject Object;
    Object.Path = Path;
    Object.Security = standin::Current().LogFolderSecurity;
    return Object;
}

bool LogFile::OpenFile(bool /*ForRenaming*/, std::string &Problem)
{
    const int File = openat(static_cast<int>(Folder), FileName.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (File < 0) {
        Problem = errno == ELOOP ? "it is a link or another reparse point"
                                 : "it cannot be opened (Windows error " + std::to_string(WindowsError(errno)) + ")";
        return false;
    }
    Handle = File;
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
    fstat(static_cast<int>(Handle), &Status);
    Bytes = static_cast<unsigned long long>(Status.st_size);
    return true;
}

// POSIX renames by name only, in the folder the descriptor holds: the
// nearest to the Windows body's rename of the open file.
bool LogFile::RenameAside(std::string &Problem)
{
    const int Folded = static_cast<int>(Folder);
    if (renameat(Folded, FileName.c_str(), Folded, (FileName + ".1").c_str()) != 0) {
        Problem = "the rename failed (Windows error " + std::to_string(WindowsError(errno)) + ")";
        return false;
    }
    close(static_cast<int>(Handle));
    Handle = -1;
    return true;
}

bool LogFile::Append(const std::string &Line)
{
    return Handle != -1 && write(static_cast<int>(Handle), Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
}

namespace {

bool PrepareFolder(const std::string &Folder, mode_t Mode, std::string &Problem)
{
    if (mkdir(Folder.c_str(), Mode) == 0) {
        return true;
    }
    struct stat Status {};
    if (errno != EEXIST || lstat(Folder.c_str(), &Status) != 0) {
        Problem = "it cannot be created (Windows error " + std::to_string(WindowsError(errno)) + ")";
        return false;
    }
    if (S_ISLNK(Status.st_mode)) {
        Problem = "it is a junction or link";
    } else if (!S_ISDIR(Status.st_mode)) {
        Problem = "it exists and is not a folder";
    } else if (Status.st_uid != 0 && Status.st_uid != geteuid()) {
        Problem = "it exists and is owned by someone other than SYSTEM, the administrators or you";
    }
    return Problem.empty();
}

}  // namespace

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
