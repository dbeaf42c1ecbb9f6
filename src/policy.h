// The wanted mode as the machine's policy sets it: the values of
// HKLM\SOFTWARE\Policies\kx7mode, which Group Policy (policy/kx7mode.admx),
// Intune or an RMM tool writes, read in both registry views. The rules
// (which views, which values, what is valid, what wins) are here;
// policy_win32.cpp reads the registry, and the native test build answers
// from the stand-in's scenario.
#pragma once

#include <string>
#include <vector>

#include "modes_command_line.h"

constexpr const char kPolicyKey[] = "SOFTWARE\\Policies\\kx7mode";  // under HKEY_LOCAL_MACHINE

enum class RegistryView { Bits64, Bits32 };

// The views to read, the first holding a value winning: on 64-bit Windows
// the 64-bit view, then the 32-bit one (where a 32-bit RMM agent's writes
// land on Vista and Server 2008; Windows 7 and later share the key);
// 32-bit Windows has one.
std::vector<RegistryView> PolicyViews(bool TwoViews);

// RegOpenKeyExW's samDesired for View: KEY_QUERY_VALUE and the view's flag.
unsigned long PolicyKeyAccess(RegistryView View);
constexpr unsigned long kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE
constexpr unsigned long kKeyWow6464Key = 0x0100;  // KEY_WOW64_64KEY
constexpr unsigned long kKeyWow6432Key = 0x0200;  // KEY_WOW64_32KEY

// No such key or value: ERROR_FILE_NOT_FOUND, which is no policy.
constexpr unsigned long kErrorFileNotFound = 2;

// "64-bit view" or "32-bit view".
const char *RegistryViewName(RegistryView View);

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
    std::string Unread;       // then the value's name; empty: the key itself
    std::vector<RegistryValue> Values;  // those of Names that it holds
};

// The policy's values, by the names the ADMX gives them.
constexpr const char kPolicyMatch[] = "Match";
constexpr const char kPolicyMode[] = "Mode";
constexpr const char kPolicyRotation[] = "Rotation";
constexpr const char kPolicySettle[] = "SettleSeconds";
constexpr const char kPolicyEvery[] = "EverySeconds";
constexpr const char kPolicyWait[] = "WaitSeconds";
std::vector<std::string> PolicyValueNames();

// Whether this Windows has two registry views.
bool RegistryHasTwoViews();

// Reads Names of the policy's key in View, opened with Access; a value
// that is not there is left out, one that cannot be read ends the read.
PolicyViewRead ReadPolicyView(RegistryView View, unsigned long Access, const std::vector<std::string> &Names);

// The policy's word on a run: the lines that say a key or value could not
// be read (the run goes on), or the one line that says a value is not
// valid (the run ends with status 2, nothing changed).
struct PolicyVerdict {
    std::vector<std::string> Warnings;
    std::string Problem;
};

// Options' values that their command line left out, from Reads (the views
// in order): each from the first view that holds it, checked as its option
// is; the others stay built in. A value that the command line gives is
// not looked at. The watcher's options take its own values too.
PolicyVerdict ApplyPolicy(const std::vector<PolicyViewRead> &Reads, UnattendedOptions &Options);
PolicyVerdict ApplyPolicy(const std::vector<PolicyViewRead> &Reads, WatchOptions &Options);

// The views of this machine's registry, in order.
std::vector<PolicyViewRead> ReadMachinePolicy();

// Where the wanted mode came from, for the outcome lines and the log:
// "from policy", "from the command line", "built in", or, when the match,
// mode and rotation differ, each ("match built in, mode from policy, ...").
std::string WantedSourceText(const UnattendedOptions &Options);
