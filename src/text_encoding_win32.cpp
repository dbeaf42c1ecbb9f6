#include "text_encoding.h"

#include <windows.h>

#include <vector>

std::string SystemTextToUtf8(const std::string &Text)
{
    if (Text.empty()) {
        return Text;
    }
    const int iSize = static_cast<int>(Text.size());
    const int iWide = MultiByteToWideChar(CP_ACP, 0, Text.data(), iSize, NULL, 0);
    if (iWide <= 0) {
        return std::string();
    }
    std::vector<wchar_t> Wide(static_cast<std::size_t>(iWide));
    MultiByteToWideChar(CP_ACP, 0, Text.data(), iSize, Wide.data(), iWide);
    const int iUtf8 = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), iWide, NULL, 0, NULL, NULL);
    if (iUtf8 <= 0) {
        return std::string();
    }
    std::string Utf8(static_cast<std::size_t>(iUtf8), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Wide.data(), iWide, &Utf8[0], iUtf8, NULL, NULL);
    return Utf8;
}
