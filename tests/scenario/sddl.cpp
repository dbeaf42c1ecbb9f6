/*
 * Turns the text of a security descriptor into a SecurityDescription by searching for its markers
 * rather than by a full grammar. ReadSddl takes the owner first, then the DACL, and passes the
 * text inside each pair of parentheses to Entry. Entry splits it into fields and translates them
 * through the constant tables, so calls share no changing state. A code or alias that the tables
 * lack raises std::invalid_argument.
 */
#include "sddl.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace scenario {

namespace {

const std::map<std::string, std::string> kSidAliases = {
    {"SY", "S-1-5-18"},
    {"BA", "S-1-5-32-544"},
    {"BU", "S-1-5-32-545"},
    {"AU", "S-1-5-11"},
    {"WD", "S-1-1-0"},
    {"CO", "S-1-3-0"},
    {"CG", "S-1-3-1"},
    {"OW", "S-1-3-4"},
    {"IU", "S-1-5-4"},
    {"AC", "S-1-15-2-1"},
    {"LS", "S-1-5-19"},
    {"NS", "S-1-5-20"},
};

// WD is a right here and a SID in kSidAliases; the field it is written in decides which table is
// asked.
const std::map<std::string, unsigned long> kRightCodes = {
    {"GA", 0x10000000UL}, {"GR", 0x80000000UL}, {"GW", 0x40000000UL}, {"GX", 0x20000000UL}, {"FA", 0x001F01FFUL},
    {"FR", 0x00120089UL}, {"FW", 0x00120116UL}, {"FX", 0x001200A0UL}, {"SD", 0x00010000UL}, {"RC", 0x00020000UL},
    {"WD", 0x00040000UL}, {"WO", 0x00080000UL}, {"CC", 0x00000001UL}, {"DC", 0x00000002UL}, {"LC", 0x00000004UL},
    {"SW", 0x00000008UL}, {"RP", 0x00000010UL}, {"WP", 0x00000020UL}, {"DT", 0x00000040UL}, {"LO", 0x00000080UL},
    {"CR", 0x00000100UL},
};

const std::map<std::string, unsigned> kFlagCodes = {
    {"OI", 0x01},
    {"CI", 0x02},
    {"NP", 0x04},
    {"IO", 0x08},
    {"ID", 0x10},
};

const std::map<std::string, unsigned> kTypeCodes = {{"A", 0x0}, {"D", 0x1}};

std::string Sid(const std::string &Text)
{
    if (Text.compare(0, 4, "S-1-") == 0) {
        return Text;
    }
    const auto Found = kSidAliases.find(Text);
    if (Found == kSidAliases.end()) {
        throw std::invalid_argument("unknown SID '" + Text + "'");
    }
    return Found->second;
}

// Reads two letters at a time and ORs their values: OICI gives 0x01 | 0x02 = 0x03. Empty text
// gives 0, and a repeated code changes nothing.
template <typename Value>
Value Codes(const std::string &Text, const std::map<std::string, Value> &Table, const char *What)
{
    if (Text.size() % 2 != 0) {
        throw std::invalid_argument(std::string("odd ") + What + " '" + Text + "'");
    }
    Value All = 0;
    for (std::size_t k = 0; k < Text.size(); k += 2) {
        const auto Found = Table.find(Text.substr(k, 2));
        if (Found == Table.end()) {
            throw std::invalid_argument(std::string("unknown ") + What + " '" + Text.substr(k, 2) + "'");
        }
        All |= Found->second;
    }
    return All;
}

std::vector<std::string> Fields(const std::string &Ace)
{
    // Starting with one part keeps empty fields: A;;FA;;;SY gives A, empty, FA, empty, empty, SY.
    std::vector<std::string> Parts(1);
    for (const char Character : Ace) {
        if (Character == ';') {
            Parts.emplace_back();
        } else {
            Parts.back() += Character;
        }
    }
    if (Parts.size() != 6) {
        throw std::invalid_argument("an ACE has six fields: '" + Ace + "'");
    }
    return Parts;
}

AccessEntry Entry(const std::string &Ace)
{
    const std::vector<std::string> Parts = Fields(Ace);
    const auto Type = kTypeCodes.find(Parts[0]);
    if (Type == kTypeCodes.end()) {
        throw std::invalid_argument("unknown ACE type '" + Parts[0] + "'");
    }
    AccessEntry Entry;
    Entry.Type = Type->second;
    Entry.Flags = Codes(Parts[1], kFlagCodes, "ACE flag");
    Entry.Mask =
        Parts[2].compare(0, 2, "0x") == 0 ? std::stoul(Parts[2], nullptr, 16) : Codes(Parts[2], kRightCodes, "right");
    Entry.Sid = Sid(Parts[5]);
    return Entry;
}

}  // namespace

SecurityDescription ReadSddl(const std::string &Sddl)
{
    SecurityDescription Security;
    const std::size_t Dacl = Sddl.find("D:");
    if (Sddl.compare(0, 2, "O:") == 0) {
        // npos is the largest value, so min picks the nearer marker, and npos only when both are
        // missing. In O:BAG:SYD: the G: is at 4, so the owner is the 2 characters from 2, BA.
        const std::size_t OwnerEnd = std::min(Sddl.find("G:"), Dacl);
        Security.OwnerSid = Sid(Sddl.substr(2, OwnerEnd == std::string::npos ? std::string::npos : OwnerEnd - 2));
    }
    // A missing DACL counts as a null one, which in Windows grants everyone access. A D: without
    // ACEs goes on instead and leaves Entries empty.
    if (Dacl == std::string::npos || Sddl.compare(Dacl, 19, "D:NO_ACCESS_CONTROL") == 0) {
        Security.NullDacl = true;
        return Security;
    }
    // DACL flags between D: and the first parenthesis are skipped; entries keep the order of the
    // text.
    std::size_t At = Sddl.find('(', Dacl);
    while (At != std::string::npos) {
        const std::size_t End = Sddl.find(')', At);
        if (End == std::string::npos) {
            throw std::invalid_argument("an ACE without its ')'");
        }
        Security.Entries.push_back(Entry(Sddl.substr(At + 1, End - At - 1)));
        At = Sddl.find('(', End);
    }
    return Security;
}

}  // namespace scenario
