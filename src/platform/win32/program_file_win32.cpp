/*
 * Reads a whole file into memory through a single handle, opened with the access, sharing and
 * flags the caller passes, and reports Windows' error on failure.
 */
#include "platform/program_file.h"

#include <windows.h>

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

static_assert(kProgramFileOpening.Access == GENERIC_READ && kProgramFileOpening.Share == FILE_SHARE_READ &&
                  kProgramFileOpening.Disposition == OPEN_EXISTING &&
                  kProgramFileOpening.Flags == FILE_FLAG_OPEN_REPARSE_POINT,
              "Windows' own values");

bool ReadProgramFile(const std::string &Path, const ProgramFileOpening &Opening, std::string &Bytes,
                     unsigned long &Error)
{
    // Bytes is whole only when true is returned: a read that fails midway leaves the part already
    // appended.
    Bytes.clear();
    const OwnedFile File = OwnedFile(CreateFileW(WideFromUtf8(Path).c_str(),
                                                 Opening.Access,
                                                 Opening.Share,
                                                 nullptr,
                                                 Opening.Disposition,
                                                 Opening.Flags,
                                                 nullptr));
    if (!File) {
        Error = GetLastError();
        return false;
    }
    char Chunk[65536];
    DWORD Read = 0;
    while (ReadFile(File.Get(), Chunk, sizeof Chunk, &Read, nullptr)) {
        // A successful read of zero bytes marks the end: a 70000-byte file gives 65536, then 4464,
        // then 0.
        if (Read == 0) {
            return true;
        }
        Bytes.append(Chunk, Read);
    }
    Error = GetLastError();
    return false;
}
