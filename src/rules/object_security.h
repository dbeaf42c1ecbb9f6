// Who may change the program's folder, its programs and the folders above
// it: a small description of each one's security descriptor, as Windows
// reads it, and the rule that decides whether a privileged run may trust
// what it runs from there. object_security_win32.cpp reads the real
// descriptors on handles opened without following links; the native test
// build's stand-in answers from the scenario.
#pragma once

#include <string>
#include <vector>

// One ACE: its type, flags and mask as Windows has them, and its SID.
struct AccessEntry {
    unsigned Type = 0;   // ACCESS_ALLOWED_ACE_TYPE 0, ACCESS_DENIED_ACE_TYPE 1, ...
    unsigned Flags = 0;  // OBJECT_INHERIT_ACE 1, CONTAINER_INHERIT_ACE 2, INHERIT_ONLY_ACE 8, ...
    unsigned long Mask = 0;
    std::string Sid;
};

struct SecurityDescription {
    std::string OwnerSid;
    bool NullDacl = false;  // no DACL at all: everyone may do anything
    std::vector<AccessEntry> Entries;
};

// The permissions the package locks the programs' folder with (owned by
// the administrators, O:BA, which the package adds): SYSTEM and the
// administrators have full control, users may read and run, and nothing
// above it is inherited. They do not make safe what was in a folder given
// as INSTALLDIR before: the package's task install refuses such a folder.
constexpr const char kProgramFolderSddl[] = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// What an object is to the program: its own folder or one of its programs,
// where nobody else may change anything, or a folder above it, which nobody
// else may rename, delete or re-permission.
enum class TrustRole { Program, Above };

struct SecuredObject {
    std::string Path;  // UTF-8, as the lines show it
    TrustRole Role = TrustRole::Program;
    unsigned long Error = 0;  // Windows' error when its security could not be read
    bool Program = false;     // one of the three programs, which the chain holds only where they are
    bool Link = false;        // it is a reparse point itself: a junction, a symbolic link or the like
    // Where its handle leads, as GetFinalPathNameByHandleW names it ("\\?\"
    // prefix and all); empty when Windows cannot say (XP).
    std::string FinalPath;
    SecurityDescription Security;
};

// Whether OwnerSid is SYSTEM's, the administrators' or one of OwnSids (the
// running user's SID, and the owner its token gives what it creates): whose
// existing log folder, or change lock in the user's own session, a run may
// use.
bool OwnedBySystemAdministratorsOr(const std::string &OwnerSid, const std::vector<std::string> &OwnSids);

// The folders of a program at Image, a full path: its own first, then each
// one above it up to the volume's root, which keeps its backslash ("C:\",
// "\\server\share\"): "C:" alone is the drive's current folder.
std::vector<std::string> FoldersOf(const std::string &Image);

// Name in Folder, with one backslash between them.
std::string PathIn(const std::string &Folder, const std::string &Name);

// Path without the "\\?\" or "\\?\UNC\" prefix (in any case) that Windows'
// own names carry: "C:\x", "\\server\share\x".
std::string WithoutPathPrefix(const std::string &Path);

// Whether Final, where a handle leads, is Path itself: equal but for the
// prefixes and the case of letters (ASCII, Latin-1, Greek and Cyrillic),
// which Windows' file names do not tell apart.
bool SamePath(const std::string &Path, const std::string &Final);

// How each object of the chain is opened: for its owner, DACL and
// attributes (READ_CONTROL, FILE_READ_ATTRIBUTES), a folder as well as a
// file (FILE_FLAG_BACKUP_SEMANTICS), and a link as itself, never what it
// leads to (FILE_FLAG_OPEN_REPARSE_POINT); and how its final path is asked
// for (FILE_NAME_NORMALIZED, VOLUME_NAME_DOS). Windows' own values;
// object_security_win32.cpp checks them against its headers.
constexpr unsigned long kChainOpenAccess = 0x00020000UL | 0x00000080UL;
constexpr unsigned long kChainOpenFlags = 0x02000000UL | 0x00200000UL;
constexpr unsigned long kFinalPathFlags = 0x0UL;  // both are 0

// What the chain of a program at Image holds, in the order it is checked:
// from the volume root down, each folder above the program's (Above), its
// folder, then its three programs (Program), each with its Path, Role
// and Program alone. An Image with no folder is checked as itself, which fails.
std::vector<SecuredObject> ChainPlaces(const std::string &Image);

// The chain of this program's image as Windows has it: ChainPlaces, of its
// programs those that exist, each read on its own handle.
std::vector<SecuredObject> ProgramChain();

// The same for the programs of Folder (UTF-8, a full path without a final
// backslash): the package's own copy of the program, run from where
// Windows Installer keeps it, checks the folder it installed.
std::vector<SecuredObject> ProgramChainOf(const std::string &Folder);

// The owner of the system directory, read when first asked: whoever it is
// can replace what every privileged process loads already (on Windows,
// TrustedInstaller; under Wine, the user who runs it). Empty when it
// cannot be read.
std::string SystemDirectoryOwner();

// Sid's account as Windows knows it ("Everyone", "BUILTIN\Users"); empty
// when it knows none.
std::string AccountName(const std::string &Sid);

// Sid as the lines show it: with its account's name where Windows knows
// it, "Everyone (S-1-1-0)"; the SID alone otherwise.
std::string SidShown(const std::string &Sid);

// Why Object cannot be trusted, as "SID may RIGHT" or what else is wrong;
// empty when it can. Only SYSTEM, the administrators, TrustedInstaller and
// SystemOwner (the system directory's owner) may own it or hold a right
// that changes it: never the running user, whose unelevated processes
// share the SID of an elevated run.
std::string UntrustedBecause(const SecuredObject &Object, const std::string &SystemOwner);

// The first object of Chain that cannot be trusted, as the line that names
// it, the SID and the right; empty when all can.
std::string UntrustedChainLine(const std::vector<SecuredObject> &Chain, const std::string &SystemOwner);

// The same of this program's own chain (ProgramChain), by the system
// directory's owner as read first.
std::string UntrustedProgramLine();
