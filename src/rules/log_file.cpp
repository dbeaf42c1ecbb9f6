// What a run does with the log it opens, the same on every platform: its
// size decides whether it has room, is full, or is renamed for a new one.
#include "rules/log_file.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/text_encoding.h"
#include "rules/windows_error.h"

namespace {

bool StartsWith(const std::string &Text, const char *Prefix)
{
    return Text.compare(0, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

// Whether Text starts with Prefix (ASCII) in any case: Windows reads
// \\?\UNC\ and \\?\unc\ alike.
bool StartsWithAnyCase(const std::string &Text, const char *Prefix)
{
    const std::size_t Length = std::char_traits<char>::length(Prefix);
    return Text.size() >= Length && std::equal(Prefix, Prefix + Length, Text.begin(), [](char Wanted, char Given) {
               return std::toupper(static_cast<unsigned char>(Wanted)) ==
                      std::toupper(static_cast<unsigned char>(Given));
           });
}

// Whose log any run may write: SYSTEM, the administrators, TrustedInstaller.
const char *const kTrustedLogOwners[] = {
    "S-1-5-18",
    "S-1-5-32-544",
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

// Windows' values for the calls that open the log.
constexpr unsigned long kFileAppendData = 0x0004;
constexpr unsigned long kFileTraverse = 0x0020;
constexpr unsigned long kFileReadAttributes = 0x0080;
constexpr unsigned long kDelete = 0x00010000UL;
constexpr unsigned long kReadControl = 0x00020000UL;
constexpr unsigned long kSynchronize = 0x00100000UL;
constexpr unsigned long kShareAll = 0x7;  // FILE_SHARE_READ, _WRITE, _DELETE
constexpr unsigned long kOpenExisting = 3;
constexpr unsigned long kFlagBackupSemantics = 0x02000000UL;
constexpr unsigned long kFlagOpenReparsePoint = 0x00200000UL;
constexpr unsigned long kFileOpenIf = 3;
constexpr unsigned long kFileSynchronousIoNonAlert = 0x00000020UL;
constexpr unsigned long kFileNonDirectoryFile = 0x00000040UL;
constexpr unsigned long kFileOpenReparsePoint = 0x00200000UL;
constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned long kObjectCaseInsensitive = 0x40;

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
    std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char Character) {
        return static_cast<char>(std::toupper(Character));
    });
    return Name;
}

const char *const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

bool IsReservedName(const std::string &Stem)
{
    if (std::any_of(
            std::begin(kDeviceNames), std::end(kDeviceNames), [&Stem](const char *Name) { return Stem == Name; })) {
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
    if (StartsWithAnyCase(FullPath, "\\\\?\\UNC\\")) {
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

std::string ExistingLogFolderProblem(const ExistingFolder &Found, const std::string &CallerSid)
{
    if (Found.Error != 0) {
        return "it exists but its owner cannot be read (" + WindowsError(Found.Error) + ")";
    }
    if (!Found.IsFolder) {
        return "it exists and is not a folder";
    }
    if (Found.IsLink) {
        return "it is a junction or link";
    }
    if (!OwnedBySystemAdministratorsOr(Found.OwnerSid, {CallerSid})) {
        return "it exists and is owned by " + (Found.OwnerSid.empty() ? std::string("nobody") : Found.OwnerSid) +
               ", not SYSTEM, the administrators or you";
    }
    return std::string();
}

std::string UsersOwnLogName(const std::string &Path, const std::string &Sid)
{
    const std::size_t Start = Path.find_last_of("\\/:");
    const std::size_t Dot = Path.find_last_of('.');
    const bool Extension = Dot != std::string::npos && (Start == std::string::npos || Dot > Start + 1);
    return Extension ? Path.substr(0, Dot) + "-" + Sid + Path.substr(Dot) : Path + "-" + Sid;
}

std::string LogOwnerProblem(const std::string &OwnerSid, const std::string &UserSid)
{
    if (OwnerSid.empty()) {
        return "its owner cannot be read";
    }
    if (OwnerSid == UserSid || std::any_of(std::begin(kTrustedLogOwners),
                                           std::end(kTrustedLogOwners),
                                           [&OwnerSid](const char *Sid) { return OwnerSid == Sid; })) {
        return std::string();
    }
    return "it is owned by " + OwnerSid + ", not you, SYSTEM, the administrators or TrustedInstaller";
}

std::string ReachedProblem(const std::string &Reached, const std::string &Given, bool OfFile)
{
    // Either slash, and a root folder with or without its last one.
    const auto Compared = [](std::string Text) {
        std::replace(Text.begin(), Text.end(), '/', '\\');
        if (!Text.empty() && Text.back() == '\\') {
            Text.pop_back();
        }
        return UpperCaseText(Text);
    };
    if (Reached.empty() || Compared(Reached) == Compared(Given)) {
        return std::string();
    }
    if (LogPathKindOf(Reached) == LogPathKind::Network) {
        return "it is on the network";
    }
    return OfFile ? "it is a link: its name leads to " + Reached : "a folder on its way is a junction or link";
}

LogOpenCall LogFolderOpenCall()
{
    LogOpenCall Call;
    Call.Access = kFileTraverse | kReadControl | kFileReadAttributes | kSynchronize;
    Call.Share = kShareAll;
    Call.Disposition = kOpenExisting;
    Call.Options = kFlagBackupSemantics | kFlagOpenReparsePoint;
    return Call;
}

LogOpenCall LogFileOpenCall(bool ForRenaming)
{
    // Appends only, so that each write lands whole at the end; reads its
    // owner; the name's own file in the checked folder, never what a link
    // there points to.
    LogOpenCall Call;
    Call.Access = kFileAppendData | kFileReadAttributes | kReadControl | kSynchronize | (ForRenaming ? kDelete : 0);
    Call.Share = kShareAll;
    Call.Disposition = kFileOpenIf;
    Call.Options = kFileNonDirectoryFile | kFileSynchronousIoNonAlert | kFileOpenReparsePoint;
    Call.FileAttributes = kFileAttributeNormal;
    Call.NameAttributes = kObjectCaseInsensitive;
    return Call;
}

// The file opened in the checked folder, and then checked itself: it must
// be the name's own file, and whose it is must allow the run to write it.
bool LogFile::OpenChecked(bool ForRenaming, unsigned long long &Bytes, std::string &Problem)
{
    if (!OpenFile(ForRenaming, Problem)) {
        return false;
    }
    const std::string Folded = FolderPath.empty() || FolderPath.back() == '\\' ? FolderPath : FolderPath + "\\";
    Problem = ReachedProblem(ReachedPath(true), Folded + FileName, true);
    if (Problem.empty()) {
        Problem = LogOwnerProblem(OpenedOwner(), LogUserSid());
    }
    if (!Problem.empty()) {
        Close();
        return false;
    }
    return OpenedSize(Bytes, Problem);
}

bool LogFile::Open(const std::string &GivenPath, const LogRules &Rules, std::string &Problem, std::string &Warning)
{
    Path = GivenPath;
    if (!OpenFolder(Path, Problem)) {
        return false;
    }
    Problem = ReachedProblem(ReachedPath(false), FolderPath, false);
    if (!Problem.empty()) {
        Close();
        return false;
    }
    // A privileged run writes only where nobody else can change what it
    // writes into, and decides that before anything is made there.
    if (Rules.Privileged) {
        const std::string Because = UntrustedBecause(FolderSecurity(), SystemDirectoryOwner());
        if (!Because.empty()) {
            Problem = "its folder is not safe for a run as SYSTEM or an administrator: " + Because;
            Close();
            return false;
        }
    }
    unsigned long long Bytes = 0;
    if (!OpenChecked(Rules.Rotates, Bytes, Problem)) {
        return false;
    }
    LogSize Decision = LogSizeDecision(Bytes, Rules.Rotates);
    if (Decision == LogSize::Rotate) {
        std::string NotRenamed;
        if (RenameAside(NotRenamed)) {
            if (!OpenChecked(Rules.Rotates, Bytes, Problem)) {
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
