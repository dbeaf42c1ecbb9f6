// Runs a program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

struct ProcessRun {
    std::vector<std::string> Arguments;    // Arguments[0] is the program, found on PATH
    std::vector<std::string> Environment;  // NAME=value, ahead of this process's own
    std::string WorkingDirectory;
    enum Stdout { File, Pipe, Closed, Full };  // Full: /dev/full, every write fails
    Stdout StdoutKind = File;
    int iTimeoutSeconds = 120;
};

struct ProcessResult {
    int iExitStatus = -1;    // 0 to 255; -1 when ended by a signal
    bool bTimedOut = false;  // still running at the deadline, and killed
    std::string Stdout;
    std::string Stderr;
};

// Waits for the child against one deadline; output that a child's own
// children keep open is read as far as it was written. Throws
// std::runtime_error naming the call that failed.
ProcessResult RunProcess(const ProcessRun &Run, const std::string &ScratchDirectory);

// The whole of a file, or nothing when it cannot be read.
std::string ReadWholeFile(const std::string &Path);
