// Runs a program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

struct ProcessRun {
    std::vector<std::string> Arguments;    // Arguments[0] is the program
    std::vector<std::string> Environment;  // NAME=value, added to this process's
    std::string WorkingDirectory;
    enum Stdout { File, Pipe, Closed, Full };  // Full: /dev/full, every write fails
    Stdout StdoutKind = File;
    int iTimeoutSeconds = 120;
};

struct ProcessResult {
    int iExitStatus = -1;  // 0 to 255; -1 when killed by a signal
    std::string Stdout;
    std::string Stderr;
};

// Throws std::runtime_error naming the call that failed.
ProcessResult RunProcess(const ProcessRun &Run, const std::string &ScratchDirectory);
