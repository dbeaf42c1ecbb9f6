/*
 * Turns the raw bytes of a security descriptor into the SecurityDescription that the trust rule
 * judges. DescribedDescriptor follows the header's offsets to the owner and the DACL and walks the
 * ACEs by their sizes, EntryOf takes one ACE apart, and SidTextOf writes a SID as text. Numbers
 * are put together byte by byte, so the buffer needs no alignment. A descriptor that is too short
 * or not self-relative comes back with a null DACL and no owner, which the rule refuses.
 */
#include "rules/security_descriptor.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr unsigned kDaclPresent = 0x0004;   // SE_DACL_PRESENT
constexpr unsigned kSelfRelative = 0x8000;  // SE_SELF_RELATIVE: offsets, not pointers
constexpr std::size_t kHeaderBytes = 20;    // SECURITY_DESCRIPTOR_RELATIVE
constexpr std::size_t kAclHeaderBytes = 8;  // ACL
constexpr std::size_t kAceHeaderBytes = 4;  // ACE_HEADER
constexpr std::size_t kGuidBytes = 16;
constexpr unsigned long kAllAccess = 0x001F01FFUL;  // FILE_ALL_ACCESS

unsigned Word(const unsigned char *Bytes)
{
    return static_cast<unsigned>(Bytes[0]) | (static_cast<unsigned>(Bytes[1]) << 8U);
}

unsigned long Dword(const unsigned char *Bytes)
{
    return static_cast<unsigned long>(Word(Bytes)) | (static_cast<unsigned long>(Word(Bytes + 2)) << 16U);
}

// The object ACE types, whose SID follows their flags and GUIDs.
bool IsObjectAce(unsigned Type)
{
    return Type == 0x5 || Type == 0x6 || Type == 0xB || Type == 0xC;
}

// The entry of the ACE at Bytes, of Size bytes.
AccessEntry EntryOf(const unsigned char *Bytes, std::size_t Size)
{
    AccessEntry Entry;
    Entry.Type = Bytes[0];
    Entry.Flags = Bytes[1];
    Entry.Mask = Size >= kAceHeaderBytes + 4 ? Dword(Bytes + kAceHeaderBytes) : 0;
    std::size_t Offset = kAceHeaderBytes + 4;
    if (IsObjectAce(Entry.Type) && Size >= Offset + 4) {
        const unsigned long Present = Dword(Bytes + Offset);
        // The flags say which GUIDs stand before the SID: it starts at 12 with none, at 28 with
        // one and at 44 with both.
        Offset += 4 + ((Present & 1U) != 0 ? kGuidBytes : 0) + ((Present & 2U) != 0 ? kGuidBytes : 0);
    }
    const std::string Sid = Offset < Size ? SidTextOf(Bytes + Offset, Size - Offset) : std::string();
    Entry.Sid = Sid.empty() ? "unreadable" : Sid;
    return Entry;
}

}  // namespace

std::string SidTextOf(const unsigned char *Bytes, std::size_t Size)
{
    // A SID takes 8 bytes and 4 more for each sub-authority, whose count is in byte 1; the first
    // test keeps that byte from being read out of a shorter buffer. S-1-5-32-544 has two and takes
    // 16.
    if (Size < 8 || Size < 8 + 4 * static_cast<std::size_t>(Bytes[1])) {
        return std::string();
    }
    std::uint64_t Authority = 0;
    for (std::size_t k = 2; k < 8; ++k) {
        // The authority is stored high byte first, unlike the sub-authorities, which Dword reads
        // low byte first.
        Authority = (Authority << 8U) | Bytes[k];
    }
    std::string Text = "S-" + std::to_string(Bytes[0]) + "-";
    if (Authority >> 32U != 0) {
        // As Windows writes an authority past 32 bits: twelve hex digits.
        Text += "0x";
        for (int Shift = 44; Shift >= 0; Shift -= 4) {
            Text += "0123456789ABCDEF"[(Authority >> static_cast<unsigned>(Shift)) & 0xFU];
        }
    } else {
        Text += std::to_string(Authority);
    }
    for (std::size_t k = 0; k < Bytes[1]; ++k) {
        Text += "-" + std::to_string(Dword(Bytes + 8 + 4 * k));
    }
    return Text;
}

SecurityDescription DescribedDescriptor(const unsigned char *Bytes, std::size_t Size)
{
    SecurityDescription Security;
    if (Size < kHeaderBytes || (Word(Bytes + 2) & kSelfRelative) == 0) {
        Security.NullDacl = true;  // nothing read: trusted for nothing
        return Security;
    }
    const unsigned long Owner = Dword(Bytes + 4);
    const unsigned long Dacl = Dword(Bytes + 16);
    if (Owner != 0 && Owner < Size) {
        Security.OwnerSid = SidTextOf(Bytes + Owner, Size - Owner);
    }
    // No DACL, or a null one: everyone may do anything.
    Security.NullDacl = (Word(Bytes + 2) & kDaclPresent) == 0 || Dacl == 0 || Dacl + kAclHeaderBytes > Size;
    if (Security.NullDacl) {
        return Security;
    }
    // The ACL's own size bounds the walk, cut to the buffer in case it claims more.
    const std::size_t AclEnd = std::min<std::size_t>(Size, Dacl + Word(Bytes + Dacl + 2));
    const unsigned Count = Word(Bytes + Dacl + 4);
    std::size_t At = Dacl + kAclHeaderBytes;
    for (unsigned k = 0; k < Count && At + kAceHeaderBytes <= AclEnd; ++k) {
        const std::size_t AceSize = Word(Bytes + At + 2);
        if (AceSize < kAceHeaderBytes || At + AceSize > AclEnd) {
            // An ACE that cannot be read is counted as one that allows all.
            Security.Entries.push_back({0, 0, kAllAccess, "unreadable"});
            // An ACE's size is what leads to the next one, so after a bad size there is no telling
            // where the rest begin.
            break;
        }
        Security.Entries.push_back(EntryOf(Bytes + At, AceSize));
        At += AceSize;
    }
    return Security;
}
