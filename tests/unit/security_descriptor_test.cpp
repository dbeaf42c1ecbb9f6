// Descriptors as Windows lays them out, read by the portable reader the
// Windows body hands GetSecurityInfo's bytes to: a null DACL is not an
// empty one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rules/object_security.h"
#include "rules/security_descriptor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low byte first, as Windows stores integers: 0x8004 becomes 04 80. Bits above the
// sixteenth are dropped by the cast, so sizes passed here must stay below 65536.
void Put16(Bytes &To, unsigned Value)
{
    To.push_back(static_cast<unsigned char>(Value & 0xFFU));
    To.push_back(static_cast<unsigned char>(Value >> 8U));
}

void Put32(Bytes &To, std::uint32_t Value)
{
    // Low half first keeps the whole value little-endian: 0x1F01FF becomes FF 01 1F 00.
    Put16(To, Value & 0xFFFFU);
    Put16(To, Value >> 16U);
}

// S-1-AUTHORITY-SUB...
Bytes Sid(std::uint64_t Authority, const std::vector<std::uint32_t> &Subs)
{
    Bytes Out = {1, static_cast<unsigned char>(Subs.size())};
    // The authority is six bytes, most significant first, unlike every other number here: 5
    // becomes 00 00 00 00 00 05. Shift is signed so that the loop can end below zero.
    for (int Shift = 40; Shift >= 0; Shift -= 8) {
        Out.push_back(static_cast<unsigned char>((Authority >> static_cast<unsigned>(Shift)) & 0xFFU));
    }
    for (const std::uint32_t Sub : Subs) {
        Put32(Out, Sub);
    }
    return Out;
}

// Between goes between the mask and the SID: empty for a plain ACE, the flags and GUIDs for an
// object ACE.
Bytes Ace(unsigned Type, unsigned Flags, std::uint32_t Mask, const Bytes &Between, const Bytes &Of)
{
    Bytes Out = {static_cast<unsigned char>(Type), static_cast<unsigned char>(Flags)};
    // The size counts the ACE's own header and mask, 4 bytes each: with kEveryone's 12-byte SID
    // and nothing between, 20.
    Put16(Out, static_cast<unsigned>(4 + 4 + Between.size() + Of.size()));
    Put32(Out, Mask);
    Out.insert(Out.end(), Between.begin(), Between.end());
    Out.insert(Out.end(), Of.begin(), Of.end());
    return Out;
}

// A self-relative descriptor owned by Owner, with Aces for its DACL, or a
// null DACL (present, at offset 0), or none at all.
enum class Dacl { Given, Null, Absent };
Bytes Descriptor(const Bytes &Owner, Dacl Kind, const std::vector<Bytes> &Aces = {})
{
    Bytes Acl = {2, 0};
    std::size_t AceBytes = 0;
    // The ACL's header holds its total size, so the ACEs are summed before any is appended.
    for (const Bytes &Each : Aces) {
        AceBytes += Each.size();
    }
    Put16(Acl, static_cast<unsigned>(8 + AceBytes));
    Put16(Acl, static_cast<unsigned>(Aces.size()));
    Put16(Acl, 0);
    for (const Bytes &Each : Aces) {
        Acl.insert(Acl.end(), Each.begin(), Each.end());
    }
    Bytes Out = {1, 0};
    // 0x8000 marks the descriptor self-relative and 0x4 says a DACL is present. Null and Absent
    // differ in this bit alone, as both leave the DACL's offset 0.
    Put16(Out, 0x8000U | (Kind == Dacl::Absent ? 0U : 0x4U));
    // The header is 20 bytes, two single bytes, the control word and four offsets, so the owner
    // follows it directly.
    Put32(Out, 20);  // the owner
    Put32(Out, 0);   // no group
    Put32(Out, 0);   // no SACL
    // The DACL comes right after the owner: for kAdministrators, 16 bytes long, at 36.
    Put32(Out, Kind == Dacl::Given ? static_cast<std::uint32_t>(20 + Owner.size()) : 0);
    Out.insert(Out.end(), Owner.begin(), Owner.end());
    if (Kind == Dacl::Given) {
        Out.insert(Out.end(), Acl.begin(), Acl.end());
    }
    return Out;
}

SecurityDescription Read(const Bytes &Given)
{
    return DescribedDescriptor(Given.data(), Given.size());
}

const Bytes kSystem = Sid(5, {18});
const Bytes kAdministrators = Sid(5, {32, 544});
const Bytes kEveryone = Sid(1, {0});

TEST(SecurityDescriptorTest, ANullOrAbsentDaclLetsEveryoneInAndAnEmptyOneNobody)
{
    for (const Dacl Kind : {Dacl::Null, Dacl::Absent}) {
        const SecurityDescription Security = Read(Descriptor(kAdministrators, Kind));
        EXPECT_EQ(Security.OwnerSid, "S-1-5-32-544");
        EXPECT_TRUE(Security.NullDacl);
        SecuredObject Object;
        Object.Security = Security;
        EXPECT_EQ(UntrustedBecause(Object, std::string()), "it has no DACL: everyone may change it");
    }
    // Given without ACEs still writes an 8-byte ACL with a count of 0, so the offset is not null.
    const SecurityDescription Empty = Read(Descriptor(kAdministrators, Dacl::Given));
    EXPECT_FALSE(Empty.NullDacl);
    EXPECT_TRUE(Empty.Entries.empty());
}

TEST(SecurityDescriptorTest, EachAceIsReadWithItsSidPastAnObjectAcesGuids)
{
    const Bytes Guid(16, 0xAB);
    Bytes BothGuids;
    // With both GUIDs present the SID starts 44 bytes into the ACE: 8, then 4 of flags, then twice
    // 16.
    Put32(BothGuids, 3);  // ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT
    BothGuids.insert(BothGuids.end(), Guid.begin(), Guid.end());
    BothGuids.insert(BothGuids.end(), Guid.begin(), Guid.end());
    const SecurityDescription Security = Read(Descriptor(kSystem,
                                                         Dacl::Given,
                                                         {Ace(0, 0x3, 0x1F01FF, {}, kSystem),
                                                          Ace(1, 0, 0x40000, {}, Sid(5, {21, 1, 2, 3, 1001})),
                                                          Ace(5, 0x8, 0x2, BothGuids, kEveryone),
                                                          Ace(0, 0, 0x2, {}, Sid(0x10000000000ULL, {7}))}));
    EXPECT_EQ(Security.OwnerSid, "S-1-5-18");
    ASSERT_EQ(Security.Entries.size(), 4U);
    EXPECT_EQ(Security.Entries[0].Sid, "S-1-5-18");
    EXPECT_EQ(Security.Entries[0].Flags, 0x3U);
    EXPECT_EQ(Security.Entries[0].Mask, 0x1F01FFUL);
    EXPECT_EQ(Security.Entries[1].Type, 1U);
    EXPECT_EQ(Security.Entries[1].Sid, "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(Security.Entries[2].Sid, "S-1-1-0");
    EXPECT_EQ(Security.Entries[2].Mask, 0x2UL);
    // An authority of 2^32 or more is written in hexadecimal, padded to twelve digits.
    EXPECT_EQ(Security.Entries[3].Sid, "S-1-0x010000000000-7");
}

// What cannot be read is never read as harmless.
TEST(SecurityDescriptorTest, ABrokenDescriptorTrustsNobody)
{
    Bytes Cut = Descriptor(kSystem, Dacl::Given, {Ace(0, 0, 0x2, {}, kEveryone)});
    // The ACE still claims 20 bytes but 16 are left, its SID having lost the sub-authority. The
    // entry is kept, with the full mask instead of the 0x2 it held.
    Cut.resize(Cut.size() - 4);  // the ACE runs past the end
    const SecurityDescription Truncated = Read(Cut);
    ASSERT_EQ(Truncated.Entries.size(), 1U);
    EXPECT_EQ(Truncated.Entries[0].Sid, "unreadable");
    EXPECT_EQ(Truncated.Entries[0].Mask, 0x1F01FFUL);
    // Twelve bytes are too few for the 20-byte header.
    EXPECT_TRUE(Read(Bytes(12, 0)).NullDacl);
    Bytes Absolute = Descriptor(kSystem, Dacl::Given);
    // Byte 3 is the high half of the control word, which holds 0x8000.
    Absolute[3] = 0;  // not self-relative: its offsets would be pointers
    EXPECT_TRUE(Read(Absolute).NullDacl);
}

}  // namespace
