// The wanted mode by policy: the views and access rights the registry is
// read with, and over a table of registry contents, what the options
// become, what a value that is not valid says, and what wins.
#include <gtest/gtest.h>

#include <sstream>
#include <variant>

#include "kx7modes/forms.h"
#include "kx7modes/policy.h"

namespace {

// Runs ApplyPolicy over hand-made registry reads and compares the options it leaves, its problem
// line and its warnings with literal text. Text and Dword build single values, View64 and View32
// wrap them as the outcome of reading one view, and a PolicyCase joins such reads with a command
// line. Check parses the command line first and applies the policy to the parsed options second,
// since a policy value only fills what the command line left out. Became folds the options and
// their sources into one line, so one comparison covers them together.
TEST(PolicyRegistryTest, SixtyFourBitViewFirstWithQueryRightsAlone)
{
    // Vector comparison is ordered, so this also pins that the 64-bit view is read first.
    EXPECT_EQ(PolicyViews(true), (std::vector<RegistryView>{RegistryView::Bits64, RegistryView::Bits32}));
    EXPECT_EQ(PolicyViews(false), std::vector<RegistryView>{RegistryView::Bits32});
    // The mask is compared whole, so any extra right would fail here, not just a missing one.
    EXPECT_EQ(PolicyKeyAccess(RegistryView::Bits64), 0x0101UL);  // KEY_QUERY_VALUE | KEY_WOW64_64KEY
    EXPECT_EQ(PolicyKeyAccess(RegistryView::Bits32), 0x0201UL);  // KEY_QUERY_VALUE | KEY_WOW64_32KEY
    EXPECT_EQ(PolicyValueNames(),
              (std::vector<std::string>{"Match", "Mode", "Rotation", "SettleSeconds", "EverySeconds", "WaitSeconds"}));
}

// The size counts UTF-16 bytes with the terminator, as the registry reports it: "1024x768@60" has
// 11 characters, so 2 * (11 + 1) = 24 bytes. That holds for text of one code unit per character.
RegistryValue Text(const std::string &Name, const std::string &Value, unsigned long Type = kRegSz)
{
    return {Name, Type, static_cast<unsigned long>(2 * (Value.size() + 1)), Value, 0};
}

// Bytes is separate from Value so that a case can pair a good number with a wrong size: rotation
// 90 in 2 bytes is refused although 90 is allowed.
RegistryValue Dword(const std::string &Name, unsigned long Value, unsigned long Bytes = 4)
{
    return {Name, kRegDword, Bytes, std::string(), Value};
}

// Error with an empty Unread means that the key itself could not be read. With a name in Unread,
// that value failed and Values holds what was read before it.
PolicyViewRead View64(std::vector<RegistryValue> Values, unsigned long Error = 0, const std::string &Unread = "")
{
    return {RegistryView::Bits64, Error, Unread, std::move(Values)};
}

PolicyViewRead View32(std::vector<RegistryValue> Values, unsigned long Error = 0, const std::string &Unread = "")
{
    return {RegistryView::Bits32, Error, Unread, std::move(Values)};
}

// A key that is not there is an ordinary state: ApplyPolicy gives no warning for this error code,
// while error 5 on the key gives one.
const PolicyViewRead kNo64 = View64({}, kErrorFileNotFound);
const PolicyViewRead kNo32 = View32({}, kErrorFileNotFound);

// The printed form always carries the colour depth, so "1024x768@60" shows up in expectations as
// "1024x768x32@60".
std::string ModeText(const WantedMode &Mode)
{
    std::ostringstream Text;
    Text << Mode;
    return Text.str();
}

// What a run's options became: "MATCH MODE rotation R wait W [settle S every E]; SOURCE".
std::string Became(const UnattendedOptions &Options)
{
    return Options.Match + " " + ModeText(Options.Mode) + " rotation " + std::to_string(Options.Rotation) + " wait " +
           std::to_string(Options.WaitSeconds) + "; " + WantedSourceText(Options);
}

std::string Became(const WatchOptions &Options)
{
    // The cast picks the overload for the base options. Without it this function would call itself
    // without end.
    return Became(static_cast<const UnattendedOptions &>(Options)) + "; settle " +
           std::to_string(Options.SettleSeconds) + " every " + std::to_string(Options.EverySeconds);
}

struct PolicyCase {
    const char *Name;
    std::vector<std::string> Arguments;
    std::vector<PolicyViewRead> Reads;
    // Verdict.Problem decides which of the two this is compared with, so a case that is refused
    // unexpectedly fails on the text.
    std::string Expected;  // what the options became, or the problem's line
    // Compared in every case, so leaving it out asserts that there are no warnings.
    std::vector<std::string> Warnings = {};
};

// Options must be the type that the command in Arguments parses to, since it selects the
// alternative of the variant.
template <typename Options>
void Check(const PolicyCase &Case)
{
    SCOPED_TRACE(Case.Name);
    ModesRequest Request = ParseModesArguments(Case.Arguments);
    // This points into Request, so ApplyPolicy changes the parsed options in place and no copy is
    // compared by mistake.
    auto *Given = std::get_if<Options>(&Request.Options);
    // A fatal assertion leaves only this function; the caller's loop goes on to its next case.
    ASSERT_NE(Given, nullptr);
    // Has to be taken before ApplyPolicy runs, as it is the reference for the rule that a refused
    // policy changes nothing.
    const std::string Before = Became(*Given);
    const PolicyVerdict Verdict = ApplyPolicy(Case.Reads, *Given);
    EXPECT_EQ(Verdict.Warnings, Case.Warnings);
    if (Verdict.Problem.empty()) {
        EXPECT_EQ(Became(*Given), Case.Expected);
    } else {
        EXPECT_EQ(Verdict.Problem, Case.Expected);
        EXPECT_EQ(Became(*Given), Before) << "a refused policy changed the options";
    }
}

const std::string kKey = "HKLM\\SOFTWARE\\Policies\\kx7mode\\";

// Precedence is settled for each value, not for each key: with Mode 640x480x16@75 in the 64-bit
// view, match and rotation still come from the 32-bit view. A value given on the command line
// counts as given even when it is zero, so "--rotation 0" beats 180. The source is one phrase when
// match, mode and rotation share it, and is spelled out for each otherwise.
TEST(PolicyApplyTest, ValuesTheCommandLineLeavesOut)
{
    const std::vector<RegistryValue> All = {Text("Match", "LCD"), Text("Mode", "1024x768@60"), Dword("Rotation", 180)};
    const PolicyCase Cases[] = {
        {"no key in either view", {"apply"}, {kNo64, kNo32}, "KX7_DISP 800x600x32@61 rotation 90 wait 0; built in"},
        {"each value in the 64-bit view",
         {"apply"},
         {View64(All), kNo32},
         "LCD 1024x768x32@60 rotation 180 wait 0; from policy"},
        {"each value in the 32-bit view alone",
         {"check"},
         {kNo64, View32(All)},
         "LCD 1024x768x32@60 rotation 180 wait 0; from policy"},
        {"32-bit Windows: its one view",
         {"apply"},
         {View32(All)},
         "LCD 1024x768x32@60 rotation 180 wait 0; from policy"},
        {"the 64-bit view's value wins, the 32-bit view fills in",
         {"apply"},
         {View64({Text("Mode", "640x480x16@75")}), View32(All)},
         "LCD 640x480x16@75 rotation 180 wait 0; from policy"},
        {"the command line wins over each",
         {"apply", "--match", "KX7", "--mode", "1280x1024@60", "--rotation", "0"},
         {View64(All), kNo32},
         "KX7 1280x1024x32@60 rotation 0 wait 0; from the command line"},
        {"the command line wins over one, and over a value that is not valid",
         {"apply", "--mode", "1280x1024@60"},
         {View64({Text("Mode", "nonsense"), Dword("Rotation", 0)}), kNo32},
         "KX7_DISP 1280x1024x32@60 rotation 0 wait 0; match built in, mode from the command line, rotation from "
         "policy"},
        {"an empty value is no mode",
         {"apply"},
         {View64({Text("Mode", "")}), kNo32},
         "policy value " + kKey +
             "Mode (64-bit view) is REG_SZ '', expected a REG_SZ WxH[xBPP]@HZ, each number above 0, "
             "e.g. 800x600x32@61"},
        {"apply and check leave the watcher's values alone, even bad ones",
         {"apply"},
         {View64({Dword("WaitSeconds", 999999), Dword("SettleSeconds", 5)}), kNo32},
         "KX7_DISP 800x600x32@61 rotation 90 wait 0; built in"},
    };
    for (const PolicyCase &Case : Cases) {
        // The template argument is fixed at compile time, so the command word has to choose the
        // instantiation. A wrong pairing would stop at the null check in Check.
        if (Case.Arguments[0] == "check") {
            Check<CheckOptions>(Case);
        } else {
            Check<ApplyOptions>(Case);
        }
    }
}

// The limits are tried from both sides: settle takes 600 and refuses 601, wait takes 86400 and
// refuses 86401. The source text covers match, mode and rotation only, so it still says "built in"
// when just the timings come from elsewhere. In the last case 4294967295 must stay unsigned, as a
// signed 32-bit reading would be -1, and the good mode beside it must not be taken.
TEST(PolicyApplyTest, WatcherTakesItsOwnValuesToo)
{
    const PolicyCase Cases[] = {
        {"built in",
         {"watch"},
         {kNo64, kNo32},
         "KX7_DISP 800x600x32@61 rotation 90 wait 120; built in; settle 3 every 300"},
        {"each from policy",
         {"watch"},
         {View64({Text("Mode", "1024x768@60"),
                  Dword("SettleSeconds", 600),
                  Dword("EverySeconds", 0),
                  Dword("WaitSeconds", 86400)}),
          kNo32},
         "KX7_DISP 1024x768x32@60 rotation 90 wait 86400; match built in, mode from policy, rotation built in; settle "
         "600 every 0"},
        {"the command line's win",
         {"watch", "--settle", "1", "--every", "60", "--wait", "5"},
         {View64({Dword("SettleSeconds", 600), Dword("EverySeconds", 0), Dword("WaitSeconds", 86400)}), kNo32},
         "KX7_DISP 800x600x32@61 rotation 90 wait 5; built in; settle 1 every 60"},
        {"settle above its most",
         {"watch"},
         {View64({Dword("SettleSeconds", 601)}), kNo32},
         "policy value " + kKey +
             "SettleSeconds (64-bit view) is REG_DWORD 601, expected a REG_DWORD of seconds from 0 "
             "to 600"},
        {"wait above its most, in the 32-bit view",
         {"watch"},
         {kNo64, View32({Dword("WaitSeconds", 86401)})},
         "policy value " + kKey +
             "WaitSeconds (32-bit view) is REG_DWORD 86401, expected a REG_DWORD of seconds from 0 "
             "to 86400"},
        {"every as text",
         {"watch"},
         {View64({Text("EverySeconds", "60")}), kNo32},
         "policy value " + kKey +
             "EverySeconds (64-bit view) is REG_SZ '60', expected a REG_DWORD of seconds from 0 to "
             "86400"},
        {"a good value, then a bad one: nothing taken",
         {"watch"},
         {View64({Text("Mode", "1024x768@60"), Dword("EverySeconds", 4294967295UL)}), kNo32},
         "policy value " + kKey +
             "EverySeconds (64-bit view) is REG_DWORD 4294967295, expected a REG_DWORD of seconds "
             "from 0 to 86400"},
    };
    for (const PolicyCase &Case : Cases) {
        Check<WatchOptions>(Case);
    }
}

// The line shows what was found: the number for a REG_DWORD of 4 bytes, the quoted text for a
// REG_SZ, and type and size for the rest. The raw types 11 and 3 are REG_QWORD and REG_BINARY, and
// 2 is REG_EXPAND_SZ, which is refused even when its text is a good mode.
TEST(PolicyApplyTest, ValuesThatAreNotValidAreNamed)
{
    const std::string Mode = "expected a REG_SZ WxH[xBPP]@HZ, each number above 0, e.g. 800x600x32@61";
    const std::string Rotation = "expected a REG_DWORD of 0, 90, 180 or 270 degrees";
    const std::string Match = "expected a REG_SZ of the text the panel's name holds, not empty";
    const std::pair<RegistryValue, std::string> Cases[] = {
        {Dword("Mode", 800), "Mode (64-bit view) is REG_DWORD 800, " + Mode},
        {Text("Mode", "1024x768"), "Mode (64-bit view) is REG_SZ '1024x768', " + Mode},
        {Text("Mode", "0x768@60"), "Mode (64-bit view) is REG_SZ '0x768@60', " + Mode},
        {Text("Mode", "1024x768@60", 2), "Mode (64-bit view) is REG_EXPAND_SZ of 24 bytes, " + Mode},
        {Dword("Rotation", 45), "Rotation (64-bit view) is REG_DWORD 45, " + Rotation},
        {Text("Rotation", "90"), "Rotation (64-bit view) is REG_SZ '90', " + Rotation},
        {Dword("Rotation", 90, 2), "Rotation (64-bit view) is REG_DWORD of 2 bytes, " + Rotation},
        {{"Rotation", 11, 8, "", 90}, "Rotation (64-bit view) is REG_QWORD of 8 bytes, " + Rotation},
        {{"Rotation", 3, 4, "", 0}, "Rotation (64-bit view) is REG_BINARY of 4 bytes, " + Rotation},
        {Text("Match", ""), "Match (64-bit view) is REG_SZ '', " + Match},
        {Dword("Match", 7), "Match (64-bit view) is REG_DWORD 7, " + Match},
    };
    for (const auto &[Value, Line] : Cases) {
        // The expected line doubles as the trace name. Its c_str() stays valid because Cases
        // outlives the call.
        Check<ApplyOptions>({Line.c_str(), {"apply"}, {View64({Value}), kNo32}, "policy value " + kKey + Line, {}});
    }
}

// An unreadable key or value only warns, unlike a value that is not valid, which refuses the whole
// policy. Warnings are compared in order, the 64-bit view's first. In the last case Match was read
// before Mode failed, so it is kept while mode stays built in.
TEST(PolicyApplyTest, KeyThatCannotBeReadIsSaidAndTheRunGoesOn)
{
    const std::string Key = "the policy key HKLM\\SOFTWARE\\Policies\\kx7mode";
    const PolicyCase Cases[] = {
        {"neither view: built in",
         {"apply"},
         {View64({}, 5), View32({}, 5)},
         "KX7_DISP 800x600x32@61 rotation 90 wait 0; built in",
         {Key + " (64-bit view) cannot be read (Windows error 5)",
          Key + " (32-bit view) cannot be read (Windows error 5)"}},
        {"the other view's values are taken",
         {"apply"},
         {View64({}, 5), View32({Dword("Rotation", 270)})},
         "KX7_DISP 800x600x32@61 rotation 270 wait 0; match built in, mode built in, rotation from policy",
         {Key + " (64-bit view) cannot be read (Windows error 5)"}},
        {"a value that cannot be read, and those read before it",
         {"apply"},
         {View64({Text("Match", "LCD")}, 234, "Mode"), kNo32},
         "LCD 800x600x32@61 rotation 90 wait 0; match from policy, mode built in, rotation built in",
         {"the policy value HKLM\\SOFTWARE\\Policies\\kx7mode\\Mode (64-bit view) cannot be read (Windows error 234)"}},
    };
    for (const PolicyCase &Case : Cases) {
        Check<ApplyOptions>(Case);
    }
}

}  // namespace
