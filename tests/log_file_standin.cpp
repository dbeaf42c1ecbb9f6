// The native programs' log file, over the C++ streams: the path is a host
// path, in UTF-8 as the host takes it.
#include "log_file.h"

#include <fstream>

bool AppendToLog(const std::string &Path, const std::string &Line)
{
    std::ofstream Log(Path, std::ios::app | std::ios::binary);
    Log << Line;
    Log.flush();
    return static_cast<bool>(Log);
}
