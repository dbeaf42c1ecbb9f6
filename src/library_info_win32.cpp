#include "library_info.h"

#include <vector>

#include "wide_text_win32.h"

std::string LibraryFilePath(HINSTANCE Library)
{
    const std::wstring Path = ModuleFilePath(Library);
    return TextFromWide(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()));
}

std::string LibraryFileVersion(HINSTANCE Library)
{
    const std::wstring Path = ModuleFilePath(Library);
    DWORD Ignored = 0;
    const DWORD Size = Path.empty() ? 0 : GetFileVersionInfoSizeW(Path.c_str(), &Ignored);
    if (Size == 0) {
        return std::string();
    }
    std::vector<unsigned char> Block(Size);
    VS_FIXEDFILEINFO *Fixed = NULL;
    UINT FixedSize = 0;
    if (!GetFileVersionInfoW(Path.c_str(), 0, Size, Block.data()) ||
        !VerQueryValueW(Block.data(), L"\\", reinterpret_cast<void **>(&Fixed), &FixedSize) || Fixed == NULL ||
        FixedSize < sizeof *Fixed) {
        return std::string();
    }
    return std::to_string(HIWORD(Fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(Fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(Fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(Fixed->dwFileVersionLS));
}
