/*
 * Prepares the log's folders, then opens, appends to and renames the log by handle, so that what
 * was checked is what is used. OpenFolder comes first: it checks the folder and keeps its handle.
 * OpenFile then opens the file name relative to that handle, and OpenedSize, Append and
 * RenameAside work on the file's own handle. Steps that can be refused put the reason in Problem,
 * worded to follow the name of the file or folder.
 */
#include "rules/log_file.h"

#include <windows.h>

#include <aclapi.h>

#include <utility>
#include <vector>

#include "platform/win32/object_security_win32.h"
#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"
#include "rules/windows_error.h"

namespace {

// Reads the thread's last error, so it must be called straight after the call that failed, before
// another one replaces it.
std::string ErrorText(const char *What)
{
    return std::string(What) + " (" + WindowsError(GetLastError()) + ")";
}

// The full path of Path, its folders in their long names.
std::wstring FullLongPath(const std::wstring &Path)
{
    std::wstring Full;
    if (!PathFromCall(
            [&Path](wchar_t *Buffer, DWORD Room) { return GetFullPathNameW(Path.c_str(), Room, Buffer, nullptr); },
            Full)) {
        return std::wstring();
    }
    std::wstring Long;
    // GetLongPathNameW fails for a path that does not exist, such as a log not yet written; the
    // full path is then kept, with any short names in it.
    const bool Found = PathFromCall(
        [&Full](wchar_t *Buffer, DWORD Room) { return GetLongPathNameW(Full.c_str(), Buffer, Room); }, Long);
    return Found ? Long : Full;
}

// What the full path names, a mapped network drive counted as the network.
LogPathKind PathKind(const std::wstring &Full)
{
    const std::string Path = WithoutLongPathPrefix(Utf8FromWide(Full));
    const LogPathKind Kind = LogPathKindOf(Utf8FromWide(Full));
    // The first three characters are the root, "Z:\" of "Z:\logs\a.log", which is what
    // GetDriveTypeW takes. The prefix has to be off first, or they would be "\\?". A mapped drive
    // looks local by its letter, so Windows is asked.
    const std::wstring Root = WideFromText(CP_UTF8, 0, Path.substr(0, 3));
    return Kind == LogPathKind::Drive && GetDriveTypeW(Root.c_str()) == DRIVE_REMOTE ? LogPathKind::Network : Kind;
}

// Why a log at a path of Kind is refused; empty for a file on a drive.
std::string KindProblem(LogPathKind Kind)
{
    return Kind == LogPathKind::Network  ? "it is on the network"
           : Kind == LogPathKind::Device ? "it names a device, not a file"
                                         : std::string();
}

using FinalPathNameGet = DWORD(WINAPI *)(HANDLE, LPWSTR, DWORD, DWORD);

// The path the handle reaches, without its \\?\ prefix; empty where Windows
// lacks the call (XP), and that part of the check is skipped.
std::wstring FinalPath(HANDLE File)
{
    const FinalPathNameGet Get = LoadedModuleCall<FinalPathNameGet>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (Get == nullptr) {
        return std::wstring();
    }
    std::wstring Text;
    if (!PathFromCall([Get, File](wchar_t *Buffer, DWORD Room) { return Get(File, Buffer, Room, 0); }, Text)) {
        return std::wstring();
    }
    // Tested before the plain prefix, which it also begins with: "\\?\UNC\server\share" becomes
    // "\\server\share", whereas cutting four characters would leave "UNC\server\share".
    if (Text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        return L"\\\\" + Text.substr(8);
    }
    return Text.compare(0, 4, L"\\\\?\\") == 0 ? Text.substr(4) : Text;
}

// ntdll's calls that open a file relative to a folder's handle and rename
// one by its handle; ntdll is in every process, so nothing is loaded.
struct UnicodeText {
    // Both lengths count bytes, not characters, and the text needs no final null. ntdll reads this
    // and the next structures by layout, so the order and width of their members must not change.
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct ObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    // cppcheck-suppress unusedStructMember ; read by NtCreateFile
    UnicodeText *ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
struct IoStatus {
    ULONG_PTR Status;  // an NTSTATUS, in a pointer's width as the union Windows declares
    ULONG_PTR Information;
};
struct RenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    // Only the start of the name: the rest runs on past the structure, in the larger block that
    // RenameAside allocates.
    WCHAR FileName[1];
};
using FileCreate = LONG(WINAPI *)(PHANDLE, ACCESS_MASK, ObjectAttributes *, IoStatus *, PLARGE_INTEGER, ULONG, ULONG,
                                  ULONG, ULONG, PVOID, ULONG);
using FileInformationSet = LONG(WINAPI *)(HANDLE, IoStatus *, PVOID, ULONG, int);
using StatusToError = ULONG(WINAPI *)(LONG);

constexpr int kFileRenameInformation = 10;

// Callers test the result for null before they use it, so a call that ntdll lacks becomes a
// reported failure.
template <typename Call>
Call NtdllCall(const char *Name)
{
    return LoadedModuleCall<Call>(L"ntdll.dll", Name);
}

// ntdll's calls return their error as a status and do not set the last error, so ErrorText would
// report something unrelated. The status is turned into a Windows error first, or 0 if the
// converter is not found.
std::string StatusText(const char *What, LONG Status)
{
    const StatusToError ToError = NtdllCall<StatusToError>("RtlNtStatusToDosError");
    return std::string(What) + " (" + WindowsError(ToError == nullptr ? 0UL : ToError(Status)) + ")";
}

// The folder part of a full path, the root keeping its backslash ("C:\"),
// and the last name in Name.
std::wstring FolderOf(const std::wstring &Full, std::wstring &Name)
{
    const std::size_t Cut = Full.find_last_of(L'\\');
    if (Cut == std::wstring::npos) {
        return std::wstring();
    }
    Name = Full.substr(Cut + 1);
    const std::wstring Folder = Full.substr(0, Cut);
    // A root is "C:" (2 characters) or "\\?\C:" (6) once cut. It needs its backslash back, as "C:"
    // alone means the current directory on that drive.
    const bool Root = Folder.size() == 2 || (Folder.size() == 6 && Folder.compare(0, 4, L"\\\\?\\") == 0);
    return Root ? Folder + L"\\" : Folder;
}

// What is at a folder that exists, for ExistingLogFolderProblem.
bool CheckExistingFolder(const std::wstring &Folder, std::string &Problem)
{
    const LogOpenCall Call = LogFolderOpenCall();
    const OwnedFile Handle = OwnedFile(
        CreateFileW(Folder.c_str(), Call.Access, Call.Share, nullptr, Call.Disposition, Call.Options, nullptr));
    if (!Handle) {
        Problem = ErrorText("it exists but cannot be opened");
        return false;
    }
    // The attributes are read from the open handle, not by name, so they are those of the folder
    // that was opened.
    BY_HANDLE_FILE_INFORMATION Info = {};
    if (!GetFileInformationByHandle(Handle.Get(), &Info)) {
        Problem = ErrorText("it exists but cannot be examined");
        return false;
    }
    const SecuredObject Object = SecuredObjectOf(Handle.Get(), Utf8FromWide(Folder), TrustRole::Program);
    ExistingFolder Found;
    Found.Error = Object.Error;
    Found.IsFolder = (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Found.IsLink = (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Found.OwnerSid = Object.Security.OwnerSid;
    Problem = ExistingLogFolderProblem(Found, LogUserSid());
    return Problem.empty();
}

// Creates first and looks only if that fails, which leaves no gap between a test and the creation.
// The permissions from Sddl go only to a folder made here; one that exists is checked and left as
// it is.
bool PrepareFolder(const std::wstring &Folder, const char *Sddl, std::string &Problem)
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Permissions = DescriptorFromSddl(Sddl);
    if (!Permissions) {
        Problem = ErrorText("its permissions cannot be made");
        return false;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Permissions.Get(), FALSE};
    if (CreateDirectoryW(Folder.c_str(), &Attributes)) {
        return true;
    }
    // Windows gives this error for a file of that name too, which is why the check also asks
    // whether it is a folder.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        Problem = ErrorText("it cannot be created");
        return false;
    }
    return CheckExistingFolder(Folder, Problem);
}

}  // namespace

std::string LogUserSid()
{
    return ProcessTokenSid(TokenUser);
}

bool PrepareLogFolders(const std::string &Folder, std::string &Problem)
{
    const std::wstring Wide = WideFromUtf8(Folder);
    if (Wide.empty()) {
        Problem = "its name is not well-formed";
        return false;
    }
    // The outer folder comes first, as CreateDirectoryW makes one level only. If the inner one
    // then fails, the outer one stays.
    if (!PrepareFolder(Wide, kLogFolderSddl, Problem)) {
        return false;
    }
    if (!PrepareFolder(Wide + L"\\system", kSystemLogFolderSddl, Problem)) {
        Problem = "its folder system: " + Problem;
        return false;
    }
    return true;
}

struct LogFile::Handles {
    OwnedFile Folder;  // CreateFileW's
    OwnedHandle File;  // NtCreateFile's
};

LogFile::LogFile() : Held(new Handles) {}

LogFile::~LogFile() = default;

// Afterwards Append returns false, and OpenFolder must succeed again before OpenFile.
void LogFile::Close()
{
    Held->File.Reset();
    Held->Folder.Reset();
}

// Closes what was open before it checks anything, so a failure leaves no handle held. FolderPath
// and FileName change only at the end, once every check has passed; until then they keep their
// earlier values. The file itself need not exist.
bool LogFile::OpenFolder(const std::string &Utf8Path, std::string &Problem)
{
    Close();
    const std::wstring Wide = WideFromUtf8(Utf8Path);
    if (Wide.empty()) {
        Problem = "its name is not valid text";
        return false;
    }
    const std::wstring Full = FullLongPath(Wide);
    Problem = Full.empty() ? "its name is not a path" : KindProblem(PathKind(Full));
    if (!Problem.empty()) {
        return false;
    }
    std::wstring Name;
    const std::wstring Wanted = FolderOf(Full, Name);
    if (Wanted.empty() || Name.empty()) {
        Problem = "its name is not a path";
        return false;
    }
    // Not following a link: the handle is the folder's own.
    const LogOpenCall Call = LogFolderOpenCall();
    OwnedFile Opened = OwnedFile(
        CreateFileW(Wanted.c_str(), Call.Access, Call.Share, nullptr, Call.Disposition, Call.Options, nullptr));
    if (!Opened) {
        Problem = ErrorText("its folder cannot be opened");
        return false;
    }
    BY_HANDLE_FILE_INFORMATION Information = {};
    if (!GetFileInformationByHandle(Opened.Get(), &Information)) {
        Problem = ErrorText("its folder cannot be examined");
    } else if ((Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Problem = "its folder is not a folder";
    } else if ((Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Problem = "a folder on its way is a junction or link";
    }
    if (!Problem.empty()) {
        return false;
    }
    // The long form is asked for again, of the folder alone: it exists, whereas for a new log the
    // first attempt failed on the missing file and kept short names.
    FolderPath = WithoutLongPathPrefix(Utf8FromWide(FullLongPath(Wanted)));
    FileName = Utf8FromWide(Name);
    Held->Folder = std::move(Opened);
    return true;
}

// The folder's path needs OpenFolder to have succeeded, the file's needs OpenFile as well.
std::string LogFile::ReachedPath(bool OfFile)
{
    return Utf8FromWide(FinalPath(OfFile ? Held->File.Get() : Held->Folder.Get()));
}

std::string LogFile::OpenedOwner()
{
    return SecuredObjectOf(Held->File.Get(), Path, TrustRole::Program).Security.OwnerSid;
}

SecuredObject LogFile::FolderSecurity()
{
    return SecuredObjectOf(Held->Folder.Get(), WithoutLongPathPrefix(Path), TrustRole::Program);
}

// The bare name is looked up in the folder held open, so renaming or replacing a folder on the
// path after OpenFolder cannot lead to another file. When the opening itself fails the folder
// stays open and the call can be repeated; when a check on the opened file fails, both handles are
// closed.
bool LogFile::OpenFile(bool ForRenaming, std::string &Problem)
{
    const FileCreate Create = NtdllCall<FileCreate>("NtCreateFile");
    std::wstring Name = WideFromText(CP_UTF8, 0, FileName);
    // In bytes, as UnicodeText wants: "kx7.log" has 7 characters and gives 14.
    const USHORT Bytes = static_cast<USHORT>(Name.size() * sizeof(wchar_t));  // a file name: well within 64 KiB
    UnicodeText Text = {Bytes, Bytes, &Name[0]};
    const LogOpenCall Call = LogFileOpenCall(ForRenaming);
    ObjectAttributes Attributes = {sizeof Attributes, Held->Folder.Get(), &Text, Call.NameAttributes, nullptr, nullptr};
    IoStatus Io = {};
    HANDLE File = nullptr;
    // A negative status is a failure, so -1 sends a missing call down the same way as a refused
    // one.
    const LONG Status = Create == nullptr ? -1
                                          : Create(&File,
                                                   Call.Access,
                                                   &Attributes,
                                                   &Io,
                                                   nullptr,
                                                   Call.FileAttributes,
                                                   Call.Share,
                                                   Call.Disposition,
                                                   Call.Options,
                                                   nullptr,
                                                   0);
    if (Status < 0) {
        Problem = StatusText("it cannot be opened", Status);
        return false;
    }
    // Owned before the checks, so that Close lets it go when one of them fails.
    Held->File = OwnedHandle(File);
    BY_HANDLE_FILE_INFORMATION Information = {};
    // A plain file has one link. A count of 2 means that a second name, perhaps in another folder,
    // leads to the same data, and lines appended here would show up there.
    if (!GetFileInformationByHandle(File, &Information)) {
        Problem = ErrorText("it cannot be examined");
    } else if ((Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Problem = "it is a link or another reparse point";
    } else if (Information.nNumberOfLinks > 1) {
        Problem = "it has other names (hard links)";
    }
    if (!Problem.empty()) {
        Close();
        return false;
    }
    return true;
}

bool LogFile::OpenedSize(unsigned long long &Bytes, std::string &Problem)
{
    LARGE_INTEGER Size = {};
    if (!GetFileSizeEx(Held->File.Get(), &Size)) {
        // The text is made before Close, which could change the last error.
        Problem = ErrorText("its size cannot be read");
        Close();
        return false;
    }
    Bytes = static_cast<unsigned long long>(Size.QuadPart);
    return true;
}

// The open file itself is renamed, in its checked folder, over NAME.1
// itself (a link there is replaced, never followed); then it is closed.
bool LogFile::RenameAside(std::string &Problem)
{
    const FileInformationSet Set = NtdllCall<FileInformationSet>("NtSetInformationFile");
    const std::wstring Target = WideFromText(CP_UTF8, 0, FileName + ".1");
    // The structure's size already covers one character and padding, so the block is a little
    // larger than needed. On 64-bit Windows "kx7.log.1" takes 24 + 18 = 42 bytes, and the name
    // fills bytes 20 to 37.
    std::vector<unsigned char> Storage(sizeof(RenameInformation) + Target.size() * sizeof(wchar_t));
    auto *Rename = reinterpret_cast<RenameInformation *>(Storage.data());
    Rename->ReplaceIfExists = static_cast<BOOLEAN>(kLogRenameReplaces);
    // With a folder handle here, the bare target name is placed in that folder, whatever its path
    // has come to mean.
    Rename->RootDirectory = Held->Folder.Get();
    Rename->FileNameLength = static_cast<ULONG>(Target.size()) * static_cast<ULONG>(sizeof(wchar_t));
    CopyMemory(Rename->FileName, Target.data(), Rename->FileNameLength);
    IoStatus Io = {};
    // Windows wants DELETE access on the handle for a rename, so the file must have been opened
    // with ForRenaming set. On failure it stays open.
    const LONG Status =
        Set == nullptr ? -1
                       : Set(Held->File.Get(), &Io, Rename, static_cast<ULONG>(Storage.size()), kFileRenameInformation);
    if (Status < 0) {
        Problem = StatusText("the rename failed", Status);
        return false;
    }
    // The folder stays open, so OpenFile can follow at once to start a new log under the old name.
    Held->File.Reset();
    return true;
}

// Writes Line as it is, adding no line end. It returns false when no file is open, and also when
// Windows took only part of the line; that part is not removed.
bool LogFile::Append(const std::string &Line)
{
    if (!Held->File) {
        return false;
    }
    DWORD Written = 0;
    return WriteFile(Held->File.Get(), Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr) != FALSE &&
           Written == Line.size();
}
