// The log's portable rules: what a path names, whether a handle reached the
// file asked for, whose file may be written, and the calls that open it.
#include <gtest/gtest.h>

#include <string>

#include "rules/log_file.h"

namespace {

TEST(LogFileTest, APathNamesADriveFileTheNetworkOrADevice)
{
    struct Case {
        const char *Path;
        LogPathKind Kind;
    };
    const Case Cases[] = {
        {"C:\\kx7\\log\\kx7modes.log", LogPathKind::Drive},
        {"\\\\?\\C:\\kx7\\kx7modes.log", LogPathKind::Drive},
        {"\\\\server\\share\\x.log", LogPathKind::Network},
        {"\\\\?\\UNC\\server\\share\\x.log", LogPathKind::Network},
        {"\\\\?\\unc\\server\\share\\x.log", LogPathKind::Network},  // Windows reads the prefix in any case
        {"\\\\?\\Unc\\server\\share\\x.log", LogPathKind::Network},
        {"\\\\?\\Volume{0}\\x.log", LogPathKind::Device},
        {"\\\\.\\pipe\\x", LogPathKind::Device},
        {"C:\\kx7\\nul.txt ", LogPathKind::Device},
    };
    for (const Case &Each : Cases) {
        EXPECT_EQ(LogPathKindOf(Each.Path), Each.Kind) << Each.Path;
    }
}

// The reached path is Windows' spelling of the file on disk; the name asked
// for is the user's, in any case.
TEST(LogFileTest, AHandleMustReachTheNameItselfInAnyCase)
{
    struct Case {
        const char *Reached;
        const char *Given;
        bool OfFile;
        const char *Problem;
    };
    const Case Cases[] = {
        {"C:\\kx7\\log\\kx7modes.log", "C:\\kx7\\log\\kx7modes.log", true, ""},
        {"C:\\Kx7\\Log\\KX7modes.log", "c:\\kx7\\log\\kx7MODES.LOG", true, ""},
        {"C:\\\xc3\x89t\xc3\xa9\\run.log", "C:\\\xc3\xa9T\xc3\x89\\run.log", true, ""},  // Été, éTÉ
        {"C:\\", "C:", false, ""},  // a root folder with or without its backslash
        {"C:\\work", "C:\\work\\", false, ""},
        {"", "C:\\work\\run.log", true, ""},  // Windows without the call
        {"C:\\work\\precious.txt", "C:\\work\\k.log", true, "it is a link: its name leads to C:\\work\\precious.txt"},
        {"C:\\elsewhere", "C:\\work", false, "a folder on its way is a junction or link"},
        {"\\\\server\\share\\run.log", "C:\\work\\run.log", true, "it is on the network"},
    };
    for (const Case &Each : Cases) {
        EXPECT_EQ(ReachedProblem(Each.Reached, Each.Given, Each.OfFile), Each.Problem) << Each.Reached;
    }
}

TEST(LogFileTest, OnlyItsUserOrWhoOwnsWindowsOwnsALogItWrites)
{
    const std::string User = "S-1-5-21-1-2-3-1001";
    for (const char *Owner : {"S-1-5-21-1-2-3-1001",
                              "S-1-5-18",
                              "S-1-5-32-544",
                              "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
        EXPECT_EQ(LogOwnerProblem(Owner, User), "") << Owner;
    }
    EXPECT_EQ(LogOwnerProblem("S-1-5-21-1-2-3-1002", User),
              "it is owned by S-1-5-21-1-2-3-1002, not you, SYSTEM, the administrators or TrustedInstaller");
    EXPECT_EQ(LogOwnerProblem("S-1-5-7", User),
              "it is owned by S-1-5-7, not you, SYSTEM, the administrators or TrustedInstaller");
    EXPECT_EQ(LogOwnerProblem("", User), "its owner cannot be read");
}

TEST(LogFileTest, AnExistingLogFolderIsKeptOnlyWhenItIsAPlainOneOfWhoOwnsWindowsOrTheCaller)
{
    const std::string Caller = "S-1-5-21-1-2-3-500";
    ExistingFolder Found;
    Found.IsFolder = true;
    for (const char *Owner : {"S-1-5-18", "S-1-5-32-544", "S-1-5-21-1-2-3-500"}) {
        Found.OwnerSid = Owner;
        EXPECT_EQ(ExistingLogFolderProblem(Found, Caller), "") << Owner;
    }
    Found.OwnerSid = "S-1-5-7";
    EXPECT_EQ(ExistingLogFolderProblem(Found, Caller),
              "it exists and is owned by S-1-5-7, not SYSTEM, the administrators or you");
    Found.OwnerSid = "";
    EXPECT_EQ(ExistingLogFolderProblem(Found, Caller),
              "it exists and is owned by nobody, not SYSTEM, the administrators or you");
    Found.OwnerSid = "S-1-5-18";
    Found.IsLink = true;
    EXPECT_EQ(ExistingLogFolderProblem(Found, Caller), "it is a junction or link");
    Found.IsFolder = false;
    EXPECT_EQ(ExistingLogFolderProblem(Found, Caller), "it exists and is not a folder");
    Found.Error = 5;
    EXPECT_EQ(ExistingLogFolderProblem(Found, Caller),
              "it exists but its owner cannot be read (Windows error 5: Access denied.)");
}

TEST(LogFileTest, AUsersOwnLogCarriesItsSidBeforeTheExtension)
{
    const std::string Sid = "S-1-5-21-1-2-3-1001";
    EXPECT_EQ(UsersOwnLogName("C:\\kx7\\log\\kx7modes.log", Sid), "C:\\kx7\\log\\kx7modes-S-1-5-21-1-2-3-1001.log");
    EXPECT_EQ(UsersOwnLogName("C:\\k.x7\\log", Sid), "C:\\k.x7\\log-S-1-5-21-1-2-3-1001");
    EXPECT_EQ(UsersOwnLogName("C:\\kx7\\.log", Sid), "C:\\kx7\\.log-S-1-5-21-1-2-3-1001");
    EXPECT_EQ(UsersOwnLogName("watch.log", Sid), "watch-S-1-5-21-1-2-3-1001.log");
}

// The Windows body passes these through: a call that followed a link at
// the name, or opened more than it appends, would show only on Windows.
TEST(LogFileTest, TheLogIsOpenedWithoutFollowingALinkToAppendOnly)
{
    const LogOpenCall Folder = LogFolderOpenCall();
    EXPECT_EQ(Folder.Access,
              0x00120000UL | 0x20UL | 0x80UL);  // READ_CONTROL, SYNCHRONIZE, FILE_TRAVERSE, _READ_ATTRIBUTES
    EXPECT_EQ(Folder.Share, 0x7UL);
    EXPECT_EQ(Folder.Disposition, 3UL);                      // OPEN_EXISTING
    EXPECT_EQ(Folder.Options, 0x02000000UL | 0x00200000UL);  // FILE_FLAG_BACKUP_SEMANTICS, _OPEN_REPARSE_POINT

    const LogOpenCall File = LogFileOpenCall(false);
    EXPECT_EQ(File.Access, 0x00120000UL | 0x4UL | 0x80UL);                // + FILE_APPEND_DATA, FILE_READ_ATTRIBUTES
    EXPECT_EQ(LogFileOpenCall(true).Access, File.Access | 0x00010000UL);  // DELETE, to rename it aside
    EXPECT_EQ(File.Share, 0x7UL);
    EXPECT_EQ(File.Disposition, 3UL);                         // FILE_OPEN_IF
    EXPECT_EQ(File.Options, 0x00200000UL | 0x40UL | 0x20UL);  // FILE_OPEN_REPARSE_POINT, _NON_DIRECTORY_FILE,
                                                              // _SYNCHRONOUS_IO_NONALERT
    EXPECT_EQ(File.FileAttributes, 0x80UL);                   // FILE_ATTRIBUTE_NORMAL
    EXPECT_EQ(File.NameAttributes, 0x40UL);                   // OBJ_CASE_INSENSITIVE
    EXPECT_TRUE(kLogRenameReplaces);
}

}  // namespace
