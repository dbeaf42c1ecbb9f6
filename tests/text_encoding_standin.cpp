// The native programs' system code page is Latin-1, which agrees with
// Windows-1252 on every byte but 0x80 to 0x9F: scenarios use only those.
// Their arguments come as the runner gives them, in UTF-8.
#include "text_encoding.h"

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
        Latin1 += InLatin1 ? static_cast<char>(((u & 0x03) << 6) | (static_cast<unsigned char>(Text[i + 1]) & 0x3F))
                           : '?';
        i += Length - 1;
    }
    return Latin1;
}

std::vector<std::string> ProgramArguments(int Count, ProgramWord *Words[])
{
    return std::vector<std::string>(Words + 1, Words + Count);
}
