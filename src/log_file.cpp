// What a run does with the log it opens, the same on every platform: its
// size decides whether it has room, is full, or is renamed for a new one.
#include "log_file.h"

bool LogFile::Open(const std::string &GivenPath, bool MayRotate, std::string &Problem)
{
    Path = GivenPath;
    unsigned long long Bytes = 0;
    if (!OpenChecked(Path, Problem) || !OpenedSize(Bytes, Problem)) {
        return false;
    }
    switch (LogSizeDecision(Bytes, MayRotate)) {
    case LogSize::Room: return true;
    case LogSize::Full:
        Problem = "it is over 2 MiB, and only SYSTEM's or an administrator's run starts a new one";
        Close();
        return false;
    case LogSize::Rotate: break;
    }
    RotateAside();
    return OpenChecked(Path, Problem);
}
