#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

std::runtime_error SystemError(const std::string &Call)
{
    return std::runtime_error(Call + " failed: " + std::strerror(errno));
}

std::string ReadWholeFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::string ReadAll(int Fd)
{
    std::string Text;
    char Buffer[4096];
    ssize_t iRead;
    while ((iRead = read(Fd, Buffer, sizeof Buffer)) > 0 || (iRead < 0 && errno == EINTR)) {
        if (iRead > 0) {
            Text.append(Buffer, static_cast<std::size_t>(iRead));
        }
    }
    return Text;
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
    if (chdir(Run.WorkingDirectory.c_str()) != 0 || dup2(StderrFd, 2) < 0) {
        _exit(126);
    }
    if (Run.StdoutKind == ProcessRun::Closed) {
        close(1);
    } else if (dup2(StdoutFd, 1) < 0) {
        _exit(126);
    }
    const int NullFd = open("/dev/null", O_RDONLY);
    if (NullFd >= 0) {
        dup2(NullFd, 0);
    }
    execvpe(Argv[0], Argv.data(), Envp.data());
    _exit(127);
}

int WaitWithTimeout(pid_t Child, int iTimeoutSeconds)
{
    for (int iTenths = 0;; ++iTenths) {
        int iStatus = 0;
        const pid_t Done = waitpid(Child, &iStatus, WNOHANG);
        if (Done == Child) {
            return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
        }
        if (Done < 0 && errno != EINTR) {
            throw SystemError("waitpid");
        }
        if (iTenths >= iTimeoutSeconds * 10) {
            kill(Child, SIGKILL);
            waitpid(Child, &iStatus, 0);
            throw std::runtime_error("timed out after " + std::to_string(iTimeoutSeconds) + " s");
        }
        usleep(100000);
    }
}

}  // namespace

ProcessResult RunProcess(const ProcessRun &Run, const std::string &ScratchDirectory)
{
    std::vector<char *> Argv;
    for (const std::string &Argument : Run.Arguments) {
        Argv.push_back(const_cast<char *>(Argument.c_str()));
    }
    Argv.push_back(nullptr);
    std::vector<std::string> Variables = Run.Environment;
    for (char **lpVariable = environ; *lpVariable != nullptr; ++lpVariable) {
        Variables.emplace_back(*lpVariable);
    }
    std::vector<char *> Envp;
    for (const std::string &Variable : Variables) {
        Envp.push_back(const_cast<char *>(Variable.c_str()));
    }
    Envp.push_back(nullptr);

    const std::string StdoutPath = ScratchDirectory + "/stdout";
    const std::string StderrPath = ScratchDirectory + "/stderr";
    int Pipe[2] = {-1, -1};
    int StdoutFd;
    if (Run.StdoutKind == ProcessRun::Pipe) {
        if (pipe2(Pipe, O_CLOEXEC) != 0) {
            throw SystemError("pipe2");
        }
        StdoutFd = Pipe[1];
    } else {
        StdoutFd = OpenOutput(Run.StdoutKind == ProcessRun::Full ? "/dev/full" : StdoutPath);
    }
    const int StderrFd = OpenOutput(StderrPath);

    const pid_t Child = fork();
    if (Child < 0) {
        throw SystemError("fork");
    }
    if (Child == 0) {
        StartChild(Run, StdoutFd, StderrFd, Argv, Envp);
    }
    close(StdoutFd);
    close(StderrFd);
    ProcessResult Result;
    if (Run.StdoutKind == ProcessRun::Pipe) {
        Result.Stdout = ReadAll(Pipe[0]);
        close(Pipe[0]);
    }
    Result.iExitStatus = WaitWithTimeout(Child, Run.iTimeoutSeconds);
    if (Run.StdoutKind == ProcessRun::File) {
        Result.Stdout = ReadWholeFile(StdoutPath);
    }
    Result.Stderr = ReadWholeFile(StderrPath);
    return Result;
}
