// Whether a privileged run may trust its folder, its programs and the
// folders above them, over descriptors as Windows ships and makes them.
#include <gtest/gtest.h>

#include "object_security.h"
#include "scenario/sddl.h"

namespace {

const std::string kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string kAdministrator = "S-1-5-21-1-2-3-500";  // an elevated administrator's own user
const std::string kUser = "S-1-5-21-1-2-3-1001";          // a standard user of the kiosk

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
    std::string ElevatedUser;
    std::string Because;  // empty: trusted
};

TEST(ObjectSecurityTest, TrustsOnlyWhatNobodyElseMayChange)
{
    const TrustCase Cases[] = {
        {"volume root above", kVolumeRoot, TrustRole::Above, "", ""},
        // Making folders in it is allowed to all: only as a parent is it safe.
        {"volume root as the folder", kVolumeRoot, TrustRole::Program, "", "S-1-5-11 may FILE_APPEND_DATA"},
        {"Program Files above", kProgramFiles, TrustRole::Above, "", ""},
        {"the install folder", kInstallFolder, TrustRole::Program, "", ""},
        {"a folder under the root", kFolderUnderRoot, TrustRole::Program, "", "S-1-5-11 may FILE_WRITE_DATA"},
        {"a user's TEMP", kUserTemp, TrustRole::Program, "",
         "it is owned by " + kUser + ", not SYSTEM, the administrators or TrustedInstaller"},
        {"Windows' TEMP", kWindowsTemp, TrustRole::Program, "", "S-1-5-32-545 may FILE_WRITE_DATA"},
        {"a null DACL", "O:BAD:NO_ACCESS_CONTROL", TrustRole::Above, "", "it has no DACL: everyone may change it"},
        {"an owner who is a standard user", "O:" + kUser + "D:P(A;;FA;;;SY)", TrustRole::Above, "",
         "it is owned by " + kUser + ", not SYSTEM, the administrators or TrustedInstaller"},
        {"the elevated administrator's own", "O:" + kAdministrator + "D:P(A;;FA;;;" + kAdministrator + ")",
         TrustRole::Program, kAdministrator, ""},
        {"another administrator's own", "O:" + kAdministrator + "D:P(A;;FA;;;SY)", TrustRole::Program, "",
         "it is owned by " + kAdministrator + ", not SYSTEM, the administrators or TrustedInstaller"},
        // A deny takes nothing away from the rule and gives nobody anything.
        {"a deny ACE", "O:SYD:P(D;;FA;;;WD)(A;;FA;;;SY)(A;;0x1200a9;;;BU)", TrustRole::Program, "", ""},
        {"inherit-only ACEs", "O:SYD:P(A;;FA;;;SY)(A;OICIIO;GA;;;BU)(A;CIIO;FA;;;WD)", TrustRole::Program, "", ""},
        {"delete-child for users on a parent", "O:SYD:P(A;;FA;;;SY)(A;;0x1200e9;;;BU)", TrustRole::Above, "",
         "S-1-5-32-545 may FILE_DELETE_CHILD"},
        {"a generic write", "O:SYD:P(A;;FA;;;SY)(A;;GW;;;IU)", TrustRole::Program, "", "S-1-5-4 may FILE_WRITE_DATA"},
        {"a generic all above", "O:SYD:P(A;;GA;;;WD)", TrustRole::Above, "", "S-1-1-0 may FILE_DELETE_CHILD"},
        {"rename rights on a parent", "O:SYD:P(A;;FA;;;SY)(A;;SD;;;AU)", TrustRole::Above, "", "S-1-5-11 may DELETE"},
        {"re-permission rights", "O:SYD:P(A;;FA;;;SY)(A;;WD;;;BU)", TrustRole::Above, "", "S-1-5-32-545 may WRITE_DAC"},
        {"write attributes on the program", "O:SYD:P(A;;FA;;;SY)(A;;0x100;;;BU)", TrustRole::Program, "",
         "S-1-5-32-545 may FILE_WRITE_ATTRIBUTES"},
        {"the package's own lock of its folder", "O:SY" + std::string(kProgramFolderSddl), TrustRole::Program, "", ""},
        {"the creator and owner rights", "O:SYD:P(A;;FA;;;SY)(A;;FA;;;CO)(A;;FA;;;OW)", TrustRole::Program, "", ""},
    };
    for (const TrustCase &Case : Cases) {
        SecuredObject Object;
        Object.Path = "C:\\x";
        Object.Role = Case.Role;
        Object.Security = scenario::ReadSddl(Case.Sddl);
        EXPECT_EQ(UntrustedBecause(Object, Case.ElevatedUser), Case.Because) << Case.Name;
    }
}

TEST(ObjectSecurityTest, ChainNamesTheFirstObjectOthersMayChange)
{
    const auto Object = [](const char *Path, TrustRole Role, const std::string &Sddl) {
        SecuredObject Made;
        Made.Path = Path;
        Made.Role = Role;
        Made.Security = scenario::ReadSddl(Sddl);
        return Made;
    };
    const std::vector<SecuredObject> Installed = {
        Object("C:\\Program Files\\kx7mode", TrustRole::Program, kInstallFolder),
        Object("C:\\Program Files\\kx7mode\\kx7modes.exe", TrustRole::Program, kInstallFolder),
        Object("C:\\Program Files", TrustRole::Above, kProgramFiles),
        Object("C:\\", TrustRole::Above, kVolumeRoot),
    };
    EXPECT_EQ(UntrustedChainLine(Installed, ""), "");
    const std::vector<SecuredObject> ByHand = {
        Object("C:\\kiosk", TrustRole::Program, kFolderUnderRoot),
        Object("C:\\", TrustRole::Above, kVolumeRoot),
    };
    EXPECT_EQ(UntrustedChainLine(ByHand, ""),
              "C:\\kiosk is not safe to run from as SYSTEM or an administrator: S-1-5-11 may FILE_WRITE_DATA");
    SecuredObject Unreadable;
    Unreadable.Path = "C:\\locked";
    Unreadable.Error = 5;
    EXPECT_EQ(UntrustedChainLine({Unreadable}, ""),
              "C:\\locked is not safe to run from as SYSTEM or an administrator: its security cannot be read "
              "(Windows error 5)");
}

TEST(ObjectSecurityTest, SddlReaderRefusesWhatItCannotRead)
{
    for (const char *Bad : {"O:XXD:", "O:SYD:(A;;FA;;SY)", "O:SYD:(Q;;FA;;;SY)", "O:SYD:(A;;ZZ;;;SY)", "O:SYD:(A;;FA;;;SY"}) {
        EXPECT_THROW(scenario::ReadSddl(Bad), std::invalid_argument) << Bad;
    }
}

}  // namespace
