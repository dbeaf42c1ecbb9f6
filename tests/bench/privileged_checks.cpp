// The checks that a privileged run of kx7modes makes before it asks the
// library, each once, in plain Win32: where it runs and as whom, who owns
// and who may change its folder, its programs and each folder above it up
// to the root, and for apply the change lock, made with its descriptor, its
// owner read back, waited on and released. checked_modes.exe is
// minimal_modes.exe with these first: the yardstick of kx7modes.exe's whole
// process with the checks it cannot leave out.
#include "privileged_checks.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

struct Token {
    bool bSystem = false;
    bool bAdministrator = false;
    bool bElevated = false;
    BYTE User[SECURITY_MAX_SID_SIZE] = {};
    BYTE Owner[SECURITY_MAX_SID_SIZE] = {};  // whom the token makes the owner of what it creates
};

bool Member(WELL_KNOWN_SID_TYPE Kind)
{
    BYTE Sid[SECURITY_MAX_SID_SIZE];
    DWORD Size = sizeof Sid;
    BOOL bMember = FALSE;
    return CreateWellKnownSid(Kind, NULL, Sid, &Size) && CheckTokenMembership(NULL, Sid, &bMember) && bMember;
}

// The session and console ids, SYSTEM and administrators membership, and
// the token's elevation and user.
Token WhereAndWho()
{
    Token Who;
    DWORD Session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &Session);
    const DWORD Console = WTSGetActiveConsoleSessionId();
    Who.bSystem = Member(WinLocalSystemSid);
    Who.bAdministrator = Member(WinBuiltinAdministratorsSid);
    HANDLE Process = NULL;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Process)) {
        TOKEN_ELEVATION Elevation = {};
        DWORD Size = 0;
        Who.bElevated = GetTokenInformation(Process, TokenElevation, &Elevation, sizeof Elevation, &Size) &&
                        Elevation.TokenIsElevated != 0;
        BYTE User[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];  // TOKEN_USER, then TOKEN_OWNER
        if (GetTokenInformation(Process, TokenUser, User, sizeof User, &Size)) {
            CopySid(sizeof Who.User, Who.User, reinterpret_cast<TOKEN_USER *>(User)->User.Sid);
        }
        if (GetTokenInformation(Process, TokenOwner, User, sizeof User, &Size)) {
            CopySid(sizeof Who.Owner, Who.Owner, reinterpret_cast<TOKEN_OWNER *>(User)->Owner);
        }
        CloseHandle(Process);
    }
    if (Session != Console) {
        std::printf("session %lu is not the console's (%lu)\n", Session, Console);
    }
    return Who;
}

bool Trusted(PSID Sid, const Token &Who)
{
    return IsWellKnownSid(Sid, WinLocalSystemSid) || IsWellKnownSid(Sid, WinBuiltinAdministratorsSid) ||
           (Who.bElevated && EqualSid(Sid, const_cast<BYTE *>(Who.User)));
}

// What nobody else may do to the folder or a program: write, append, delete,
// re-permission, take or add and delete what it holds; to a folder above:
// delete, rename what it holds, re-permission or take it.
constexpr DWORD kProgramRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kAboveRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// Reads Path's owner and DACL on a handle that does not follow a link, and
// says what is wrong with them.
void CheckObject(const wchar_t *Path, DWORD Rights, const Token &Who)
{
    HANDLE File = CreateFileW(Path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (File == INVALID_HANDLE_VALUE) {
        std::printf("warning: cannot read %ls (Windows error %lu)\n", Path, GetLastError());
        return;
    }
    PSID Owner = NULL;
    PACL Dacl = NULL;
    PSECURITY_DESCRIPTOR Descriptor = NULL;
    if (GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner, NULL,
                        &Dacl, NULL, &Descriptor) == ERROR_SUCCESS) {
        if (!Trusted(Owner, Who)) {
            std::printf("warning: %ls is owned by someone else\n", Path);
        }
        if (Dacl == NULL) {
            std::printf("warning: %ls has no DACL\n", Path);
        }
        for (DWORD i = 0; Dacl != NULL && i < Dacl->AceCount; ++i) {
            ACE_HEADER *Header = NULL;
            if (!GetAce(Dacl, i, reinterpret_cast<void **>(&Header)) || Header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
                (Header->AceFlags & INHERIT_ONLY_ACE) != 0) {
                continue;
            }
            auto *Allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(Header);
            if ((Allowed->Mask & Rights) != 0 && !Trusted(&Allowed->SidStart, Who)) {
                std::printf("warning: someone else may change %ls\n", Path);
            }
        }
        LocalFree(Descriptor);
    }
    CloseHandle(File);
}

// The program's folder, its programs that exist, and each folder above it.
void CheckChain(const Token &Who)
{
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(NULL, Path, MAX_PATH);
    wchar_t *Slash = Length == 0 || Length >= MAX_PATH ? NULL : std::wcsrchr(Path, L'\\');
    if (Slash == NULL) {
        return;
    }
    *Slash = L'\0';
    CheckObject(Path, kProgramRights, Who);
    static const wchar_t *const Programs[] = {L"kx7mode.exe", L"kx7modes.exe", L"kx7modesw.exe"};
    for (const wchar_t *Program : Programs) {
        wchar_t File[MAX_PATH];
        std::swprintf(File, MAX_PATH, L"%ls\\%ls", Path, Program);
        if (GetFileAttributesW(File) != INVALID_FILE_ATTRIBUTES) {
            CheckObject(File, kProgramRights, Who);
        }
    }
    // Up to the root, which keeps its backslash.
    while ((Slash = std::wcsrchr(Path, L'\\')) != NULL && Slash[1] != L'\0') {
        Slash[Slash == Path + 2 ? 1 : 0] = L'\0';
        CheckObject(Path, kAboveRights, Who);
    }
}

// The change lock, as apply takes it in an unheld namespace: opened, else
// made with its descriptor; its owner read back, waited on and released.
void TakeAndReleaseLock(const Token &Who)
{
    const wchar_t *const Name = L"Local\\kx7mode";
    HANDLE Mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, Name);
    if (Mutex == NULL) {
        PSECURITY_DESCRIPTOR Descriptor = NULL;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120001;;;AU)(A;;0x120001;;;OW)", SDDL_REVISION_1, &Descriptor,
                NULL)) {
            return;
        }
        SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor, FALSE};
        Mutex = CreateMutexW(&Attributes, FALSE, Name);
        LocalFree(Descriptor);
    }
    if (Mutex == NULL) {
        std::printf("cannot open the change lock\n");
        return;
    }
    PSID Owner = NULL;
    PSECURITY_DESCRIPTOR Descriptor = NULL;
    if (GetSecurityInfo(Mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, NULL, NULL, NULL, &Descriptor) ==
        ERROR_SUCCESS) {
        if (!Trusted(Owner, Who) && !EqualSid(Owner, const_cast<BYTE *>(Who.User)) &&
            !EqualSid(Owner, const_cast<BYTE *>(Who.Owner))) {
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
    const Token Who = WhereAndWho();
    if (Who.bSystem || Who.bAdministrator) {
        CheckChain(Who);
    }
    if (std::strcmp(Form, "apply") == 0) {
        TakeAndReleaseLock(Who);
    }
}
