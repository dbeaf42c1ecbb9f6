/*
 * Converts text between UTF-8, the system code page and Windows' UTF-16, and turns security
 * identifiers into text. The conversions all go through WideFromText and TextFromWide, which ask
 * Windows for the length first and then fill a string of that size. The identifier functions fetch
 * a record from an object or a token and hand the SID inside it to SidText. Failures come back as
 * empty values, so a caller can't tell a failed conversion from empty input.
 */
#include "platform/text_encoding.h"

#include <windows.h>
#include <aclapi.h>

#include <sddl.h>

#include <vector>

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"
#include "rules/security_descriptor.h"

std::wstring WideFromText(UINT CodePage, DWORD Flags, const std::string &Text)
{
    const int Size = static_cast<int>(Text.size());
    // Text's size is given, so no terminator is counted: the two UTF-8 bytes of "é" give a length
    // of 1. Empty input makes this call return 0 and ends as an empty string below.
    const int WideLength = MultiByteToWideChar(CodePage, Flags, Text.data(), Size, nullptr, 0);
    if (WideLength <= 0) {
        return std::wstring();
    }
    std::wstring Wide(static_cast<std::size_t>(WideLength), L'\0');
    MultiByteToWideChar(CodePage, Flags, Text.data(), Size, &Wide[0], WideLength);
    return Wide;
}

std::wstring WideFromUtf8(const std::string &Text)
{
    // Strict: one malformed UTF-8 sequence empties the whole result. The callers that pass 0 as
    // Flags get replacement characters instead.
    return WideFromText(CP_UTF8, MB_ERR_INVALID_CHARS, Text);
}

std::wstring ModuleFilePath(HMODULE Module)
{
    std::wstring Path;
    const bool Found =
        PathFromCall([Module](wchar_t *Buffer, DWORD Room) { return GetModuleFileNameW(Module, Buffer, Room); }, Path);
    return Found ? Path : std::wstring();
}

std::string TextFromWide(UINT CodePage, DWORD Flags, const wchar_t *Wide, int WideLength)
{
    const int Length = WideCharToMultiByte(CodePage, Flags, Wide, WideLength, nullptr, 0, nullptr, nullptr);
    if (Length <= 0) {
        return std::string();
    }
    std::string Text(static_cast<std::size_t>(Length), '\0');
    WideCharToMultiByte(CodePage, Flags, Wide, WideLength, &Text[0], Length, nullptr, nullptr);
    return Text;
}

std::string Utf8FromWide(const std::wstring &Wide)
{
    return TextFromWide(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()));
}

std::string SystemTextToUtf8(const std::string &Text)
{
    return Utf8FromWide(WideFromText(CP_ACP, 0, Text));
}

std::string Utf8ToSystemText(const std::string &Text)
{
    const std::wstring Wide = WideFromText(CP_UTF8, 0, Text);
    // Without this flag Windows would swap a character the code page lacks for a similar-looking
    // one; with it, the default character is put there.
    return TextFromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, Wide.data(), static_cast<int>(Wide.size()));
}

std::vector<std::string> ProgramArguments(int Count, ProgramWord *Words[])
{
    std::vector<std::string> Arguments;
    // Word 0 is the program itself and is left out, so a Count of 1 gives an empty list.
    for (int k = 1; k < Count; ++k) {
        Arguments.push_back(TextFromWide(CP_UTF8, 0, Words[k], lstrlenW(Words[k])));
    }
    return Arguments;
}

LocalMemory<PSECURITY_DESCRIPTOR> DescriptorFromSddl(const std::string &Sddl)
{
    LocalMemory<PSECURITY_DESCRIPTOR> Made;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            WideFromText(CP_UTF8, 0, Sddl).c_str(), SDDL_REVISION_1, Made.Out(), nullptr)) {
        Made.Reset();
    }
    return Made;
}

std::string SidText(PSID Sid)
{
    // Written by the descriptor reader's own hand: Windows' call would
    // format each part through the C runtime, several times over.
    if (Sid == nullptr || !IsValidSid(Sid)) {
        return std::string();
    }
    return SidTextOf(static_cast<const unsigned char *>(Sid), GetLengthSid(Sid));
}

std::string OwnerSidOf(HANDLE Object, SE_OBJECT_TYPE Type)
{
    PSID Owner = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    if (GetSecurityInfo(
            Object, Type, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr, Descriptor.Out()) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    // Owner points into Descriptor's memory, so the text has to be made before Descriptor is freed
    // on return.
    return SidText(Owner);
}

std::string TokenSid(HANDLE Token, TOKEN_INFORMATION_CLASS Kind)
{
    // Room for the record and the SID that follows it, which is at most 68 bytes. The record's
    // pointer leads back into this buffer, so the SID must be turned into text before returning.
    alignas(TOKEN_USER) unsigned char Record[512];
    DWORD Size = 0;
    if (!GetTokenInformation(Token, Kind, Record, sizeof Record, &Size)) {
        return std::string();
    }
    // Kind has to be TokenUser or TokenOwner: any other kind would be read as a TOKEN_OWNER.
    return SidText(Kind == TokenUser ? reinterpret_cast<TOKEN_USER *>(Record)->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER *>(Record)->Owner);
}

std::string ProcessTokenSid(TOKEN_INFORMATION_CLASS Kind)
{
    OwnedHandle Token;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Out()) ? TokenSid(Token.Get(), Kind)
                                                                           : std::string();
}

std::vector<std::string> RunningUserSids()
{
    OwnedHandle Token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.Out())) {
        return {std::string(), std::string()};
    }
    // The user comes first and the default owner second. They can differ: an elevated
    // administrator's new objects may belong to the Administrators group.
    return {TokenSid(Token.Get(), TokenUser), TokenSid(Token.Get(), TokenOwner)};
}

// ntdll's own table, the one the system folds file names by; ntdll is in
// every process, so nothing is loaded.
std::string UpperCaseText(const std::string &Text)
{
    using UpcaseCall = WCHAR(WINAPI *)(WCHAR);
    const UpcaseCall Upcase = LoadedModuleCall<UpcaseCall>(L"ntdll.dll", "RtlUpcaseUnicodeChar");
    std::wstring Wide = WideFromText(CP_UTF8, 0, Text);
    for (wchar_t &Character : Wide) {
        // One UTF-16 unit becomes one unit, so the length never changes. Without ntdll's call the
        // text keeps its case.
        Character = Upcase == nullptr ? Character : Upcase(Character);
    }
    return Utf8FromWide(Wide);
}
