#include "log_file.h"

#include <windows.h>

namespace {

std::wstring WidePath(const std::string &Path)
{
    const int Size = static_cast<int>(Path.size());
    const int WideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), Size, NULL, 0);
    if (WideLength <= 0) {
        return std::wstring();
    }
    std::wstring Wide(static_cast<std::size_t>(WideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), Size, &Wide[0], WideLength);
    return Wide;
}

}  // namespace

bool AppendToLog(const std::string &Path, const std::string &Line)
{
    const std::wstring Wide = WidePath(Path);
    if (Wide.empty()) {
        return false;
    }
    // Appending only: every write lands at the file's end, whoever else has
    // it open.
    const HANDLE File = CreateFileW(Wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (File == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD Written = 0;
    const BOOL Wrote = WriteFile(File, Line.data(), static_cast<DWORD>(Line.size()), &Written, NULL);
    CloseHandle(File);
    return Wrote != FALSE && Written == Line.size();
}
