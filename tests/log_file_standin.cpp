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

namespace {

// The path given, made absolute and lexically tidied, links not followed.
std::string GivenPath(const std::string &Path)
{
    return std::filesystem::absolute(Path).lexically_normal().string();
}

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
    if (Handle != -1) {
        close(static_cast<int>(Handle));
        Handle = -1;
    }
}

bool LogFile::OpenChecked(const std::string &GivenName, std::string &Problem)
{
    switch (LogPathKindOf(GivenName)) {
    case LogPathKind::Network: Problem = "it is on the network"; return false;
    case LogPathKind::Device: Problem = "it names a device, not a file"; return false;
    case LogPathKind::Drive: break;
    }
    const int File = open(GivenName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    } else if (ReachedPath(GivenName) != GivenPath(GivenName)) {
        Problem = "a folder on its way is a junction or link";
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

void LogFile::RotateAside()
{
    Close();
    std::rename(Path.c_str(), (Path + ".1").c_str());
}

bool LogFile::Append(const std::string &Line)
{
    return Handle != -1 && write(static_cast<int>(Handle), Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
}

bool PrepareLogFolder(const std::string &Folder, std::string &Problem)
{
    if (mkdir(Folder.c_str(), 0733) == 0) {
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
