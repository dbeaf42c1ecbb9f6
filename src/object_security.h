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
    SecurityDescription Security;
};

// Whether OwnerSid is SYSTEM's, the administrators' or one of OwnSids (the
// running user's SID, and the owner its token gives what it creates): whose
// existing log folder, or change lock in the user's own session, a run may
// use.
bool OwnedBySystemAdministratorsOr(const std::string &OwnerSid, const std::vector<std::string> &OwnSids);

// The program's folder, its three programs that exist, and each folder
// above it up to the volume root, in that order.
std::vector<SecuredObject> ProgramChain();

// The same for the programs of Folder (UTF-8, a full path without a final
// backslash): the package's own copy of the program, run from where
// Windows Installer keeps it, checks the folder it installed.
std::vector<SecuredObject> ProgramChainOf(const std::string &Folder);

// The running token's user SID when it is an elevated administrator's (who
// may own what it trusts); empty otherwise.
std::string ElevatedUserSid();

// Why Object cannot be trusted, as "SID may RIGHT" or what else is wrong;
// empty when it can.
std::string UntrustedBecause(const SecuredObject &Object, const std::string &ElevatedUser);

// The first object of Chain that cannot be trusted, as the line that names
// it, the SID and the right; empty when all can.
std::string UntrustedChainLine(const std::vector<SecuredObject> &Chain, const std::string &ElevatedUser);
