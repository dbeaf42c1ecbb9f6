// Text to and from Windows' UTF-16, and a module's path in it, for the
// Windows bodies of the seams; text_encoding_win32.cpp holds them.
#pragma once

#include <windows.h>
#include <accctrl.h>

#include <string>
#include <vector>

#include "platform/win32/owned_win32.h"

// Text in CodePage as UTF-16; empty when it cannot be converted. Flags as
// MultiByteToWideChar takes them (MB_ERR_INVALID_CHARS: refuse bad bytes).
std::wstring WideFromText(UINT CodePage, DWORD Flags, const std::string &Text);

// UTF-8 text as UTF-16; empty when it is not well-formed UTF-8.
std::wstring WideFromUtf8(const std::string &Text);

// WideLength characters of UTF-16 in CodePage; empty when they cannot be
// converted. Flags: WC_NO_BEST_FIT_CHARS for a code page, so that a
// character it lacks becomes '?', never a look-alike (an omega an O); 0 for
// UTF-8.
std::string TextFromWide(UINT CodePage, DWORD Flags, const wchar_t *Wide, int WideLength);

// UTF-16 text as UTF-8.
std::string Utf8FromWide(const std::wstring &Wide);

// The longest path Windows takes, in characters with its terminating null.
constexpr DWORD kLongestPath = 32768;

// What a Windows call that writes a path into a buffer gives: asked first
// with room for MAX_PATH, as nearly every path fits, and again with room
// for the longest path when that is too short, so that the usual run clears
// no 64 KiB buffer. Fill(Buffer, Room) makes the call and returns what it
// returns: 0 when it fails, the length written, or at least Room when the
// path does not fit. False, the call's last error kept, when it fails or
// the path is longer than the longest.
template <typename Call>
bool PathFromCall(const Call &Fill, std::wstring &Path)
{
    wchar_t Usual[MAX_PATH + 1];
    DWORD Length = Fill(Usual, static_cast<DWORD>(MAX_PATH + 1));
    if (Length > 0 && Length <= MAX_PATH) {
        Path.assign(Usual, Length);
        return true;
    }
    if (Length == 0) {
        return false;
    }
    std::vector<wchar_t> Longest(kLongestPath);
    Length = Fill(Longest.data(), kLongestPath);
    if (Length == 0 || Length >= kLongestPath) {
        return false;
    }
    Path.assign(Longest.data(), Length);
    return true;
}

// The full path of Module's file (nullptr: this program's); empty when Windows
// cannot give it.
std::wstring ModuleFilePath(HMODULE Module);

// A security descriptor made from SDDL (UTF-8), owned; empty when the text
// is not SDDL.
LocalMemory<PSECURITY_DESCRIPTOR> DescriptorFromSddl(const std::string &Sddl);

// A SID as text ("S-1-5-18"); empty when it cannot be converted.
std::string SidText(PSID Sid);

// The owner of Object, a Type (a file's or a kernel object's handle with
// READ_CONTROL), as text; empty when it cannot be read.
std::string OwnerSidOf(HANDLE Object, SE_OBJECT_TYPE Type);

// The SID of Token's Kind: TokenUser, or TokenOwner (what the token makes
// the owner of what it creates); empty when it cannot be read.
std::string TokenSid(HANDLE Token, TOKEN_INFORMATION_CLASS Kind);

// The same of this process's own token.
std::string ProcessTokenSid(TOKEN_INFORMATION_CLASS Kind);

// This process's user and the owner its token gives what it creates, read
// on one opening of the token; empty ones where they cannot be read.
std::vector<std::string> RunningUserSids();
