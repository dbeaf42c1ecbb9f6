// The change lock's rules: whose mutex is waited for, what a wait's end
// means, and what the mutex lets others do.
#include <gtest/gtest.h>

#include "rules/change_lock.h"
#include "rules/object_security.h"

namespace {

TEST(ChangeLockTest, OnlyATrustedOwnersMutexIsWaitedFor)
{
    const std::string User = "S-1-5-21-1-2-3-1001";
    const std::vector<std::string> Running = {User, "S-1-5-21-1-2-3-513"};  // the user, the owner it gives
    const struct {
        std::string Owner;
        bool Trusted;
    } Cases[] = {
        {"S-1-5-18", true},              // SYSTEM
        {"S-1-5-32-544", true},          // the administrators
        {User, true},                    // the user at the console, who runs it
        {"S-1-5-21-1-2-3-513", true},    // what that user's runs create
        {"S-1-5-21-1-2-3-1002", false},  // another user
        {"S-1-5-11", false},             // Authenticated Users
        {"S-1-1-0", false},              // Everyone
        {"", false},                     // an owner that could not be read
    };
    for (const auto &Case : Cases) {
        EXPECT_EQ(OwnedBySystemAdministratorsOr(Case.Owner, Running), Case.Trusted) << Case.Owner;
    }
    EXPECT_FALSE(OwnedBySystemAdministratorsOr("", {"", ""}));
}

TEST(ChangeLockTest, WaitEndsAsWindowsReportsThem)
{
    EXPECT_EQ(WaitOutcome(0x0), LockState::Taken);
    EXPECT_EQ(WaitOutcome(0x80), LockState::TakenOver);  // its holder ended holding it
    EXPECT_EQ(WaitOutcome(0x102), LockState::Busy);
    EXPECT_EQ(WaitOutcome(0xFFFFFFFFUL), LockState::Refused);  // WAIT_FAILED
}

TEST(ChangeLockTest, MutexLetsUsersOnlyWaitReleaseAndReadIt)
{
    // In the console session's namespace, where every run that takes it is.
    EXPECT_STREQ(kChangeLockName, "Local\\kx7mode");
    // SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL: no WRITE_DAC, no
    // WRITE_OWNER, and OWNER RIGHTS so that its creator gets no more.
    EXPECT_EQ(kChangeLockAccess, 0x120001UL);
    EXPECT_STREQ(kChangeLockSddl, "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120001;;;AU)(A;;0x120001;;;OW)");
}

}  // namespace
