// Whether a privileged run may trust its folder, its programs and the
// folders above them, over descriptors as Windows ships and makes them.
#include <gtest/gtest.h>

#include "rules/object_security.h"
#include "scenario/sddl.h"

namespace {

const std::string kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string kAdministrator = "S-1-5-21-1-2-3-500";  // an elevated administrator's own user
const std::string kUser = "S-1-5-21-1-2-3-1001";          // a standard user of the kiosk
const std::string kWineUser = "S-1-5-21-0-0-0-1000";      // who owns the system directory under Wine
const std::string kNotTrusted =
    ", not SYSTEM, the administrators, TrustedInstaller or the owner of the system directory";

// The volume root as Windows 10 and 11 ship it: users may make folders
// in it and modify what is made below them, but not change the root.
const std::string kVolumeRoot = "O:SYG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
                                "(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// Program Files: TrustedInstaller's, read and execute for users.
const std::string kProgramFiles = "O:" + kTrustedInstaller + "G:" + kTrustedInstaller + "D:PAI(A;;FA;;;" +
                                  kTrustedInstaller + ")(A;CIIO;GA;;;" + kTrustedInstaller +
                                  ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
                                  "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)";
// The package's folder in Program Files, as it inherits.
const std::string kInstallFolder = "O:BAD:AI(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)"
                                   "(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)";
// C:\kiosk as an administrator makes it: it inherits the root's rights, so
// Authenticated Users may modify it.
const std::string kFolderUnderRoot = "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                                     "(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
// A user's %TEMP%: the user's own.
const std::string kUserTemp = "O:" + kUser + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + kUser + ")";
// C:\Windows\Temp: users may add files and folders, and own what they add.
const std::string kWindowsTemp = "O:SYD:P(A;CI;0x100026;;;BU)(A;OICIIO;FA;;;CO)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)"
                                 "(A;;FA;;;BA)(A;OICIIO;GA;;;BA)";

struct TrustCase {
    const char *Name;
    std::string Sddl;
    TrustRole Role;
    std::string SystemOwner;  // of the system directory
    std::string Because;      // empty: trusted
};

TEST(ObjectSecurityTest, TrustsOnlyWhatNobodyElseMayChange)
{
    const TrustCase Cases[] = {
        {"volume root above", kVolumeRoot, TrustRole::Above, kTrustedInstaller, ""},
        // Making folders in it is allowed to all: only as a parent is it safe.
        {"volume root as the folder",
         kVolumeRoot,
         TrustRole::Program,
         kTrustedInstaller,
         "NT AUTHORITY\\Authenticated Users (S-1-5-11) may FILE_APPEND_DATA"},
        {"Program Files above", kProgramFiles, TrustRole::Above, kTrustedInstaller, ""},
        {"the install folder", kInstallFolder, TrustRole::Program, kTrustedInstaller, ""},
        {"a folder under the root",
         kFolderUnderRoot,
         TrustRole::Program,
         kTrustedInstaller,
         "NT AUTHORITY\\Authenticated Users (S-1-5-11) may FILE_WRITE_DATA"},
        {"a user's TEMP",
         kUserTemp,
         TrustRole::Program,
         kTrustedInstaller,
         "it is owned by KIOSK\\kiosk (" + kUser + ")" + kNotTrusted},
        {"Windows' TEMP",
         kWindowsTemp,
         TrustRole::Program,
         kTrustedInstaller,
         "BUILTIN\\Users (S-1-5-32-545) may FILE_WRITE_DATA"},
        {"a null DACL",
         "O:BAD:NO_ACCESS_CONTROL",
         TrustRole::Above,
         kTrustedInstaller,
         "it has no DACL: everyone may change it"},
        {"an owner who is a standard user",
         "O:" + kUser + "D:P(A;;FA;;;SY)",
         TrustRole::Above,
         kTrustedInstaller,
         "it is owned by KIOSK\\kiosk (" + kUser + ")" + kNotTrusted},
        // Her unelevated processes run with her SID too, and could change it.
        {"an elevated administrator's own",
         "O:" + kAdministrator + "D:P(A;;FA;;;SY)",
         TrustRole::Program,
         kTrustedInstaller,
         "it is owned by KIOSK\\Administrator (" + kAdministrator + ")" + kNotTrusted},
        {"an elevated administrator's right",
         "O:BAD:P(A;;FA;;;SY)(A;;FA;;;" + kAdministrator + ")",
         TrustRole::Program,
         kTrustedInstaller,
         "KIOSK\\Administrator (" + kAdministrator + ") may FILE_WRITE_DATA"},
        // Whoever owns the system directory (Wine's user) may replace what
        // every privileged process loads already.
        {"the system directory's owner's",
         "O:" + kWineUser + "D:P(A;;FA;;;" + kWineUser + ")(A;;0x1200a9;;;WD)",
         TrustRole::Program,
         kWineUser,
         ""},
        {"an owner, when another owns the system directory",
         "O:" + kWineUser + "D:P(A;;FA;;;SY)",
         TrustRole::Program,
         kTrustedInstaller,
         "it is owned by " + kWineUser + kNotTrusted},
        {"an unreadable system directory trusts no more",
         "O:" + kWineUser + "D:P(A;;FA;;;SY)",
         TrustRole::Above,
         "",
         "it is owned by " + kWineUser + kNotTrusted},
        {"TrustedInstaller's, whoever owns the system directory", kProgramFiles, TrustRole::Above, kWineUser, ""},
        // What Wine makes of a world-writable folder and of another Unix
        // user's.
        {"Everyone may write",
         "O:" + kWineUser + "D:(A;;0x1f01ff;;;" + kWineUser + ")(A;;0x1301ff;;;WD)",
         TrustRole::Program,
         kWineUser,
         "Everyone (S-1-1-0) may FILE_WRITE_DATA"},
        {"Everyone may delete above",
         "O:" + kWineUser + "D:(A;;0x1f01ff;;;" + kWineUser + ")(A;;0x1301ff;;;WD)",
         TrustRole::Above,
         kWineUser,
         "Everyone (S-1-1-0) may FILE_DELETE_CHILD"},
        {"anonymous logon's",
         "O:S-1-5-7D:(A;;0x1f01ff;;;S-1-5-7)(A;;0x1200a9;;;WD)",
         TrustRole::Above,
         kWineUser,
         "it is owned by NT AUTHORITY\\ANONYMOUS LOGON (S-1-5-7)" + kNotTrusted},
        // A deny takes nothing away from the rule and gives nobody anything.
        {"a deny ACE", "O:SYD:P(D;;FA;;;WD)(A;;FA;;;SY)(A;;0x1200a9;;;BU)", TrustRole::Program, kTrustedInstaller, ""},
        {"inherit-only ACEs",
         "O:SYD:P(A;;FA;;;SY)(A;OICIIO;GA;;;BU)(A;CIIO;FA;;;WD)",
         TrustRole::Program,
         kTrustedInstaller,
         ""},
        {"delete-child for users on a parent",
         "O:SYD:P(A;;FA;;;SY)(A;;0x1200e9;;;BU)",
         TrustRole::Above,
         kTrustedInstaller,
         "BUILTIN\\Users (S-1-5-32-545) may FILE_DELETE_CHILD"},
        {"a generic write",
         "O:SYD:P(A;;FA;;;SY)(A;;GW;;;IU)",
         TrustRole::Program,
         kTrustedInstaller,
         "NT AUTHORITY\\INTERACTIVE (S-1-5-4) may FILE_WRITE_DATA"},
        {"a generic all above",
         "O:SYD:P(A;;GA;;;WD)",
         TrustRole::Above,
         kTrustedInstaller,
         "Everyone (S-1-1-0) may FILE_DELETE_CHILD"},
        {"rename rights on a parent",
         "O:SYD:P(A;;FA;;;SY)(A;;SD;;;AU)",
         TrustRole::Above,
         kTrustedInstaller,
         "NT AUTHORITY\\Authenticated Users (S-1-5-11) may DELETE"},
        {"re-permission rights",
         "O:SYD:P(A;;FA;;;SY)(A;;WD;;;BU)",
         TrustRole::Above,
         kTrustedInstaller,
         "BUILTIN\\Users (S-1-5-32-545) may WRITE_DAC"},
        {"write attributes on the program",
         "O:SYD:P(A;;FA;;;SY)(A;;0x100;;;BU)",
         TrustRole::Program,
         kTrustedInstaller,
         "BUILTIN\\Users (S-1-5-32-545) may FILE_WRITE_ATTRIBUTES"},
        {"a SID Windows knows no name of",
         "O:SYD:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-9-9-9-1234)",
         TrustRole::Program,
         kTrustedInstaller,
         "S-1-5-21-9-9-9-1234 may FILE_WRITE_DATA"},
        {"the package's own lock of its folder",
         "O:SY" + std::string(kProgramFolderSddl),
         TrustRole::Program,
         kTrustedInstaller,
         ""},
        {"the creator and owner rights",
         "O:SYD:P(A;;FA;;;SY)(A;;FA;;;CO)(A;;FA;;;OW)",
         TrustRole::Program,
         kTrustedInstaller,
         ""},
    };
    for (const TrustCase &Case : Cases) {
        SecuredObject Object;
        Object.Path = "C:\\x";
        Object.Role = Case.Role;
        Object.Security = scenario::ReadSddl(Case.Sddl);
        EXPECT_EQ(UntrustedBecause(Object, Case.SystemOwner), Case.Because) << Case.Name;
    }
}

SecuredObject Made(const std::string &Path, TrustRole Role, const std::string &Sddl)
{
    SecuredObject Object;
    Object.Path = Path;
    Object.Role = Role;
    Object.FinalPath = "\\\\?\\" + Path;
    Object.Security = scenario::ReadSddl(Sddl);
    return Object;
}

TEST(ObjectSecurityTest, ChainNamesTheFirstObjectOthersMayChangeFromTheRootDown)
{
    const std::vector<SecuredObject> Installed = {
        Made("C:\\", TrustRole::Above, kVolumeRoot),
        Made("C:\\Program Files", TrustRole::Above, kProgramFiles),
        Made("C:\\Program Files\\kx7mode", TrustRole::Program, kInstallFolder),
        Made("C:\\Program Files\\kx7mode\\kx7modes.exe", TrustRole::Program, kInstallFolder),
    };
    EXPECT_EQ(UntrustedChainLine(Installed, kTrustedInstaller), "");
    const std::vector<SecuredObject> ByHand = {
        Made("C:\\", TrustRole::Above, kVolumeRoot),
        Made("C:\\kiosk", TrustRole::Program, kFolderUnderRoot),
    };
    EXPECT_EQ(UntrustedChainLine(ByHand, kTrustedInstaller),
              "C:\\kiosk is not safe to run from as SYSTEM or an administrator: NT AUTHORITY\\Authenticated Users "
              "(S-1-5-11) may FILE_WRITE_DATA");
    // A user's folder above names that folder, not the program's below it.
    const std::vector<SecuredObject> InAUsersFolder = {
        Made("C:\\", TrustRole::Above, kVolumeRoot),
        Made("C:\\Users\\kiosk", TrustRole::Above, kUserTemp),
        Made("C:\\Users\\kiosk\\kx7", TrustRole::Program, kUserTemp),
    };
    EXPECT_EQ(UntrustedChainLine(InAUsersFolder, kTrustedInstaller),
              "C:\\Users\\kiosk is not safe to run from as SYSTEM or an administrator: it is owned by KIOSK\\kiosk (" +
                  kUser + ")" + kNotTrusted);
    SecuredObject Unreadable;
    Unreadable.Path = "C:\\locked";
    Unreadable.Error = 5;
    EXPECT_EQ(UntrustedChainLine({Unreadable}, kTrustedInstaller),
              "C:\\locked is not safe to run from as SYSTEM or an administrator: its security cannot be read "
              "(Windows error 5: Access denied.)");
}

// C:\link a symbolic link (or junction) to C:\real, its owner and DACL
// those of an administrator's folder: a link anywhere on the way is named,
// whether Windows shows it as a reparse point or only by where the handles
// below it lead.
TEST(ObjectSecurityTest, ALinkOnTheWayIsNamed)
{
    const std::string Safe = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    std::vector<SecuredObject> Linked = {
        Made("C:\\", TrustRole::Above, kVolumeRoot),
        Made("C:\\link", TrustRole::Above, Safe),
        Made("C:\\link\\kx7", TrustRole::Program, Safe),
        Made("C:\\link\\kx7\\kx7modes.exe", TrustRole::Program, Safe),
    };
    Linked[2].FinalPath = "\\\\?\\C:\\real\\kx7";
    Linked[3].FinalPath = "\\\\?\\C:\\real\\kx7\\kx7modes.exe";
    const std::string Line = "C:\\link is not safe to run from as SYSTEM or an administrator: ";
    std::vector<SecuredObject> Followed = Linked;  // the link opened as what it leads to (Wine)
    Followed[1].FinalPath = "\\\\?\\C:\\real";
    EXPECT_EQ(UntrustedChainLine(Followed, kTrustedInstaller),
              Line + "it leads to C:\\real, through a junction or link");
    Linked[1].Link = true;  // the link opened as itself (Windows)
    EXPECT_EQ(UntrustedChainLine(Linked, kTrustedInstaller),
              Line + "it is a junction, a symbolic link or another reparse point");
    // A program that is a link, in a folder that is none.
    std::vector<SecuredObject> LinkedProgram = {Made("D:\\", TrustRole::Above, kVolumeRoot),
                                                Made("D:\\kx7\\kx7modes.exe", TrustRole::Program, Safe)};
    LinkedProgram[1].Link = true;
    EXPECT_EQ(UntrustedChainLine(LinkedProgram, kTrustedInstaller),
              "D:\\kx7\\kx7modes.exe is not safe to run from as SYSTEM or an administrator: it is a junction, a "
              "symbolic link or another reparse point");
}

TEST(ObjectSecurityTest, AFinalPathIsThePathCheckedButForCaseAndPrefix)
{
    struct PathCase {
        const char *Path;
        const char *Final;
        bool Same;
    };
    const PathCase Cases[] = {
        {"C:\\Program Files\\kx7mode", "\\\\?\\C:\\Program Files\\kx7mode", true},
        {"c:\\program files\\KX7MODE", "\\\\?\\C:\\Program Files\\kx7mode", true},
        {"C:\\", "\\\\?\\C:\\", true},
        {"\\\\?\\C:\\kx7", "\\\\?\\C:\\kx7", true},
        {"\\\\server\\share\\kx7", "\\\\?\\UNC\\server\\share\\kx7", true},
        {"\\\\?\\unc\\server\\share\\kx7", "\\\\?\\UNC\\Server\\Share\\kx7", true},
        {"C:\\R&D \xCE\xA9\\\xC3\xA9t\xC3\xA9 \xD0\x96", "\\\\?\\C:\\r&d \xCF\x89\\\xC3\x89T\xC3\x89 \xD0\xB6", true},
        {"C:\\link\\kx7", "\\\\?\\C:\\real\\kx7", false},
        {"C:\\kx7", "\\\\?\\C:\\kx7\\", false},
        {"C:\\kx7", "\\\\?\\C:\\kx8", false},
        {"S:\\kx7", "\\\\?\\C:\\subst\\kx7", false},  // a substituted drive
        {"C:\\kx7", "\\\\?\\UNC\\C:\\kx7", false},
        {"\\\\server\\share\\kx7", "\\\\?\\server\\share\\kx7", false},
        {"C:\\stra\xC3\x9F"
         "e",
         "\\\\?\\C:\\STRASSE",
         false},
    };
    for (const PathCase &Case : Cases) {
        EXPECT_EQ(SamePath(Case.Path, Case.Final), Case.Same) << Case.Path << " " << Case.Final;
    }
    EXPECT_EQ(WithoutPathPrefix("\\\\?\\unc\\server\\share\\x.log"), "\\\\server\\share\\x.log");
    EXPECT_EQ(WithoutPathPrefix("\\\\?\\D:\\"), "D:\\");
}

TEST(ObjectSecurityTest, TheChainGoesFromTheVolumeRootToThePrograms)
{
    const auto Paths = [](const std::string &Image) {
        std::vector<std::string> Shown;
        for (const SecuredObject &Place : ChainPlaces(Image)) {
            Shown.push_back(std::string(Place.Role == TrustRole::Above ? "above "
                                        : Place.Program                ? "program "
                                                                       : "folder ") +
                            Place.Path);
        }
        return Shown;
    };
    const std::vector<std::string> Installed = {
        "above C:\\",
        "above C:\\Program Files",
        "folder C:\\Program Files\\kx7mode",
        "program C:\\Program Files\\kx7mode\\kx7mode.exe",
        "program C:\\Program Files\\kx7mode\\kx7modes.exe",
        "program C:\\Program Files\\kx7mode\\kx7modesw.exe",
    };
    EXPECT_EQ(Paths("C:\\Program Files\\kx7mode\\kx7modes.exe"), Installed);
    // A program at a drive's root: "D:\", never "D:", the drive's current folder.
    const std::vector<std::string> AtRoot = {
        "folder D:\\", "program D:\\kx7mode.exe", "program D:\\kx7modes.exe", "program D:\\kx7modesw.exe"};
    EXPECT_EQ(Paths("D:\\kx7modes.exe"), AtRoot);
    EXPECT_EQ(Paths("\\\\server\\share\\kx7\\kx7modes.exe"),
              (std::vector<std::string>{"above \\\\server\\share\\",
                                        "folder \\\\server\\share\\kx7",
                                        "program \\\\server\\share\\kx7\\kx7mode.exe",
                                        "program \\\\server\\share\\kx7\\kx7modes.exe",
                                        "program \\\\server\\share\\kx7\\kx7modesw.exe"}));
    EXPECT_EQ(FoldersOf("\\\\?\\C:\\a\\kx7\\kx7modes.exe"),
              (std::vector<std::string>{"\\\\?\\C:\\a\\kx7", "\\\\?\\C:\\a", "\\\\?\\C:\\"}));
    EXPECT_EQ(FoldersOf("\\\\?\\UNC\\server\\share\\kx7modes.exe"),
              (std::vector<std::string>{"\\\\?\\UNC\\server\\share\\"}));
    // No path Windows gave: checked as itself, which fails.
    EXPECT_EQ(Paths(""), std::vector<std::string>{"folder "});
}

// The chain's handles are opened for READ_CONTROL and FILE_READ_ATTRIBUTES,
// with FILE_FLAG_BACKUP_SEMANTICS and FILE_FLAG_OPEN_REPARSE_POINT (a link
// as itself), and their final paths asked for as VOLUME_NAME_DOS names.
TEST(ObjectSecurityTest, TheChainIsOpenedWithoutFollowingLinks)
{
    EXPECT_EQ(kChainOpenAccess, 0x00020000UL | 0x00000080UL);
    EXPECT_EQ(kChainOpenFlags, 0x02000000UL | 0x00200000UL);
    EXPECT_EQ(kFinalPathFlags, 0x0UL);
}

TEST(ObjectSecurityTest, SddlReaderRefusesWhatItCannotRead)
{
    for (const char *Bad :
         {"O:XXD:", "O:SYD:(A;;FA;;SY)", "O:SYD:(Q;;FA;;;SY)", "O:SYD:(A;;ZZ;;;SY)", "O:SYD:(A;;FA;;;SY"}) {
        EXPECT_THROW(scenario::ReadSddl(Bad), std::invalid_argument) << Bad;
    }
}

}  // namespace
