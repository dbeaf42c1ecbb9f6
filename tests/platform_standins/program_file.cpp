/*
 * Reads a whole file of the host by POSIX calls and gives its failures as Windows error numbers.
 * The opening asked for is recorded before the file is touched, in one list that lasts as long as
 * the process, so a failed opening is in it too.
 */
#include "platform_standins/program_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::vector<ProgramFileOpening> &ProgramFileOpenings()
{
    static std::vector<ProgramFileOpening> Openings;
    return Openings;
}

bool ReadProgramFile(const std::string &Path, const ProgramFileOpening &Opening, std::string &Bytes,
                     unsigned long &Error)
{
    ProgramFileOpenings().push_back(Opening);
    Bytes.clear();
    // With O_NOFOLLOW a symbolic link as the last part of the path fails with ELOOP, which the
    // next lines give as 1920.
    const int File = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (File < 0) {
        Error = errno == ENOENT ? 2 : errno == ELOOP ? 1920 : 5;  // not found, cannot be accessed, denied
        return false;
    }
    char Chunk[65536];
    ssize_t Read = 0;
    while ((Read = read(File, Chunk, sizeof Chunk)) > 0) {
        Bytes.append(Chunk, static_cast<std::size_t>(Read));
    }
    close(File);
    Error = Read < 0 ? 30 : 0;  // ERROR_READ_FAULT
    return Read == 0;
}
