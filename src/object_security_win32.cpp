/*
 * Reads the owner and access list of the program's folder, its programs and the folders above it
 * into plain SecuredObject values. ProgramChain finds the running program's folder and
 * ProgramChainOf walks from it up to the volume root; each path is opened by Read, queried by
 * SecuredObjectOf and copied out by Described. An object that cannot be opened or queried stays in
 * the chain with its Windows error, so that the rule which judges the chain sees it.
 * ElevatedUserSid supplies the one further SID that rule may accept.
 */
#include "object_security.h"

#include <windows.h>

#include <aclapi.h>

#include "object_security_win32.h"
#include "owned_win32.h"
#include "wide_text_win32.h"

namespace {

const wchar_t *const kPrograms[] = {L"kx7mode.exe", L"kx7modes.exe", L"kx7modesw.exe"};

// Where an ACE's SID starts: after the mask, and for the object types after
// their flags and the GUIDs those flags announce.
BYTE *AceSid(ACE_HEADER *Header, DWORD &Mask)
{
    BYTE *const Bytes = reinterpret_cast<BYTE *>(Header);
    CopyMemory(&Mask, Bytes + sizeof(ACE_HEADER), sizeof Mask);
    // A plain ACE has its SID at offset 8, after a 4-byte header and a 4-byte mask. An object ACE
    // adds 4 bytes of flags and 16 for each GUID present: 12 with none, 28 with one, 44 with both.
    std::size_t Offset = sizeof(ACE_HEADER) + sizeof(DWORD);
    const bool ObjectType = Header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                            Header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                            Header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                            Header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
    if (ObjectType) {
        DWORD Flags = 0;
        CopyMemory(&Flags, Bytes + Offset, sizeof Flags);
        Offset += sizeof Flags + ((Flags & ACE_OBJECT_TYPE_PRESENT) != 0 ? sizeof(GUID) : 0) +
                  ((Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0 ? sizeof(GUID) : 0);
    }
    return Offset < Header->AceSize ? Bytes + Offset : NULL;
}

SecurityDescription Described(PSID Owner, PACL Dacl)
{
    SecurityDescription Security;
    Security.OwnerSid = SidText(Owner);
    // A null DACL and an empty one both leave Entries empty but mean opposite things: the first
    // lets everyone in, the second grants nobody anything. This flag keeps them apart.
    Security.NullDacl = Dacl == NULL;
    for (DWORD k = 0; Dacl != NULL && k < Dacl->AceCount; ++k) {
        void *Ace = NULL;
        if (!GetAce(Dacl, k, &Ace)) {
            continue;
        }
        auto *Header = static_cast<ACE_HEADER *>(Ace);
        DWORD Mask = 0;
        BYTE *const Sid = AceSid(Header, Mask);
        const std::string Text = Sid == NULL ? std::string() : SidText(Sid);
        // An ACE whose SID cannot be read is kept under a name no trusted SID has.
        Security.Entries.push_back({Header->AceType, Header->AceFlags, Mask, Text.empty() ? "unreadable" : Text});
    }
    return Security;
}

// Path's object as it is, a link or junction itself, never what it leads to.
SecuredObject Read(const std::wstring &Path, TrustRole Role)
{
    // READ_CONTROL is enough to read the owner and DACL. Backup semantics are needed to open a
    // folder at all, and the wide sharing keeps this handle from getting in the way of other users
    // of the file.
    const OwnedHandle Handle =
        OwnedFile(CreateFileW(Path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    if (!Handle) {
        SecuredObject Object;
        Object.Path = Utf8FromWide(Path);
        Object.Role = Role;
        Object.Error = GetLastError();
        return Object;
    }
    return SecuredObjectOf(Handle.Get(), Utf8FromWide(Path), Role);
}

}  // namespace

// Asks through the handle, not the path, so the answer belongs to the object that was opened even
// if its name has since been given to another. On failure Security keeps its defaults and Error
// must be looked at first.
SecuredObject SecuredObjectOf(HANDLE Handle, const std::string &Path, TrustRole Role)
{
    SecuredObject Object;
    Object.Path = Path;
    Object.Role = Role;
    PSID Owner = NULL;
    PACL Dacl = NULL;
    // Owner and Dacl point into this block, which is freed on return, so Described has to copy all
    // it needs before then.
    LocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    const DWORD Error = GetSecurityInfo(Handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &Owner, NULL, &Dacl, NULL, Descriptor.Out());
    if (Error != ERROR_SUCCESS) {
        Object.Error = Error;
        return Object;
    }
    Object.Security = Described(Owner, Dacl);
    return Object;
}

std::vector<SecuredObject> ProgramChain()
{
    const std::wstring Image = ModuleFilePath(NULL);
    return ProgramChainOf(Utf8FromWide(Image.substr(0, Image.find_last_of(L'\\'))));
}

std::vector<SecuredObject> ProgramChainOf(const std::string &FolderPath)
{
    std::wstring Folder = WideFromUtf8(FolderPath);
    std::vector<SecuredObject> Chain = {Read(Folder, TrustRole::Program)};
    for (const wchar_t *Program : kPrograms) {
        const std::wstring Path = Folder + L"\\" + Program;
        // Only a file that is plainly not there is left out. After another failure, such as access
        // denied, the program still goes to Read and takes its place in the chain.
        if (GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
            Chain.push_back(Read(Path, TrustRole::Program));
        }
    }
    // Up to the volume root, which keeps its backslash ("C:\").
    for (std::size_t Cut = Folder.find_last_of(L'\\'); Cut != std::wstring::npos && Cut > 0;
         Cut = Folder.find_last_of(L'\\')) {
        Folder.resize(Cut);
        const bool Root = Folder.find(L'\\') == std::wstring::npos;
        Chain.push_back(Read(Root ? Folder + L"\\" : Folder, TrustRole::Above));
        if (Root) {
            break;
        }
    }
    return Chain;
}

std::string ElevatedUserSid()
{
    OwnedHandle Token;
    TOKEN_ELEVATION Elevation = {};
    DWORD Size = 0;
    // Each step needs the one before it, and a failure of either call gives the same empty result
    // as a token that is not elevated, which adds nobody to the trusted SIDs.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Out()) ||
        !GetTokenInformation(Token.Get(), TokenElevation, &Elevation, sizeof Elevation, &Size) ||
        Elevation.TokenIsElevated == 0) {
        return std::string();
    }
    return TokenSid(Token.Get(), TokenUser);
}
