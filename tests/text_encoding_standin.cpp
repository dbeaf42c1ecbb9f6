// The native programs' system code page is Latin-1, which agrees with
// Windows-1252 on every byte but 0x80 to 0x9F: scenarios use only those.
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
