/*
 * Starts a program with fork and execvpe, waits for it under a single deadline and returns its
 * exit status with what it wrote. RunProcess builds the argument and environment arrays and opens
 * the output descriptors before the fork; the child only rearranges them and executes.
 * WaitUntilDeadline then watches the child through a pidfd and drains the pipe as data arrives,
 * while output sent to files is read back once the child has been reaped. A failed call that the
 * parent checks becomes an exception, and a failure in the child before the program starts shows
 * as exit status 126 or 127.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

// Reads errno, so call it directly after the failed call, before another one can overwrite it.
std::runtime_error SystemError(const std::string &Call)
{
    return std::runtime_error(Call + " failed: " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int Fd = -1) : Fd(Fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return Fd; }
    void Reset()
    {
        if (Fd >= 0) {
            close(Fd);
        }
        // With -1 here a later Reset or the destructor does nothing, and cannot close a number the
        // system has since given to another file.
        Fd = -1;
    }

private:
    int Fd;
};

// Reads what Fd holds now; false at end of file.
bool ReadAvailable(int Fd, std::string &Text)
{
    char Buffer[65536];
    while (true) {
        const ssize_t iRead = read(Fd, Buffer, sizeof Buffer);
        if (iRead > 0) {
            Text.append(Buffer, static_cast<std::size_t>(iRead));
        } else if (iRead == 0) {
            return false;
        } else if (errno == EAGAIN) {
            // Reached only on a non-blocking descriptor: the pipe is empty but still has a writer.
            // On a blocking one the read would wait, past the deadline if need be.
            return true;
        } else if (errno != EINTR) {
            throw SystemError("read");
        }
    }
}

int OpenOutput(const std::string &Path)
{
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) {
        throw SystemError("open " + Path);
    }
    return Fd;
}

// In the child: never returns.
[[noreturn]] void StartChild(const ProcessRun &Run, int StdoutFd, int StderrFd, std::vector<char *> &Argv,
                             std::vector<char *> &Envp)
{
    // A group of its own, so that at the deadline its children end with it.
    if (setpgid(0, 0) != 0 || chdir(Run.WorkingDirectory.c_str()) != 0 || dup2(StderrFd, 2) < 0) {
        // _exit skips the exit handlers and stdio buffers that fork copied from the parent, which
        // would otherwise run or be flushed twice.
        _exit(126);
    }
    // Standard input first, so that its descriptor cannot land on a closed
    // standard output.
    const int NullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (NullFd < 0 || dup2(NullFd, 0) < 0) {
        _exit(126);
    }
    if (Run.StdoutKind == ProcessRun::Closed) {
        close(1);
    } else if (dup2(StdoutFd, 1) < 0) {
        _exit(126);
    }
    execvpe(Argv[0], Argv.data(), Envp.data());
    _exit(127);
}

// The pointers borrow from Texts, which must stay alive and unchanged until the exec; the closing
// null marks the end of the array for execvpe.
std::vector<char *> Pointers(const std::vector<std::string> &Texts)
{
    std::vector<char *> List;
    for (const std::string &Text : Texts) {
        List.push_back(const_cast<char *>(Text.c_str()));
    }
    List.push_back(nullptr);
    return List;
}

int ExitStatusOf(int iStatus)
{
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Waits on the child (and reads the pipe, when there is one) until it ends
// or the deadline passes.
void WaitUntilDeadline(pid_t Child, int PipeFd, int iTimeoutSeconds, ProcessResult &Result)
{
    // A pidfd turns readable when the child ends, so one poll can watch both the child and the
    // pipe.
    const Descriptor ChildFd(static_cast<int>(pidfd_open(Child, 0)));
    if (ChildFd.Get() < 0) {
        throw SystemError("pidfd_open");
    }
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(iTimeoutSeconds);
    bool bPipeOpen = PipeFd >= 0;
    while (true) {
        // Worked out anew each round, so interruptions and steady output do not extend the
        // deadline. Fractions are cut off: 0.4 ms left counts as 0 and ends the wait.
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            // The negative number addresses the whole process group; the waitpid below still has
            // to reap the child.
            kill(-Child, SIGKILL);
            Result.bTimedOut = true;
            break;
        }
        pollfd Watched[2] = {{ChildFd.Get(), POLLIN, 0}, {PipeFd, POLLIN, 0}};
        const int iReady = poll(Watched, bPipeOpen ? 2 : 1, static_cast<int>(Left.count()));
        if (iReady < 0 && errno != EINTR) {
            throw SystemError("poll");
        }
        // POLLHUP may come without POLLIN once the writers are gone. ReadAvailable then returns
        // false and the pipe leaves the poll set, which would otherwise wake at once in every
        // round.
        if (bPipeOpen && (Watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            bPipeOpen = ReadAvailable(PipeFd, Result.Stdout);
        }
        if ((Watched[0].revents & POLLIN) != 0) {
            break;
        }
    }
    int iStatus = 0;
    if (waitpid(Child, &iStatus, 0) != Child) {
        throw SystemError("waitpid");
    }
    Result.iExitStatus = ExitStatusOf(iStatus);
    if (bPipeOpen) {
        ReadAvailable(PipeFd, Result.Stdout);  // all that the child wrote; a helper may hold the pipe open
    }
}

}  // namespace

std::string ReadWholeFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

ProcessResult RunProcess(const ProcessRun &Run, const std::string &ScratchDirectory)
{
    std::vector<std::string> Variables = Run.Environment;
    for (char **lpVariable = environ; *lpVariable != nullptr; ++lpVariable) {
        Variables.emplace_back(*lpVariable);
    }
    std::vector<char *> Argv = Pointers(Run.Arguments);
    std::vector<char *> Envp = Pointers(Variables);

    const std::string StdoutPath = ScratchDirectory + "/stdout";
    const std::string StderrPath = ScratchDirectory + "/stderr";
    // Both stay -1 unless a pipe is asked for, and WaitUntilDeadline takes a negative descriptor
    // to mean that there is none.
    int Pipe[2] = {-1, -1};
    // Only this end reads without blocking: the child writes as to any pipe.
    if (Run.StdoutKind == ProcessRun::Pipe &&
        (pipe2(Pipe, O_CLOEXEC) != 0 || fcntl(Pipe[0], F_SETFL, fcntl(Pipe[0], F_GETFL) | O_NONBLOCK) != 0)) {
        throw SystemError("pipe2");
    }
    const Descriptor PipeRead(Pipe[0]);
    Descriptor StdoutFd(Run.StdoutKind == ProcessRun::Pipe
                            ? Pipe[1]
                            : OpenOutput(Run.StdoutKind == ProcessRun::Full ? "/dev/full" : StdoutPath));
    Descriptor StderrFd(OpenOutput(StderrPath));

    const pid_t Child = fork();
    if (Child < 0) {
        throw SystemError("fork");
    }
    if (Child == 0) {
        StartChild(Run, StdoutFd.Get(), StderrFd.Get(), Argv, Envp);
    }
    // Without this, a kill at the deadline could come before the child has made its group.
    setpgid(Child, Child);  // as the child does, whichever runs first
    // While the parent holds the write end, the pipe cannot reach end of file.
    StdoutFd.Reset();
    StderrFd.Reset();
    ProcessResult Result;
    WaitUntilDeadline(Child, PipeRead.Get(), Run.iTimeoutSeconds, Result);
    if (Run.StdoutKind == ProcessRun::File) {
        Result.Stdout = ReadWholeFile(StdoutPath);
    }
    Result.Stderr = ReadWholeFile(StderrPath);
    return Result;
}
