#include "object_security.h"

#include <algorithm>
#include <iterator>

namespace {

const char *const kTrustedSids[] = {
    "S-1-5-18",      // SYSTEM
    "S-1-5-32-544",  // the administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// Entries for the creator (inherited by what is made below) and for the
// owner, who is trusted already: neither gives anyone else a right here.
const char *const kHarmlessSids[] = {
    "S-1-3-0",  // CREATOR OWNER
    "S-1-3-1",  // CREATOR GROUP
    "S-1-3-4",  // OWNER RIGHTS
};

constexpr unsigned kInheritOnly = 0x08;

// The allow types: plain, object, callback and callback object ACEs.
bool Allows(unsigned Type)
{
    return Type == 0x0 || Type == 0x5 || Type == 0x9 || Type == 0xB;
}

// The generic rights as they map for files and folders.
unsigned long MappedMask(unsigned long Mask)
{
    constexpr unsigned long kGenericRead = 0x80000000UL;
    constexpr unsigned long kGenericWrite = 0x40000000UL;
    constexpr unsigned long kGenericExecute = 0x20000000UL;
    constexpr unsigned long kGenericAll = 0x10000000UL;
    unsigned long Mapped = Mask & 0x0FFFFFFFUL;
    Mapped |= (Mask & kGenericRead) != 0 ? 0x120089UL : 0;     // FILE_GENERIC_READ
    Mapped |= (Mask & kGenericWrite) != 0 ? 0x120116UL : 0;    // FILE_GENERIC_WRITE
    Mapped |= (Mask & kGenericExecute) != 0 ? 0x1200A0UL : 0;  // FILE_GENERIC_EXECUTE
    Mapped |= (Mask & kGenericAll) != 0 ? 0x1F01FFUL : 0;      // FILE_ALL_ACCESS
    return Mapped;
}

struct Right {
    unsigned long Mask;
    const char *Name;
    bool MattersAbove;  // for a folder above the program's
};

// Every right that lets someone else change what the program runs.
const Right kRights[] = {
    {0x00000002UL, "FILE_WRITE_DATA", false},  // FILE_ADD_FILE on a folder
    {0x00000004UL, "FILE_APPEND_DATA", false},  // FILE_ADD_SUBDIRECTORY
    {0x00000010UL, "FILE_WRITE_EA", false},
    {0x00000100UL, "FILE_WRITE_ATTRIBUTES", false},
    {0x00000040UL, "FILE_DELETE_CHILD", true},
    {0x00010000UL, "DELETE", true},
    {0x00040000UL, "WRITE_DAC", true},
    {0x00080000UL, "WRITE_OWNER", true},
};

bool Among(const std::string &Sid, const std::vector<std::string> &Sids)
{
    return std::find(Sids.begin(), Sids.end(), Sid) != Sids.end();
}

std::vector<std::string> TrustedSids(const std::string &ElevatedUser)
{
    std::vector<std::string> Sids(std::begin(kTrustedSids), std::end(kTrustedSids));
    if (!ElevatedUser.empty()) {
        Sids.push_back(ElevatedUser);
    }
    return Sids;
}

// The first right that matters which Entry gives, or null.
const Right *GivenRight(const AccessEntry &Entry, TrustRole Role)
{
    const unsigned long Mask = MappedMask(Entry.Mask);
    const Right *const Found = std::find_if(std::begin(kRights), std::end(kRights), [Mask, Role](const Right &Candidate) {
        return (Mask & Candidate.Mask) != 0 && (Role == TrustRole::Program || Candidate.MattersAbove);
    });
    return Found == std::end(kRights) ? nullptr : Found;
}

}  // namespace

bool OwnedBySystemAdministratorsOr(const std::string &OwnerSid, const std::vector<std::string> &OwnSids)
{
    return OwnerSid == kTrustedSids[0] || OwnerSid == kTrustedSids[1] || (!OwnerSid.empty() && Among(OwnerSid, OwnSids));
}

std::string UntrustedBecause(const SecuredObject &Object, const std::string &ElevatedUser)
{
    if (Object.Error != 0) {
        return "its security cannot be read (Windows error " + std::to_string(Object.Error) + ")";
    }
    const std::vector<std::string> Trusted = TrustedSids(ElevatedUser);
    const SecurityDescription &Security = Object.Security;
    if (!Among(Security.OwnerSid, Trusted)) {
        return "it is owned by " + (Security.OwnerSid.empty() ? std::string("nobody") : Security.OwnerSid) +
               ", not SYSTEM, the administrators or TrustedInstaller";
    }
    if (Security.NullDacl) {
        return "it has no DACL: everyone may change it";
    }
    const std::vector<std::string> Harmless(std::begin(kHarmlessSids), std::end(kHarmlessSids));
    for (const AccessEntry &Entry : Security.Entries) {
        if (!Allows(Entry.Type) || (Entry.Flags & kInheritOnly) != 0 || Among(Entry.Sid, Trusted) ||
            Among(Entry.Sid, Harmless)) {
            continue;
        }
        if (const Right *Given = GivenRight(Entry, Object.Role)) {
            return Entry.Sid + " may " + Given->Name;
        }
    }
    return std::string();
}

std::string UntrustedChainLine(const std::vector<SecuredObject> &Chain, const std::string &ElevatedUser)
{
    for (const SecuredObject &Object : Chain) {
        const std::string Because = UntrustedBecause(Object, ElevatedUser);
        if (!Because.empty()) {
            return Object.Path + " is not safe to run from as SYSTEM or an administrator: " + Because;
        }
    }
    return std::string();
}
