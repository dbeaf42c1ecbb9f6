/*
 * Reads named values under one HKEY_LOCAL_MACHINE policy key into portable records, one registry
 * view per call. ReadPolicyView opens the key, QueryValue fetches each value's raw bytes, and
 * StringData turns string data into UTF-8. A value that does not exist is left out, while another
 * failure ends the read and is reported with the value's name.
 */
#include "platform/policy_registry.h"

#include <windows.h>

#include <vector>

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

namespace {

static_assert(kKeyQueryValue == KEY_QUERY_VALUE && kKeyWow6464Key == KEY_WOW64_64KEY &&
                  kKeyWow6432Key == KEY_WOW64_32KEY,
              "Windows' own access rights");
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND, "Windows' own value");
static_assert(kRegSz == REG_SZ && kRegDword == REG_DWORD, "Windows' own types");

// One value's type and data; a value that grows between the two calls is
// asked for again.
LONG QueryValue(HKEY Key, const std::wstring &Name, DWORD &Type, std::vector<BYTE> &Data)
{
    for (;;) {
        DWORD Bytes = 0;
        LONG Result = RegQueryValueExW(Key, Name.c_str(), nullptr, &Type, nullptr, &Bytes);
        if (Result != ERROR_SUCCESS) {
            return Result;
        }
        Data.assign(Bytes, 0);
        Result = RegQueryValueExW(Key, Name.c_str(), nullptr, &Type, Data.data(), &Bytes);
        // Data grown since the size was asked, say from 8 to 12 bytes, no longer fits, so both
        // calls run again; other results leave the loop.
        if (Result != ERROR_MORE_DATA) {
            Data.resize(Bytes);
            return Result;
        }
    }
}

// A string's UTF-16 as UTF-8, without the nulls it may end in.
std::string StringData(const std::vector<BYTE> &Data)
{
    // Registry strings need not end in a null or have an even size: 7 bytes give 3 characters, and
    // the odd byte is dropped.
    std::wstring Text(Data.size() / sizeof(wchar_t), L'\0');
    CopyMemory(Text.data(), Data.data(), Text.size() * sizeof(wchar_t));
    while (!Text.empty() && Text.back() == L'\0') {
        Text.pop_back();
    }
    return Utf8FromWide(Text);
}

}  // namespace

bool RegistryHasTwoViews()
{
#if defined(_WIN64)
    return true;
#else
    // A 32-bit build sees two views only under WOW64; a failed call counts as one view.
    BOOL Wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &Wow64) != FALSE && Wow64 != FALSE;
#endif
}

PolicyViewRead ReadPolicyView(RegistryView View, unsigned long Access, const std::vector<std::string> &Names)
{
    PolicyViewRead Read;
    // View is only recorded; the flags in Access choose the view that is opened, so the caller
    // must pass a matching pair.
    Read.View = View;
    OwnedKey Key;
    Read.Error = static_cast<unsigned long>(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(kPolicyKey).c_str(), 0, Access, Key.Out()));
    if (Read.Error != ERROR_SUCCESS) {
        return Read;
    }
    for (const std::string &Name : Names) {
        DWORD Type = REG_NONE;
        std::vector<BYTE> Data;
        const LONG Result = QueryValue(Key.Get(), WideFromUtf8(Name), Type, Data);
        if (Result == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        if (Result != ERROR_SUCCESS) {
            Read.Error = static_cast<unsigned long>(Result);
            Read.Unread = Name;
            return Read;
        }
        RegistryValue Value;
        Value.Name = Name;
        Value.Type = Type;
        Value.Bytes = static_cast<unsigned long>(Data.size());
        if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
            Value.Text = StringData(Data);
        }
        // Number is set only from exactly four bytes; otherwise Bytes still shows the odd size.
        if (Type == REG_DWORD && Data.size() == sizeof(DWORD)) {
            DWORD Number = 0;
            CopyMemory(&Number, Data.data(), sizeof Number);
            Value.Number = Number;
        }
        Read.Values.push_back(Value);
    }
    return Read;
}
