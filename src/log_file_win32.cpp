#include "log_file.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "wide_text_win32.h"

namespace {

const wchar_t *const kRotationMutexName = L"Global\\kx7mode-log";
constexpr DWORD kRotationWaitMilliseconds = 10000;

// The name given, refused when it is not UTF-8.
std::wstring WidePath(const std::string &Path)
{
    return WideFromText(CP_UTF8, MB_ERR_INVALID_CHARS, Path);
}

std::string ErrorText(const char *What)
{
    return std::string(What) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// The full path of Path, its folders in their long names.
std::wstring FullLongPath(const std::wstring &Path)
{
    std::vector<wchar_t> Full(32768);
    const DWORD FullLength = GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Full.size()), Full.data(), NULL);
    if (FullLength == 0 || FullLength >= Full.size()) {
        return std::wstring();
    }
    std::vector<wchar_t> Long(32768);
    const DWORD LongLength = GetLongPathNameW(Full.data(), Long.data(), static_cast<DWORD>(Long.size()));
    return LongLength == 0 || LongLength >= Long.size() ? std::wstring(Full.data()) : std::wstring(Long.data());
}

std::string Utf8(const std::wstring &Text)
{
    return TextFromWide(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()));
}

// What the full path names, a mapped network drive counted as the network.
LogPathKind PathKind(const std::wstring &Full)
{
    const std::string Path = WithoutLongPathPrefix(Utf8(Full));
    const LogPathKind Kind = LogPathKindOf(Utf8(Full));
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

typedef DWORD(WINAPI *FinalPathNameGet)(HANDLE, LPWSTR, DWORD, DWORD);

// The path the handle reaches, without its \\?\ prefix; empty where Windows
// lacks the call (XP), and that part of the check is skipped.
std::wstring FinalPath(HANDLE File)
{
    const HMODULE Kernel32 = GetModuleHandleW(L"kernel32.dll");
    const FinalPathNameGet Get = Kernel32 == NULL ? NULL
                                                : reinterpret_cast<FinalPathNameGet>(reinterpret_cast<void (*)()>(
                                                      GetProcAddress(Kernel32, "GetFinalPathNameByHandleW")));
    if (Get == NULL) {
        return std::wstring();
    }
    std::vector<wchar_t> Final(32768);
    const DWORD Length = Get(File, Final.data(), static_cast<DWORD>(Final.size()), 0);
    if (Length == 0 || Length >= Final.size()) {
        return std::wstring();
    }
    std::wstring Text(Final.data(), Length);
    if (Text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        return L"\\\\" + Text.substr(8);
    }
    return Text.compare(0, 4, L"\\\\?\\") == 0 ? Text.substr(4) : Text;
}

HANDLE ToHandle(std::intptr_t Value)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the class keeps its handle as an integer, as on every platform
    return reinterpret_cast<HANDLE>(Value);
}

// A security descriptor made from SDDL, freed in one place.
class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const wchar_t *Sddl)
    {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, &Descriptor, NULL)) {
            Descriptor = NULL;
        }
    }
    ~SecurityDescriptor() { LocalFree(Descriptor); }
    SecurityDescriptor(const SecurityDescriptor &) = delete;
    SecurityDescriptor &operator=(const SecurityDescriptor &) = delete;
    SecurityDescriptor(SecurityDescriptor &&) = delete;
    SecurityDescriptor &operator=(SecurityDescriptor &&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return Descriptor; }

private:
    PSECURITY_DESCRIPTOR Descriptor = NULL;
};

// Whether Owner is SYSTEM, the administrators, or the caller's own user.
bool IsTrustedOwner(PSID Owner)
{
    if (IsWellKnownSid(Owner, WinLocalSystemSid) || IsWellKnownSid(Owner, WinBuiltinAdministratorsSid)) {
        return true;
    }
    HANDLE Token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
        return false;
    }
    std::vector<unsigned char> User(512);
    DWORD Size = 0;
    const bool Own = GetTokenInformation(Token, TokenUser, User.data(), static_cast<DWORD>(User.size()), &Size) &&
                     EqualSid(Owner, reinterpret_cast<TOKEN_USER *>(User.data())->User.Sid);
    CloseHandle(Token);
    return Own;
}

// An existing log folder: a plain folder, not a junction or link, owned
// by someone trusted; otherwise whoever made it could read or swap the logs.
bool CheckExistingFolder(const std::wstring &Folder, std::string &Problem)
{
    const HANDLE Handle = CreateFileW(Folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (Handle == INVALID_HANDLE_VALUE) {
        Problem = ErrorText("it exists but cannot be opened");
        return false;
    }
    BY_HANDLE_FILE_INFORMATION Info = {};
    PSID Owner = NULL;
    PSECURITY_DESCRIPTOR Descriptor = NULL;
    const bool Read = GetFileInformationByHandle(Handle, &Info) != 0;
    const DWORD Error = GetSecurityInfo(Handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, NULL, NULL, NULL,
                                        &Descriptor);
    CloseHandle(Handle);
    bool Kept = false;
    if (!Read || Error != ERROR_SUCCESS) {
        Problem = "it exists but its owner cannot be read (Windows error " +
                  std::to_string(Read ? Error : GetLastError()) + ")";
    } else if ((Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Problem = "it exists and is not a folder";
    } else if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Problem = "it is a junction or link";
    } else if (!IsTrustedOwner(Owner)) {
        Problem = "it exists and is owned by someone other than SYSTEM, the administrators or you";
    } else {
        Kept = true;
    }
    LocalFree(Descriptor);
    return Kept;
}

}  // namespace

bool PrepareLogFolder(const std::string &Folder, std::string &Problem)
{
    const std::wstring Wide = WidePath(Folder);
    if (Wide.empty()) {
        Problem = "its name is not well-formed";
        return false;
    }
    const SecurityDescriptor Permissions(WideFromText(CP_UTF8, 0, kLogFolderSddl).c_str());
    if (Permissions.Get() == NULL) {
        Problem = ErrorText("its permissions cannot be made");
        return false;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Permissions.Get(), FALSE};
    if (CreateDirectoryW(Wide.c_str(), &Attributes)) {
        return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        Problem = ErrorText("it cannot be created");
        return false;
    }
    return CheckExistingFolder(Wide, Problem);
}

LogFile::~LogFile()
{
    Close();
}

void LogFile::Close()
{
    if (Handle != -1) {
        CloseHandle(ToHandle(Handle));
        Handle = -1;
    }
}

bool LogFile::OpenChecked(const std::string &Utf8Path, std::string &Problem)
{
    const std::wstring Wide = WidePath(Utf8Path);
    if (Wide.empty()) {
        Problem = "its name is not valid text";
        return false;
    }
    const std::wstring Full = FullLongPath(Wide);
    Problem = Full.empty() ? "its name is not a path" : KindProblem(PathKind(Full));
    if (!Problem.empty()) {
        return false;
    }
    // Not following a link: the handle is the name's own file.
    const HANDLE File = CreateFileW(Wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (File == INVALID_HANDLE_VALUE) {
        Problem = ErrorText("it cannot be opened");
        return false;
    }
    Handle = reinterpret_cast<std::intptr_t>(File);
    BY_HANDLE_FILE_INFORMATION Information = {};
    if (!GetFileInformationByHandle(File, &Information)) {
        Problem = ErrorText("it cannot be examined");
    } else if ((Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Problem = "it is a link or another reparse point";
    } else if (Information.nNumberOfLinks > 1) {
        Problem = "it has other names (hard links)";
    } else {
        const std::wstring Reached = FinalPath(File);
        // The long form once it exists, as the handle's path has it, and
        // without a \\?\ prefix, which the handle's path lacks too.
        const std::wstring Given = WideFromText(CP_UTF8, 0, WithoutLongPathPrefix(Utf8(FullLongPath(Wide))));
        if (!Reached.empty() && lstrcmpiW(Reached.c_str(), Given.c_str()) != 0) {
            Problem = PathKind(Reached) == LogPathKind::Network ? "it is on the network"
                                                                : "a folder on its way is a junction or link";
        }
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
    if (!GetFileSizeEx(ToHandle(Handle), &Size)) {
        Problem = ErrorText("its size cannot be read");
        Close();
        return false;
    }
    Bytes = static_cast<unsigned long long>(Size.QuadPart);
    return true;
}

// One run at a time renames it, and every run then opens the new one.
void LogFile::RotateAside()
{
    Close();
    const HANDLE Mutex = CreateMutexW(NULL, FALSE, kRotationMutexName);
    const DWORD Waited = Mutex == NULL ? WAIT_FAILED : WaitForSingleObject(Mutex, kRotationWaitMilliseconds);
    const std::wstring Wide = WidePath(Path);
    WIN32_FILE_ATTRIBUTE_DATA Attributes = {};
    const bool StillFull = GetFileAttributesExW(Wide.c_str(), GetFileExInfoStandard, &Attributes) &&
                           ((static_cast<unsigned long long>(Attributes.nFileSizeHigh) << 32U) |
                            Attributes.nFileSizeLow) >= kRotateBytes;
    if ((Waited == WAIT_OBJECT_0 || Waited == WAIT_ABANDONED) && StillFull) {
        MoveFileExW(Wide.c_str(), (Wide + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (Waited == WAIT_OBJECT_0 || Waited == WAIT_ABANDONED) {
        ReleaseMutex(Mutex);
    }
    if (Mutex != NULL) {
        CloseHandle(Mutex);
    }
}

bool LogFile::Append(const std::string &Line)
{
    if (Handle == -1) {
        return false;
    }
    DWORD Written = 0;
    return WriteFile(ToHandle(Handle), Line.data(), static_cast<DWORD>(Line.size()), &Written, NULL) != FALSE &&
           Written == Line.size();
}
