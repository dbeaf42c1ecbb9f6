#include "rules/object_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/object_security_win32.h"
#include "platform/win32/owned_win32.h"
#include "rules/security_descriptor.h"
#include "platform/win32/wide_text_win32.h"

namespace {

static_assert(kChainOpenAccess == (READ_CONTROL | FILE_READ_ATTRIBUTES), "Windows' own values");
static_assert(kChainOpenFlags == (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT), "Windows' own values");
static_assert(kFinalPathFlags == (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS), "Windows' own values");

using FinalPathNameGet = DWORD(WINAPI *)(HANDLE, LPWSTR, DWORD, DWORD);

// Where Handle leads, as Windows names it; empty where Windows lacks the
// call (XP). False, with Windows' last error, when the call fails.
bool FinalPathOf(HANDLE Handle, std::string &Final)
{
    static const FinalPathNameGet Get =
        LoadedModuleCall<FinalPathNameGet>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (Get == nullptr) {
        return true;
    }
    std::wstring Path;
    if (!PathFromCall([Handle](wchar_t *Buffer, DWORD Room) { return Get(Handle, Buffer, Room, kFinalPathFlags); },
                      Path)) {
        return false;
    }
    Final = Utf8FromWide(Path);
    return true;
}

// Path in its long names, so that a program started by its short name
// ("C:\PROGRA~1\...") is checked, and compared with where its handles lead,
// by the names they give; Path itself when Windows cannot.
std::wstring LongPath(const std::wstring &Path)
{
    std::wstring Long;
    const bool Found = PathFromCall(
        [&Path](wchar_t *Buffer, DWORD Room) { return GetLongPathNameW(Path.c_str(), Buffer, Room); }, Long);
    return Found ? Long : Path;
}

// Path's object as it is, a link or junction itself, never what it leads to.
OwnedFile OpenAsItIs(const std::wstring &Path)
{
    return OwnedFile(CreateFileW(Path.c_str(),
                                 kChainOpenAccess,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr,
                                 OPEN_EXISTING,
                                 kChainOpenFlags,
                                 nullptr));
}

// Place's object as it is: whether it is a link, where its handle leads,
// its owner and DACL.
SecuredObject Read(const SecuredObject &Place)
{
    const OwnedFile Handle = OpenAsItIs(WideFromUtf8(Place.Path));
    BY_HANDLE_FILE_INFORMATION Info = {};
    std::string Final;
    if (!Handle || !GetFileInformationByHandle(Handle.Get(), &Info) || !FinalPathOf(Handle.Get(), Final)) {
        SecuredObject Object = Place;
        Object.Error = GetLastError();
        return Object;
    }
    SecuredObject Object = SecuredObjectOf(Handle.Get(), Place.Path, Place.Role);
    Object.Link = (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Object.FinalPath = Final;
    return Object;
}

// Whether Place is one of the programs, which are checked only where they
// are, and is not there.
bool Absent(const SecuredObject &Place)
{
    return Place.Program && GetFileAttributesW(WideFromUtf8(Place.Path).c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Its owner alone, read on a handle to the folder itself. Whether it is a
// link is not asked: the system directory and the Windows folder above it
// can be changed only by SYSTEM, TrustedInstaller and the administrators,
// who are trusted already, so no standard user can make it one; and
// whoever could can replace what every privileged process loads from it.
// Where it leads and who else may change it are Windows' own affair.
std::string OwnerOfSystemDirectory()
{
    std::wstring Folder;
    if (!PathFromCall([](wchar_t *Buffer, DWORD Room) { return GetSystemDirectoryW(Buffer, Room); }, Folder)) {
        return std::string();
    }
    const OwnedFile Handle = OpenAsItIs(Folder);
    if (!Handle) {
        return std::string();
    }
    return OwnerSidOf(Handle.Get(), SE_FILE_OBJECT);
}

// Of Places, the programs that exist and every folder, each read on its
// own handle.
std::vector<SecuredObject> ReadChain(const std::vector<SecuredObject> &Places)
{
    std::vector<SecuredObject> Chain;
    for (const SecuredObject &Place : Places) {
        if (!Absent(Place)) {
            Chain.push_back(Read(Place));
        }
    }
    return Chain;
}

}  // namespace

SecuredObject SecuredObjectOf(HANDLE Handle, const std::string &Path, TrustRole Role)
{
    SecuredObject Object;
    Object.Path = Path;
    Object.Role = Role;
    LocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    const DWORD Error = GetSecurityInfo(Handle,
                                        SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        Descriptor.Out());
    if (Error != ERROR_SUCCESS) {
        Object.Error = Error;
        return Object;
    }
    // Self-relative, as GetSecurityInfo makes it: read in portable code.
    Object.Security = DescribedDescriptor(static_cast<const unsigned char *>(Descriptor.Get()),
                                          GetSecurityDescriptorLength(Descriptor.Get()));
    return Object;
}

std::vector<SecuredObject> ProgramChain()
{
    return ReadChain(ChainPlaces(Utf8FromWide(LongPath(ModuleFilePath(nullptr)))));
}

std::vector<SecuredObject> ProgramChainOf(const std::string &Folder)
{
    // The chain of the program the task runs there.
    return ReadChain(ChainPlaces(Folder + "\\kx7modesw.exe"));
}

std::string SystemDirectoryOwner()
{
    static const std::string Owner = OwnerOfSystemDirectory();
    return Owner;
}

std::string AccountName(const std::string &Sid)
{
    LocalMemory<PSID> Binary;
    if (!ConvertStringSidToSidW(WideFromUtf8(Sid).c_str(), Binary.Out())) {
        return std::string();
    }
    wchar_t Name[256];
    wchar_t Domain[256];
    DWORD NameLength = 256;
    DWORD DomainLength = 256;
    SID_NAME_USE Use = SidTypeUnknown;
    if (!LookupAccountSidW(nullptr, Binary.Get(), Name, &NameLength, Domain, &DomainLength, &Use)) {
        return std::string();
    }
    const std::wstring Account = DomainLength == 0 ? std::wstring(Name) : std::wstring(Domain) + L"\\" + Name;
    return Utf8FromWide(Account);
}
