/*
 * Turns registry reads of the machine's policy into option values for a run. ReadMachinePolicy
 * makes one read per view, in the order PolicyViews gives, and ApplyPolicy passes such reads to
 * ApplyTo, which fills a copy of the options through a PolicyReader. A field the command line gave
 * is left alone, and the first value that is not valid stops later lookups through the shared
 * verdict. The copy replaces the caller's options only when no problem was found; an unreadable
 * view adds a warning without blocking that.
 */
#include "kx7modes/policy.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <type_traits>

#include "kx7modes/watch.h"

namespace {

// The names of the registry's types, for a value of the wrong one.
std::string TypeName(unsigned long Type)
{
    // The index is the registry's own type number (REG_DWORD is 4), so the order must not change.
    static const char *const Names[] = {"REG_NONE",
                                        "REG_SZ",
                                        "REG_EXPAND_SZ",
                                        "REG_BINARY",
                                        "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN",
                                        "REG_LINK",
                                        "REG_MULTI_SZ",
                                        "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR",
                                        "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
    // Types 0 to 11 have a name; 12 gives "type 12".
    return Type < sizeof Names / sizeof Names[0] ? Names[Type] : "type " + std::to_string(Type);
}

// A value found, with the view that holds it.
struct Found {
    // Points into the Reads that were searched, so it holds only while they live unchanged; null
    // when no view has the value.
    const RegistryValue *Value = nullptr;
    RegistryView View = RegistryView::Bits64;
};

// Presence alone decides: a value of the wrong type in the first view still hides a good one in
// the second, and is then reported. Names are compared exactly.
Found FirstHolding(const std::vector<PolicyViewRead> &Reads, const std::string &Name)
{
    for (const PolicyViewRead &Read : Reads) {
        const auto Value = std::find_if(
            Read.Values.begin(), Read.Values.end(), [&Name](const RegistryValue &Each) { return Each.Name == Name; });
        if (Value != Read.Values.end()) {
            return {&*Value, Read.View};
        }
    }
    return {};
}

// "HKLM\SOFTWARE\Policies\kx7mode\Mode (64-bit view)".
std::string ValuePlace(const Found &At)
{
    return std::string("HKLM\\") + kPolicyKey + "\\" + At.Value->Name + " (" + RegistryViewName(At.View) + ")";
}

// What a value holds, as the problem line quotes it.
std::string Held(const RegistryValue &Value)
{
    // The size counts too: a REG_DWORD of 2 bytes has no number to quote and falls through to
    // "REG_DWORD of 2 bytes".
    if (Value.Type == kRegDword && Value.Bytes == 4) {
        return "REG_DWORD " + std::to_string(Value.Number);
    }
    if (Value.Type == kRegSz) {
        return "REG_SZ '" + Value.Text + "'";
    }
    return TypeName(Value.Type) + " of " + std::to_string(Value.Bytes) + " bytes";
}

// The one line of a value that is not valid.
std::string Invalid(const Found &At, const std::string &Expected)
{
    return "policy value " + ValuePlace(At) + " is " + Held(*At.Value) + ", expected " + Expected;
}

// Reads a value into its option's field, unless the command line gave it;
// a value that is not valid is the verdict's problem.
class PolicyReader {
public:
    PolicyReader(const std::vector<PolicyViewRead> &Reads, PolicyVerdict &Verdict) : Reads(Reads), Verdict(Verdict) {}

    void Text(const char *Name, std::string &Field, ValueSource &Source)
    {
        const Found At = Use(Name, Source);
        // Null covers a value that is absent, given on the command line, or skipped after an
        // earlier problem; the field and its source stay as they were.
        if (At.Value == nullptr) {
            return;
        }
        if (At.Value->Type != kRegSz || At.Value->Text.empty()) {
            Fail(At, "a REG_SZ of the text the panel's name holds, not empty");
            return;
        }
        Field = At.Value->Text;
        Source = ValueSource::Policy;
    }

    void Mode(const char *Name, WantedMode &Field, ValueSource &Source)
    {
        const Found At = Use(Name, Source);
        if (At.Value == nullptr) {
            return;
        }
        std::istringstream Given(At.Value->Text);
        // Parsed into a local, so text that fails halfway never reaches Field.
        WantedMode Read;
        if (At.Value->Type != kRegSz || !(Given >> Read)) {
            Fail(At, "a REG_SZ WxH[xBPP]@HZ, each number above 0, e.g. 800x600x32@61");
            return;
        }
        Field = Read;
        Source = ValueSource::Policy;
    }

    // A REG_DWORD that Allowed takes, as Expected says.
    template <typename Check>
    void Number(const char *Name, int &Field, ValueSource &Source, Check Allowed, const std::string &Expected)
    {
        const Found At = Use(Name, Source);
        if (At.Value == nullptr) {
            return;
        }
        // The type and size are tested first, so Allowed only sees the number of a whole
        // REG_DWORD.
        if (At.Value->Type != kRegDword || At.Value->Bytes != 4 || !Allowed(At.Value->Number)) {
            Fail(At, "a REG_DWORD " + Expected);
            return;
        }
        // The cast relies on Allowed to keep the number within an int: IsRotation ends at 270, and
        // Seconds at Most, itself an int.
        Field = static_cast<int>(At.Value->Number);
        Source = ValueSource::Policy;
    }

    // The number is unsigned, so only the upper end needs a test. Most must not be negative, or
    // its cast would become a huge limit.
    void Seconds(const char *Name, int &Field, ValueSource &Source, int Most)
    {
        Number(
            Name,
            Field,
            Source,
            [Most](unsigned long Value) { return Value <= static_cast<unsigned long>(Most); },
            "of seconds from 0 to " + std::to_string(Most));
    }

private:
    // The value of Name, unless the command line gave it or a value before
    // was not valid.
    Found Use(const char *Name, ValueSource Source) const
    {
        // Problem doubles as the stop flag that Fail sets, so one run reports one bad value, the
        // first in ApplyTo's order.
        if (Source == ValueSource::CommandLine || !Verdict.Problem.empty()) {
            return {};
        }
        return FirstHolding(Reads, Name);
    }

    void Fail(const Found &At, const std::string &Expected) { Verdict.Problem = Invalid(At, Expected); }

    const std::vector<PolicyViewRead> &Reads;
    PolicyVerdict &Verdict;
};

// Only these four are taken: 360 is refused, not folded to 0.
bool IsRotation(unsigned long Degrees)
{
    return Degrees == 0 || Degrees == 90 || Degrees == 180 || Degrees == 270;
}

// The line that says a view's key or value could not be read.
std::string UnreadLine(const PolicyViewRead &Read)
{
    // An empty Unread means that the key itself failed; otherwise it names the value that did.
    const std::string What = Read.Unread.empty() ? "key HKLM\\" + std::string(kPolicyKey)
                                                 : "value HKLM\\" + std::string(kPolicyKey) + "\\" + Read.Unread;
    return "the policy " + What + " (" + RegistryViewName(Read.View) + ") cannot be read (Windows error " +
           std::to_string(Read.Error) + ")";
}

const char *SourceWords(ValueSource Source)
{
    switch (Source) {
    case ValueSource::Policy: return "from policy";
    case ValueSource::CommandLine: return "from the command line";
    case ValueSource::BuiltIn: break;
    }
    return "built in";
}

// Options' values that the command line left out, from Reads. The values
// go into a copy: a run that is refused changes nothing.
template <typename Options>
PolicyVerdict ApplyTo(const std::vector<PolicyViewRead> &Reads, Options &Target)
{
    PolicyVerdict Verdict;
    for (const PolicyViewRead &Read : Reads) {
        // A key that is not there is the normal case of a machine without policy, so it gives no
        // warning.
        if (Read.Error != 0 && Read.Error != kErrorFileNotFound) {
            Verdict.Warnings.push_back(UnreadLine(Read));
        }
    }
    Options Given = Target;
    PolicyReader Policy(Reads, Verdict);
    Policy.Text(kPolicyMatch, Given.Match, Given.MatchFrom);
    Policy.Mode(kPolicyMode, Given.Mode, Given.ModeFrom);
    Policy.Number(kPolicyRotation, Given.Rotation, Given.RotationFrom, IsRotation, "of 0, 90, 180 or 270 degrees");
    // Decided at compile time, so an options type without these fields still compiles.
    if constexpr (std::is_same_v<Options, WatchOptions>) {
        Policy.Seconds(kPolicySettle, Given.SettleSeconds, Given.SettleFrom, kMaxSettleSeconds);
        Policy.Seconds(kPolicyEvery, Given.EverySeconds, Given.EveryFrom, kMaxWaitSeconds);
        Policy.Seconds(kPolicyWait, Given.WaitSeconds, Given.WaitFrom, kMaxWaitSeconds);
    }
    // With a good Match and a Rotation of 45, Target keeps its old Match too.
    if (Verdict.Problem.empty()) {
        Target = Given;
    }
    return Verdict;
}

}  // namespace

std::vector<RegistryView> PolicyViews(bool TwoViews)
{
    if (TwoViews) {
        return {RegistryView::Bits64, RegistryView::Bits32};
    }
    return {RegistryView::Bits32};
}

unsigned long PolicyKeyAccess(RegistryView View)
{
    // The view is always named by a flag, so the program's own bitness does not choose it.
    return kKeyQueryValue | (View == RegistryView::Bits64 ? kKeyWow6464Key : kKeyWow6432Key);
}

const char *RegistryViewName(RegistryView View)
{
    return View == RegistryView::Bits64 ? "64-bit view" : "32-bit view";
}

// ReadMachinePolicy asks for these names alone, so a value that ApplyTo looks up must be listed
// here as well.
std::vector<std::string> PolicyValueNames()
{
    return {kPolicyMatch, kPolicyMode, kPolicyRotation, kPolicySettle, kPolicyEvery, kPolicyWait};
}

PolicyVerdict ApplyPolicy(const std::vector<PolicyViewRead> &Reads, UnattendedOptions &Options)
{
    return ApplyTo(Reads, Options);
}

PolicyVerdict ApplyPolicy(const std::vector<PolicyViewRead> &Reads, WatchOptions &Options)
{
    return ApplyTo(Reads, Options);
}

std::vector<PolicyViewRead> ReadMachinePolicy()
{
    const std::vector<RegistryView> Views = PolicyViews(RegistryHasTwoViews());
    std::vector<PolicyViewRead> Reads;
    // The reads keep the order of Views, which FirstHolding depends on for precedence.
    std::transform(Views.begin(), Views.end(), std::back_inserter(Reads), [](RegistryView View) {
        return ReadPolicyView(View, PolicyKeyAccess(View), PolicyValueNames());
    });
    return Reads;
}

std::string WantedSourceText(const UnattendedOptions &Options)
{
    // One phrase serves when all three sources agree; the watcher's seconds are not mentioned
    // either way.
    if (Options.MatchFrom == Options.ModeFrom && Options.ModeFrom == Options.RotationFrom) {
        return SourceWords(Options.ModeFrom);
    }
    return std::string("match ") + SourceWords(Options.MatchFrom) + ", mode " + SourceWords(Options.ModeFrom) +
           ", rotation " + SourceWords(Options.RotationFrom);
}
