// The checks that a privileged run of kx7modes makes before it asks the
// library, each once, in plain Win32: where it runs and as whom; who owns
// the system directory; and, from the volume's root down, each folder above
// the program's, its folder and its programs: not a link, leading where it
// is named, owned and changeable by none but SYSTEM, the administrators,
// TrustedInstaller and the system directory's owner. For apply, the change
// lock: made with its descriptor, its owner read back (and, when it is
// neither SYSTEM nor the administrators, compared with the running user's),
// waited on and released. checked_modes.exe is minimal_modes.exe with these
// first: the yardstick of kx7modes.exe's whole process with the checks it
// cannot leave out.
#include "privileged_checks.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

bool Member(WELL_KNOWN_SID_TYPE Kind)
{
    BYTE Sid[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof Sid;
    BOOL bMember = FALSE;
    return CreateWellKnownSid(Kind, nullptr, Sid, &Size) && CheckTokenMembership(nullptr, Sid, &bMember) && bMember;
}

// Whether the run is SYSTEM's or an administrator's, after the session and
// console ids.
bool Privileged()
{
    DWORD Session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &Session);
    const DWORD Console = WTSGetActiveConsoleSessionId();
    if (Session != Console) {
        std::printf("session %lu is not the console's (%lu)\n", Session, Console);
    }
    const bool bSystem = Member(WinLocalSystemSid);
    return Member(WinBuiltinAdministratorsSid) || bSystem;
}

// S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464, laid out
// as a SID.
struct {
    BYTE Revision = SID_REVISION;
    BYTE Count = 6;
    BYTE Authority[6] = {0, 0, 0, 0, 0, 5};
    DWORD Parts[6] = {80, 956008885UL, 3418522649UL, 1831038044UL, 1853292631UL, 2271478464UL};
} TrustedInstaller;

BYTE SystemOwner[SECURITY_MAX_SID_SIZE] = {};  // the system directory's, when read

bool Trusted(PSID Sid)
{
    return IsWellKnownSid(Sid, WinLocalSystemSid) || IsWellKnownSid(Sid, WinBuiltinAdministratorsSid) ||
           EqualSid(Sid, &TrustedInstaller) || (IsValidSid(SystemOwner) && EqualSid(Sid, SystemOwner));
}

// The creator's entries and OWNER RIGHTS give nobody else a right.
bool Harmless(PSID Sid)
{
    return IsWellKnownSid(Sid, WinCreatorOwnerSid) || IsWellKnownSid(Sid, WinCreatorGroupSid) ||
           IsWellKnownSid(Sid, WinCreatorOwnerRightsSid);
}

HANDLE OpenAsItIs(const wchar_t *Path)
{
    return CreateFileW(Path,
                       READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr,
                       OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

void ReadSystemOwner()
{
    wchar_t Path[MAX_PATH + 1];
    const UINT Length = GetSystemDirectoryW(Path, MAX_PATH + 1);
    HANDLE File = Length == 0 || Length > MAX_PATH ? INVALID_HANDLE_VALUE : OpenAsItIs(Path);
    if (File == INVALID_HANDLE_VALUE) {
        return;
    }
    PSID Owner = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(
            File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr, &Descriptor) ==
        ERROR_SUCCESS) {
        CopySid(sizeof SystemOwner, SystemOwner, Owner);
        LocalFree(Descriptor);
    }
    CloseHandle(File);
}

// What nobody else may do to the folder or a program: write, append, delete,
// re-permission, take or add and delete what it holds; to a folder above:
// delete, rename what it holds, re-permission or take it.
constexpr DWORD kProgramRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kAboveRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// Path without the prefix of Windows' own names ("\\?\", "\\?\UNC\" for
// "\\"), compared with Path in any case.
bool LeadsTo(const wchar_t *Path, const wchar_t *Final)
{
    if (std::wcsncmp(Final, L"\\\\?\\UNC\\", 8) == 0 || std::wcsncmp(Final, L"\\\\?\\unc\\", 8) == 0) {
        return std::wcsncmp(Path, L"\\\\", 2) == 0 &&
               CompareStringOrdinal(Path + 2, -1, Final + 8, -1, TRUE) == CSTR_EQUAL;
    }
    const wchar_t *Bare = std::wcsncmp(Final, L"\\\\?\\", 4) == 0 ? Final + 4 : Final;
    return CompareStringOrdinal(Path, -1, Bare, -1, TRUE) == CSTR_EQUAL;
}

// The SID of an allowing ACE; null for an ACE of another kind.
PSID AllowedSid(ACE_HEADER *Header)
{
    switch (Header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: return &reinterpret_cast<ACCESS_ALLOWED_ACE *>(Header)->SidStart;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        auto *Object = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE *>(Header);
        BYTE *Sid = reinterpret_cast<BYTE *>(&Object->ObjectType);
        Sid += (Object->Flags & ACE_OBJECT_TYPE_PRESENT) != 0 ? sizeof(GUID) : 0;
        Sid += (Object->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0 ? sizeof(GUID) : 0;
        return Sid;
    }
    default: return nullptr;
    }
}

// Opens Path on a handle that does not follow a link, and says what is
// wrong: a reparse point, a final path that is not Path, an owner or an
// allowing ACE of someone else.
void CheckObject(const wchar_t *Path, DWORD Rights)
{
    HANDLE File = OpenAsItIs(Path);
    BY_HANDLE_FILE_INFORMATION Info = {};
    if (File == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(File, &Info)) {
        std::printf("warning: cannot read %ls (Windows error %lu)\n", Path, GetLastError());
        if (File != INVALID_HANDLE_VALUE) {
            CloseHandle(File);
        }
        return;
    }
    if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        std::printf("warning: %ls is a link\n", Path);
    }
    static wchar_t Final[32768];
    const DWORD Length = GetFinalPathNameByHandleW(File, Final, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0 || Length >= 32768 || !LeadsTo(Path, Final)) {
        std::printf("warning: %ls leads elsewhere\n", Path);
    }
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(File,
                        SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &Owner,
                        nullptr,
                        &Dacl,
                        nullptr,
                        &Descriptor) == ERROR_SUCCESS) {
        if (!Trusted(Owner)) {
            std::printf("warning: %ls is owned by someone else\n", Path);
        }
        if (Dacl == nullptr) {
            std::printf("warning: %ls has no DACL\n", Path);
        }
        for (DWORD i = 0; Dacl != nullptr && i < Dacl->AceCount; ++i) {
            ACE_HEADER *Header = nullptr;
            if (!GetAce(Dacl, i, reinterpret_cast<void **>(&Header)) || (Header->AceFlags & INHERIT_ONLY_ACE) != 0) {
                continue;
            }
            const PSID Sid = AllowedSid(Header);
            if (Sid != nullptr && (reinterpret_cast<ACCESS_ALLOWED_ACE *>(Header)->Mask & Rights) != 0 &&
                !Trusted(Sid) && !Harmless(Sid)) {
                std::printf("warning: someone else may change %ls\n", Path);
            }
        }
        LocalFree(Descriptor);
    }
    CloseHandle(File);
}

// From the root down, each folder above the program's, its folder, and its
// programs that exist; the image's path in its long names.
void CheckChain()
{
    wchar_t Image[MAX_PATH];
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Image, MAX_PATH);
    const DWORD Long = Length == 0 || Length >= MAX_PATH ? 0 : GetLongPathNameW(Image, Path, MAX_PATH);
    wchar_t *Slash = Long == 0 || Long >= MAX_PATH ? nullptr : std::wcsrchr(Path, L'\\');
    if (Slash == nullptr) {
        return;
    }
    *Slash = L'\0';
    // The root keeps its backslash.
    for (wchar_t *Cut = std::wcschr(Path, L'\\'); Cut != nullptr; Cut = std::wcschr(Cut + 1, L'\\')) {
        const wchar_t Kept = Cut[Cut == Path + 2 ? 1 : 0];
        Cut[Cut == Path + 2 ? 1 : 0] = L'\0';
        CheckObject(Path, kAboveRights);
        Cut[Cut == Path + 2 ? 1 : 0] = Kept;
    }
    CheckObject(Path, kProgramRights);
    static const wchar_t *const Programs[] = {L"kx7mode.exe", L"kx7modes.exe", L"kx7modesw.exe"};
    for (const wchar_t *Program : Programs) {
        wchar_t File[MAX_PATH];
        std::swprintf(File, MAX_PATH, L"%ls\\%ls", Path, Program);
        if (GetFileAttributesW(File) != INVALID_FILE_ATTRIBUTES) {
            CheckObject(File, kProgramRights);
        }
    }
}

// Whether Sid is the running user's or the owner its token gives what it
// creates.
bool RunningUser(PSID Sid)
{
    HANDLE Process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Process)) {
        return false;
    }
    BYTE Buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];  // TOKEN_USER, then TOKEN_OWNER
    DWORD Size = 0;
    bool bOwn = GetTokenInformation(Process, TokenUser, Buffer, sizeof Buffer, &Size) &&
                EqualSid(Sid, reinterpret_cast<TOKEN_USER *>(Buffer)->User.Sid);
    bOwn = bOwn || (GetTokenInformation(Process, TokenOwner, Buffer, sizeof Buffer, &Size) &&
                    EqualSid(Sid, reinterpret_cast<TOKEN_OWNER *>(Buffer)->Owner));
    CloseHandle(Process);
    return bOwn;
}

// The change lock, as apply takes it in an unheld namespace: opened, else
// made with its descriptor; its owner read back, waited on and released.
void TakeAndReleaseLock()
{
    const wchar_t *const Name = L"Local\\kx7mode";
    HANDLE Mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, Name);
    if (Mutex == nullptr) {
        PSECURITY_DESCRIPTOR Descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120001;;;AU)(A;;0x120001;;;OW)",
                SDDL_REVISION_1,
                &Descriptor,
                nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor, FALSE};
        Mutex = CreateMutexW(&Attributes, FALSE, Name);
        LocalFree(Descriptor);
    }
    if (Mutex == nullptr) {
        std::printf("cannot open the change lock\n");
        return;
    }
    PSID Owner = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(
            Mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr, &Descriptor) ==
        ERROR_SUCCESS) {
        if (!IsWellKnownSid(Owner, WinLocalSystemSid) && !IsWellKnownSid(Owner, WinBuiltinAdministratorsSid) &&
            !RunningUser(Owner)) {
            std::printf("the change lock is someone else's\n");
        }
        LocalFree(Descriptor);
    }
    const DWORD Waited = WaitForSingleObject(Mutex, 10000);
    if (Waited == WAIT_OBJECT_0 || Waited == WAIT_ABANDONED) {
        ReleaseMutex(Mutex);
    }
    CloseHandle(Mutex);
}

}  // namespace

void PrivilegedChecks(const char *Form)
{
    if (Privileged()) {
        ReadSystemOwner();
        CheckChain();
    }
    if (std::strcmp(Form, "apply") == 0) {
        TakeAndReleaseLock();
    }
}
