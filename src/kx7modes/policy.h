// The wanted mode as the machine's policy sets it: the values of
// HKLM\SOFTWARE\Policies\kx7mode, which Group Policy (policy/kx7mode.admx),
// Intune or an RMM tool writes, read in both registry views. The rules
// (which views, which values, what is valid, what wins) are here;
// platform/policy_registry.h reads the registry.
#pragma once

#include <string>
#include <vector>

#include "kx7modes/unattended.h"
#include "platform/policy_registry.h"

struct WatchOptions;

// The views to read, the first holding a value winning: on 64-bit Windows
// the 64-bit view, then the 32-bit one (where a 32-bit RMM agent's writes
// land on Vista and Server 2008; Windows 7 and later share the key);
// 32-bit Windows has one.
std::vector<RegistryView> PolicyViews(bool TwoViews);

// RegOpenKeyExW's samDesired for View: KEY_QUERY_VALUE and the view's flag.
unsigned long PolicyKeyAccess(RegistryView View);

// "64-bit view" or "32-bit view".
const char *RegistryViewName(RegistryView View);

// The policy's values, by the names the ADMX gives them.
constexpr const char kPolicyMatch[] = "Match";
constexpr const char kPolicyMode[] = "Mode";
constexpr const char kPolicyRotation[] = "Rotation";
constexpr const char kPolicySettle[] = "SettleSeconds";
constexpr const char kPolicyEvery[] = "EverySeconds";
constexpr const char kPolicyWait[] = "WaitSeconds";
std::vector<std::string> PolicyValueNames();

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
