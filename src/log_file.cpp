// What a run does with the log it opens, the same on every platform: its
// size decides whether it has room, is full, or is renamed for a new one.
#include "log_file.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

bool StartsWith(const std::string &Text, const char *Prefix)
{
    return Text.compare(0, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

bool IsDrivePath(const std::string &Path)
{
    return Path.size() >= 3 && std::isalpha(static_cast<unsigned char>(Path[0])) != 0 && Path[1] == ':' &&
           (Path[2] == '\\' || Path[2] == '/');
}

// The last name of Path before its first '.', and without the blanks
// Windows drops, upper-cased: "nul.txt " is NUL.
std::string DeviceStem(const std::string &Path)
{
    const std::size_t Start = Path.find_last_of("\\/:");
    std::string Name = Path.substr(Start == std::string::npos ? 0 : Start + 1);
    Name.resize(std::min(Name.size(), Name.find('.')));
    while (!Name.empty() && Name.back() == ' ') {
        Name.pop_back();
    }
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char Character) { return static_cast<char>(std::toupper(Character)); });
    return Name;
}

const char *const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

bool IsReservedName(const std::string &Stem)
{
    if (std::any_of(std::begin(kDeviceNames), std::end(kDeviceNames),
                    [&Stem](const char *Name) { return Stem == Name; })) {
        return true;
    }
    return Stem.size() == 4 && (StartsWith(Stem, "COM") || StartsWith(Stem, "LPT")) && Stem[3] >= '1' && Stem[3] <= '9';
}

}  // namespace

std::string WithoutLongPathPrefix(const std::string &FullPath)
{
    return StartsWith(FullPath, "\\\\?\\") && IsDrivePath(FullPath.substr(4)) ? FullPath.substr(4) : FullPath;
}

LogPathKind LogPathKindOf(const std::string &FullPath)
{
    if (StartsWith(FullPath, "\\\\?\\UNC\\")) {
        return LogPathKind::Network;
    }
    const std::string Path = WithoutLongPathPrefix(FullPath);
    if (StartsWith(Path, "\\\\?\\") || StartsWith(Path, "\\\\.\\") || StartsWith(Path, "//./") ||
        StartsWith(Path, "//?/")) {
        return LogPathKind::Device;
    }
    if (StartsWith(Path, "\\\\") || StartsWith(Path, "//")) {
        return LogPathKind::Network;
    }
    return IsReservedName(DeviceStem(Path)) ? LogPathKind::Device : LogPathKind::Drive;
}

bool LogFile::Open(const std::string &GivenPath, bool Privileged, std::string &Problem, std::string &Warning)
{
    Path = GivenPath;
    if (!OpenFolder(Path, Problem)) {
        return false;
    }
    // A privileged run writes only where nobody else can change what it
    // writes into, and decides that before anything is made there.
    if (Privileged) {
        const std::string Because = UntrustedBecause(FolderSecurity(), SystemDirectoryOwner());
        if (!Because.empty()) {
            Problem = "its folder is not safe for a run as SYSTEM or an administrator: " + Because;
            Close();
            return false;
        }
    }
    unsigned long long Bytes = 0;
    if (!OpenFile(Privileged, Problem) || !OpenedSize(Bytes, Problem)) {
        return false;
    }
    LogSize Decision = LogSizeDecision(Bytes, Privileged);
    if (Decision == LogSize::Rotate) {
        std::string NotRenamed;
        if (RenameAside(NotRenamed)) {
            if (!OpenFile(Privileged, Problem) || !OpenedSize(Bytes, Problem)) {
                return false;
            }
        } else {
            Warning = "it cannot be renamed to " + FileName + ".1 (" + NotRenamed + ")";
        }
        // What is there now, by the rule of a run that cannot rotate it.
        Decision = LogSizeDecision(Bytes, false);
    }
    if (Decision == LogSize::Full) {
        Problem = Warning.empty() ? "it is over 2 MiB, and only SYSTEM's or an administrator's run starts a new one"
                                  : "it is over 2 MiB and " + Warning;
        Warning.clear();
        Close();
        return false;
    }
    return true;
}
