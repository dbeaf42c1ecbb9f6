/*
 * Builds a library's path in the system directory, and reads a loaded library's path and file
 * version. What cannot be found comes back as a shorter or empty text, not as an error.
 */
#include "platform/library_info.h"

#include <vector>

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

namespace {

// The version resource calls, loaded for the inventory alone.
struct VersionResources {
    // Members are initialised in the order they are declared, so Library must stay ahead of the
    // pointers looked up in it.
    SystemLibrary Library{"version.dll"};
    decltype(&GetFileVersionInfoSizeW) InfoSize =
        Library.Find<decltype(&GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW");
    decltype(&GetFileVersionInfoW) Info = Library.Find<decltype(&GetFileVersionInfoW)>("GetFileVersionInfoW");
    decltype(&VerQueryValueW) QueryValue = Library.Find<decltype(&VerQueryValueW)>("VerQueryValueW");
};

}  // namespace

std::string SystemLibraryPath(const char *FileName)
{
    wchar_t Folder[MAX_PATH];
    const UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
    // A length of MAX_PATH or more is the room Windows wanted, not what it wrote, so Folder is not
    // read then and the bare file name is returned.
    return (Length == 0 || Length >= MAX_PATH ? std::string() : Utf8FromWide(std::wstring(Folder, Length)) + "\\") +
           FileName;
}

std::string LibraryFilePath(HINSTANCE Library)
{
    const std::wstring Path = ModuleFilePath(Library);
    return Utf8FromWide(Path);
}

std::string LibraryFileVersion(HINSTANCE Library)
{
    static const VersionResources Calls;
    const std::wstring Path = ModuleFilePath(Library);
    DWORD Ignored = 0;
    if (Calls.InfoSize == nullptr || Calls.Info == nullptr || Calls.QueryValue == nullptr) {
        return std::string();
    }
    const DWORD Size = Path.empty() ? 0 : Calls.InfoSize(Path.c_str(), &Ignored);
    if (Size == 0) {
        return std::string();
    }
    std::vector<unsigned char> Block(Size);
    // Points into Block once the query succeeds, so it is valid only as long as Block.
    VS_FIXEDFILEINFO *Fixed = nullptr;
    UINT FixedSize = 0;
    if (!Calls.Info(Path.c_str(), 0, Size, Block.data()) ||
        !Calls.QueryValue(Block.data(), L"\\", reinterpret_cast<void **>(&Fixed), &FixedSize) || Fixed == nullptr ||
        FixedSize < sizeof *Fixed) {
        return std::string();
    }
    // Each DWORD packs two numbers: a dwFileVersionMS of 0x000A0002 gives "10.2", and
    // dwFileVersionLS gives the last two.
    return std::to_string(HIWORD(Fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(Fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(Fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(Fixed->dwFileVersionLS));
}
