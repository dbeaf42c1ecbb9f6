// The native programs' system code page is Latin-1, which agrees with
// Windows-1252 on every byte but 0x80 to 0x9F: scenarios use only those.
// Their arguments come as the runner gives them, in UTF-8.
#include "platform/text_encoding.h"

std::string SystemTextToUtf8(const std::string &Text)
{
    std::string Utf8;
    for (const char c : Text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            Utf8 += c;
        } else {
            Utf8 += static_cast<char>(0xC0 | (u >> 6));
            Utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return Utf8;
}

std::string Utf8ToSystemText(const std::string &Text)
{
    std::string Latin1;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(Text[i]);
        if (u < 0x80) {
            Latin1 += Text[i];
            continue;
        }
        // The length of this character's sequence, from its lead byte.
        const std::size_t Length = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
        const bool InLatin1 = Length == 2 && (u == 0xC2 || u == 0xC3) && i + 1 < Text.size();
        Latin1 +=
            InLatin1 ? static_cast<char>(((u & 0x03) << 6) | (static_cast<unsigned char>(Text[i + 1]) & 0x3F)) : '?';
        i += Length - 1;
    }
    return Latin1;
}

std::vector<std::string> ProgramArguments(int Count, ProgramWord *Words[])
{
    return std::vector<std::string>(Words + 1, Words + Count);
}

// ASCII and Latin-1's letters, the only ones scenarios use (U+00E0 to
// U+00FE but U+00F7, as C3 A0 to C3 BE).
std::string UpperCaseText(const std::string &Text)
{
    std::string Upper = Text;
    for (std::size_t i = 0; i < Upper.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(Upper[i]);
        if (u >= 'a' && u <= 'z') {
            Upper[i] = static_cast<char>(u - 0x20);
        } else if (u == 0xC3 && i + 1 < Upper.size()) {
            const unsigned char Next = static_cast<unsigned char>(Upper[i + 1]);
            if (Next >= 0xA0 && Next <= 0xBE && Next != 0xB7) {
                Upper[i + 1] = static_cast<char>(Next - 0x20);
            }
            ++i;
        }
    }
    return Upper;
}
