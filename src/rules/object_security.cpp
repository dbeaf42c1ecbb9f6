/*
 * Decides whether a privileged run may trust the places its programs run from. An image path is
 * cut into its folders, these become a chain of objects from the volume root down to the programs,
 * and each object is judged in turn by its read error, link, final path, owner and DACL. The first
 * objection ends the search and becomes the text of the answer; an empty string means that none
 * was found. The path helpers work on the text alone and open nothing.
 */
#include "rules/object_security.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "rules/windows_error.h"

namespace {

// OwnedBySystemAdministratorsOr takes the first two by index, so SYSTEM and the administrators
// must keep places 0 and 1.
const char *const kTrustedSids[] = {
    "S-1-5-18",                                                        // SYSTEM
    "S-1-5-32-544",                                                    // the administrators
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
    // Drops the four generic bits, which the lines below put back as file rights. GENERIC_WRITE
    // alone, 0x40000000, becomes 0x120116, whose bit 0x2 then matches FILE_WRITE_DATA in kRights;
    // unmapped it would match nothing there.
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
    {0x00000002UL, "FILE_WRITE_DATA", false},   // FILE_ADD_FILE on a folder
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

std::vector<std::string> TrustedSids(const std::string &SystemOwner)
{
    std::vector<std::string> Sids(std::begin(kTrustedSids), std::end(kTrustedSids));
    // An empty owner must stay out of the list: an object whose owner could not be read has an
    // empty SID too, and would then be found among the trusted.
    if (!SystemOwner.empty()) {
        Sids.push_back(SystemOwner);
    }
    return Sids;
}

const char *const kPrograms[] = {"kx7mode.exe", "kx7modes.exe", "kx7modesw.exe"};

bool StartsWith(const std::string &Text, const char *Prefix)
{
    return Text.compare(0, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

// The prefix "\\?\UNC\" in any case, as Windows takes it.
bool StartsWithUncPrefix(const std::string &Text)
{
    const std::string Prefix = "\\\\?\\UNC\\";
    return Text.size() >= Prefix.size() &&
           std::equal(Prefix.begin(), Prefix.end(), Text.begin(), [](char Want, char Got) {
               return std::toupper(static_cast<unsigned char>(Got)) == Want;
           });
}

// How long Path's volume root is, its backslash included ("C:\",
// "\\?\C:\", "\\server\share\", "\\?\UNC\server\share\"); 0 when it has none.
std::size_t RootLength(const std::string &Path)
{
    const bool LongPath = StartsWith(Path, "\\\\?\\");
    const bool Network = StartsWithUncPrefix(Path) || (!LongPath && StartsWith(Path, "\\\\"));
    // Start is the index just past the prefix. The UNC form is tested first because it begins with
    // "\\?\" as well.
    const std::size_t Start = StartsWithUncPrefix(Path) ? 8 : LongPath ? 4 : Network ? 2 : 0;
    if (!Network) {
        return Path.size() >= Start + 3 && Path[Start + 1] == ':' && Path[Start + 2] == '\\' ? Start + 3 : 0;
    }
    // In "\\server\share\x" the backslashes are found at 8 and 14, so the root is 15 long. Without
    // a backslash after the share the result is 0.
    const std::size_t Server = Path.find('\\', Start);
    const std::size_t Share = Server == std::string::npos ? Server : Path.find('\\', Server + 1);
    return Share == std::string::npos ? 0 : Share + 1;
}

// One code point of Text from Offset on, Offset moved past it; a byte that
// starts no UTF-8 sequence stands for itself.
unsigned long NextCodePoint(const std::string &Text, std::size_t &Offset)
{
    const auto Lead = static_cast<unsigned char>(Text[Offset++]);
    const int Extra = Lead >= 0xF0 ? 3 : Lead >= 0xE0 ? 2 : Lead >= 0xC0 ? 1 : 0;
    // The lead byte keeps 5, 4 or 3 bits of its own for 1, 2 or 3 bytes to follow. 0xC3 0xA9 gives
    // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    unsigned long Point = Extra == 0 ? Lead : Lead & (0x3FU >> static_cast<unsigned>(Extra));
    for (int k = 0; k < Extra && Offset < Text.size() && (static_cast<unsigned char>(Text[Offset]) & 0xC0U) == 0x80U;
         ++k) {
        Point = (Point << 6U) | (static_cast<unsigned char>(Text[Offset++]) & 0x3FU);
    }
    return Point;
}

// The upper case of the letters of basic Latin, Latin-1, Greek and
// Cyrillic that have one; any other code point as it is.
unsigned long UpperCase(unsigned long Point)
{
    // These ranges lie 0x20 above their capitals: 0xE9 becomes 0xC9 and 0x430 becomes 0x410. 0xF7
    // is the division sign, and 0x3C2 would land on 0x3A2, which is no letter.
    const bool ByRow = (Point >= 'a' && Point <= 'z') || (Point >= 0xE0 && Point <= 0xFE && Point != 0xF7) ||
                       (Point >= 0x3B1 && Point <= 0x3CB && Point != 0x3C2) || (Point >= 0x430 && Point <= 0x44F);
    if (ByRow) {
        return Point - 0x20;
    }
    if (Point >= 0x450 && Point <= 0x45F) {
        return Point - 0x50;
    }
    return Point == 0x3C2 ? 0x3A3 : Point;  // the final sigma
}

std::vector<unsigned long> Folded(const std::string &Text)
{
    std::vector<unsigned long> Points;
    for (std::size_t Offset = 0; Offset < Text.size();) {
        Points.push_back(UpperCase(NextCodePoint(Text, Offset)));
    }
    return Points;
}

// The first right that matters which Entry gives, or null.
const Right *GivenRight(const AccessEntry &Entry, TrustRole Role)
{
    const unsigned long Mask = MappedMask(Entry.Mask);
    // The table's order decides which right is named. Full control, 0x1F01FF, is reported as
    // FILE_WRITE_DATA on a Program object but as FILE_DELETE_CHILD on one Above, where the first
    // four rows do not count.
    const Right *const Found =
        std::find_if(std::begin(kRights), std::end(kRights), [Mask, Role](const Right &Candidate) {
            return (Mask & Candidate.Mask) != 0 && (Role == TrustRole::Program || Candidate.MattersAbove);
        });
    return Found == std::end(kRights) ? nullptr : Found;
}

}  // namespace

bool OwnedBySystemAdministratorsOr(const std::string &OwnerSid, const std::vector<std::string> &OwnSids)
{
    // The test for an empty OwnerSid keeps an unknown owner from matching an empty entry in
    // OwnSids.
    return OwnerSid == kTrustedSids[0] || OwnerSid == kTrustedSids[1] ||
           (!OwnerSid.empty() && Among(OwnerSid, OwnSids));
}

std::vector<std::string> FoldersOf(const std::string &Image)
{
    const std::size_t Root = RootLength(Image);
    std::vector<std::string> Folders;
    std::string Folder = Image;
    for (std::size_t Cut = Folder.find_last_of('\\'); Folder.size() > Root && Cut != std::string::npos;
         Cut = Folder.find_last_of('\\')) {
        // Cutting at the backslash drops it, except at the root. For "C:\a\b.exe" Root is 3, so
        // the folders are "C:\a" and then "C:\", where max(2, 3) keeps the backslash; the size
        // then equals Root and the loop stops.
        Folder.resize(std::max(Cut, Root));
        Folders.push_back(Folder);
    }
    return Folders;
}

std::string PathIn(const std::string &Folder, const std::string &Name)
{
    return !Folder.empty() && Folder.back() == '\\' ? Folder + Name : Folder + "\\" + Name;
}

std::vector<SecuredObject> ChainPlaces(const std::string &Image)
{
    const std::vector<std::string> Folders = FoldersOf(Image);
    const auto Place = [](const std::string &Path, TrustRole Role) {
        SecuredObject Object;
        Object.Path = Path;
        Object.Role = Role;
        return Object;
    };
    // The iterator arithmetic and front() below need at least one folder.
    if (Folders.empty()) {
        return {Place(Image, TrustRole::Program)};
    }
    std::vector<SecuredObject> Chain;
    // Folders run from the program's own upwards, so the reverse walk starts at the root. It stops
    // one short to leave out the program's own folder, which is added next with the stricter role.
    std::transform(Folders.rbegin(),
                   Folders.rend() - 1,
                   std::back_inserter(Chain),
                   [&Place](const std::string &Folder) { return Place(Folder, TrustRole::Above); });
    Chain.push_back(Place(Folders.front(), TrustRole::Program));
    for (const char *Program : kPrograms) {
        Chain.push_back(Place(PathIn(Folders.front(), Program), TrustRole::Program));
        Chain.back().Program = true;
    }
    return Chain;
}

std::string WithoutPathPrefix(const std::string &Path)
{
    // This longer prefix must be tested before "\\?\", or "\\?\UNC\server\share\x" would come out
    // as "UNC\server\share\x".
    if (StartsWithUncPrefix(Path)) {
        return "\\\\" + Path.substr(8);
    }
    return StartsWith(Path, "\\\\?\\") ? Path.substr(4) : Path;
}

bool SamePath(const std::string &Path, const std::string &Final)
{
    return Folded(WithoutPathPrefix(Path)) == Folded(WithoutPathPrefix(Final));
}

std::string SidShown(const std::string &Sid)
{
    const std::string Name = AccountName(Sid);
    return Name.empty() ? Sid : Name + " (" + Sid + ")";
}

std::string UntrustedBecause(const SecuredObject &Object, const std::string &SystemOwner)
{
    // A failed read is answered first, so that fields it may have left at their defaults are not
    // judged.
    if (Object.Error != 0) {
        return "its security cannot be read (" + WindowsError(Object.Error) + ")";
    }
    if (Object.Link) {
        return "it is a junction, a symbolic link or another reparse point";
    }
    if (!Object.FinalPath.empty() && !SamePath(Object.Path, Object.FinalPath)) {
        return "it leads to " + WithoutPathPrefix(Object.FinalPath) + ", through a junction or link";
    }
    const std::vector<std::string> Trusted = TrustedSids(SystemOwner);
    const SecurityDescription &Security = Object.Security;
    if (!Among(Security.OwnerSid, Trusted)) {
        return "it is owned by " + (Security.OwnerSid.empty() ? std::string("nobody") : SidShown(Security.OwnerSid)) +
               ", not SYSTEM, the administrators, TrustedInstaller or the owner of the system directory";
    }
    // Tested before the entries: without a DACL there are none, and the loop below would find
    // nothing to object to.
    if (Security.NullDacl) {
        return "it has no DACL: everyone may change it";
    }
    const std::vector<std::string> Harmless(std::begin(kHarmlessSids), std::end(kHarmlessSids));
    for (const AccessEntry &Entry : Security.Entries) {
        // Denying ACEs are passed over, not set against the allowing ones, so an allowed right
        // counts even where another entry denies it. An inherit-only ACE gives no right on the
        // folder that carries it.
        if (!Allows(Entry.Type) || (Entry.Flags & kInheritOnly) != 0 || Among(Entry.Sid, Trusted) ||
            Among(Entry.Sid, Harmless)) {
            continue;
        }
        if (const Right *Given = GivenRight(Entry, Object.Role)) {
            return SidShown(Entry.Sid) + " may " + Given->Name;
        }
    }
    return std::string();
}

std::string UntrustedChainLine(const std::vector<SecuredObject> &Chain, const std::string &SystemOwner)
{
    for (const SecuredObject &Object : Chain) {
        const std::string Because = UntrustedBecause(Object, SystemOwner);
        if (!Because.empty()) {
            return Object.Path + " is not safe to run from as SYSTEM or an administrator: " + Because;
        }
    }
    return std::string();
}

std::string UntrustedProgramLine()
{
    const std::string SystemOwner = SystemDirectoryOwner();
    return UntrustedChainLine(ProgramChain(), SystemOwner);
}
