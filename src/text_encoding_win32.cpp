#include "text_encoding.h"

#include <windows.h>

#include <vector>

std::string SystemTextToUtf8(const std::string &Text)
{
    if (Text.empty()) {
        return Text;
    }
    const int Size = static_cast<int>(Text.size());
    const int WideLength = MultiByteToWideChar(CP_ACP, 0, Text.data(), Size, NULL, 0);
    if (WideLength <= 0) {
        return std::string();
    }
    std::vector<wchar_t> Wide(static_cast<std::size_t>(WideLength));
    MultiByteToWideChar(CP_ACP, 0, Text.data(), Size, Wide.data(), WideLength);
    const int Utf8Length = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), WideLength, NULL, 0, NULL, NULL);
    if (Utf8Length <= 0) {
        return std::string();
    }
    std::string Utf8(static_cast<std::size_t>(Utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Wide.data(), WideLength, &Utf8[0], Utf8Length, NULL, NULL);
    return Utf8;
}
