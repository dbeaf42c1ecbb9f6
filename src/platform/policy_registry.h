// The registry as the policy is read from it: the key, its views and its
// values as Windows holds them. policy_win32.cpp reads them; the native test
// build answers from the stand-in's scenario.
#pragma once

#include <string>
#include <vector>

constexpr const char kPolicyKey[] = "SOFTWARE\\Policies\\kx7mode";  // under HKEY_LOCAL_MACHINE

enum class RegistryView { Bits64, Bits32 };

// RegOpenKeyExW's samDesired: KEY_QUERY_VALUE and a view's flag.
constexpr unsigned long kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE
constexpr unsigned long kKeyWow6464Key = 0x0100;  // KEY_WOW64_64KEY
constexpr unsigned long kKeyWow6432Key = 0x0200;  // KEY_WOW64_32KEY

// No such key or value: ERROR_FILE_NOT_FOUND, which is no policy.
constexpr unsigned long kErrorFileNotFound = 2;

// Registry value types, by Windows' numbers.
constexpr unsigned long kRegSz = 1;
constexpr unsigned long kRegDword = 4;

// One value as the registry holds it.
struct RegistryValue {
    std::string Name;
    unsigned long Type = 0;
    unsigned long Bytes = 0;   // the data's size
    std::string Text;          // a string type's text (UTF-8), without its final nulls
    unsigned long Number = 0;  // a REG_DWORD's number
};

// What one view holds of the policy's values.
struct PolicyViewRead {
    RegistryView View = RegistryView::Bits64;
    // Windows' error when the key, or one of its values, cannot be read; 0
    // or kErrorFileNotFound (the key is not there): none.
    unsigned long Error = 0;
    std::string Unread;                 // then the value's name; empty: the key itself
    std::vector<RegistryValue> Values;  // those of Names that it holds
};

// Whether this Windows has two registry views.
bool RegistryHasTwoViews();

// Reads Names of the policy's key in View, opened with Access; a value
// that is not there is left out, one that cannot be read ends the read.
PolicyViewRead ReadPolicyView(RegistryView View, unsigned long Access, const std::vector<std::string> &Names);
