// The scenario's text form: one statement a line, '#' starts a comment.
//
//   file atiadlxx.dll                      a library file that loads
//   missing ADL_Display_Modes_Set          an entry point the library lacks
//   create -2                              result of ADL_Main_Control_Create
//   destroy 1                              result of ADL_Main_Control_Destroy
//   allocation fails                       every list comes back null, as if
//                                          the allocation callback gave null
//   displayinfo-reply [result=N] [count=N] [null]
//   display [logical=N] [type=N] [connected=0|1] [name=TEXT] [maker=TEXT] ... [repeat=N]
//   current-reply DISPLAY [result=N] [count=N] [null]
//   possible-reply DISPLAY [result=N] [count=N] [null]
//   set-reply DISPLAY result=N
//   current-mode DISPLAY [x=N] [y=N] [bpp=N] [hz=F] [orient=N] ...
//   possible-mode DISPLAY [x=N] ... [repeat=N]
//
// A reply's count replaces the number of records it reports; null hands back
// no list. TEXT is a bare word or a quoted string with \" \\ and \xHH
// escapes, optionally repeated: "A"*256.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "standin.h"

namespace standin {
namespace {

// One word of a statement. Verbs and plain arguments have only a Key; bHasValue tells "x=" with
// its empty value from a bare "x".
struct Setting {
    std::string Key;
    std::string Value;
    bool bHasValue = false;
};

std::runtime_error Error(const std::string &Message)
{
    return std::runtime_error(Message);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw Error("bad \\x escape");
}

// Base 0 lets the text choose its base: 16, 0x10 and 020 are the same number.
int ParseInt(const std::string &Text)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char *lpEnd = nullptr;
    const long long iValue = std::strtoll(Text.c_str(), &lpEnd, 0);
    // Empty text needs its own test, since strtoll would stop at once on the ending zero and give
    // 0. The range test catches numbers such as 99999999999, which fit a long long but not an int.
    if (Text.empty() || *lpEnd != '\0' || errno != 0 || iValue < std::numeric_limits<int>::min() ||
        iValue > std::numeric_limits<int>::max()) {
        throw Error("not an int: '" + Text + "'");
    }
    return static_cast<int>(iValue);
}

// strtof also reads nan, inf and hexadecimal floats, so a scenario can state a refresh rate that
// is not finite or give one bit for bit.
float ParseFloat(const std::string &Text)
{
    char *lpEnd = nullptr;
    const float fValue = std::strtof(Text.c_str(), &lpEnd);
    if (Text.empty() || *lpEnd != '\0') {
        throw Error("not a number: '" + Text + "'");
    }
    return fValue;
}

// Reads a quoted string starting at Line[i] == '"', then an optional *N.
std::string QuotedValue(const std::string &Line, std::size_t &i)
{
    std::string Text;
    // The caller's i moves along with the reading and ends just past the value. The escape
    // branches step over an escaped quote, so only a bare one ends the loop.
    for (++i; i < Line.size() && Line[i] != '"'; ++i) {
        if (Line[i] != '\\') {
            Text += Line[i];
        } else if (i + 1 < Line.size() && (Line[i + 1] == '"' || Line[i + 1] == '\\')) {
            Text += Line[++i];
        } else if (i + 3 < Line.size() && Line[i + 1] == 'x') {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. Adding 3 here and 1 in the loop header
            // passes all four characters of the escape.
            Text += static_cast<char>(HexDigit(Line[i + 2]) * 16 + HexDigit(Line[i + 3]));
            i += 3;
        } else {
            throw Error("bad escape in quoted text");
        }
    }
    if (i >= Line.size()) {
        throw Error("unterminated quoted text");
    }
    ++i;
    if (i < Line.size() && Line[i] == '*') {
        // The count runs to the next space or tab, or to the end of the line when there is none. A
        // count of zero or less gives empty text.
        std::size_t iEnd = Line.find_first_of(" \t", i);
        const int iRepeat = ParseInt(Line.substr(i + 1, iEnd == std::string::npos ? std::string::npos : iEnd - i - 1));
        std::string Repeated;
        for (int k = 0; k < iRepeat; ++k) {
            Repeated += Text;
        }
        i = iEnd == std::string::npos ? Line.size() : iEnd;
        return Repeated;
    }
    return Text;
}

// Splits a line into words; a blank line or a pure comment gives none. A '#' starts a comment only
// where a word would begin, so inside a word or quoted text it is an ordinary character.
std::vector<Setting> SplitLine(const std::string &Line)
{
    std::vector<Setting> Settings;
    std::size_t i = 0;
    while (true) {
        i = Line.find_first_not_of(" \t\r", i);
        if (i == std::string::npos || Line[i] == '#') {
            return Settings;
        }
        Setting Word;
        while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t' && Line[i] != '\r' && Line[i] != '=') {
            Word.Key += Line[i++];
        }
        if (i < Line.size() && Line[i] == '=') {
            Word.bHasValue = true;
            ++i;
            if (i < Line.size() && Line[i] == '"') {
                Word.Value = QuotedValue(Line, i);
            } else {
                while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t' && Line[i] != '\r') {
                    Word.Value += Line[i++];
                }
            }
        }
        Settings.push_back(Word);
    }
}

// Taking the array by reference keeps its size, so sizeof covers the whole field and not a
// pointer. Shorter names are padded with zeros, but one of exactly ADL_MAX_PATH bytes fills the
// field and has no ending zero.
void CopyName(char (&Field)[ADL_MAX_PATH], const std::string &Text)
{
    if (Text.size() > ADL_MAX_PATH) {
        throw Error("name longer than 256 bytes");
    }
    std::memset(Field, 0, sizeof Field);
    std::memcpy(Field, Text.data(), Text.size());
}

using Handlers = std::map<std::string, std::function<void(const std::string &)>>;

// Applies key=value settings from Words[iFirst] on; bare words are flags.
void ApplySettings(const std::vector<Setting> &Words, std::size_t iFirst, const Handlers &On)
{
    // Settings take effect from left to right, so a later one overrides an earlier one for the
    // same field.
    for (std::size_t k = iFirst; k < Words.size(); ++k) {
        const auto Handler = On.find(Words[k].Key);
        if (Handler == On.end()) {
            throw Error("unknown setting '" + Words[k].Key + "'");
        }
        // A bare word passes empty text. The null handler ignores it, while number handlers refuse
        // it through ParseInt, so "result" without a value is an error.
        Handler->second(Words[k].Value);
    }
}

// The handlers write straight into Reply through a reference, so they must not outlive it;
// ParseStatement uses them up within one call.
Handlers ReplyHandlers(ListReply &Reply)
{
    return {{"result", [&Reply](const std::string &v) { Reply.iResult = ParseInt(v); }},
            {"count",
             [&Reply](const std::string &v) {
                 // The flag keeps a stated count of 0 apart from no count at all.
                 Reply.bCountSet = true;
                 Reply.iCount = ParseInt(v);
             }},
            {"null", [&Reply](const std::string &) { Reply.bNullList = true; }}};
}

Handlers ModeHandlers(ADLMode &M, int &iRepeat)
{
    // Field refers to the member itself, so the returned handler stays usable after Int returns,
    // for as long as the record lives.
    auto Int = [](int &Field) { return [&Field](const std::string &v) { Field = ParseInt(v); }; };
    return {{"adapter", Int(M.iAdapterIndex)},
            {"logical", Int(M.displayID.iDisplayLogicalIndex)},
            {"physical", Int(M.displayID.iDisplayPhysicalIndex)},
            {"ladapter", Int(M.displayID.iDisplayLogicalAdapterIndex)},
            {"padapter", Int(M.displayID.iDisplayPhysicalAdapterIndex)},
            {"xpos", Int(M.iXPos)},
            {"ypos", Int(M.iYPos)},
            {"x", Int(M.iXRes)},
            {"y", Int(M.iYRes)},
            {"bpp", Int(M.iColourDepth)},
            {"hz", [&M](const std::string &v) { M.fRefreshRate = ParseFloat(v); }},
            {"orient", Int(M.iOrientation)},
            {"flag", Int(M.iModeFlag)},
            {"mask", Int(M.iModeMask)},
            {"value", Int(M.iModeValue)},
            {"repeat", Int(iRepeat)}};
}

Handlers DisplayHandlers(ADLDisplayInfo &D, int &iRepeat)
{
    auto Int = [](int &Field) { return [&Field](const std::string &v) { Field = ParseInt(v); }; };
    return {{"logical", Int(D.displayID.iDisplayLogicalIndex)},
            {"physical", Int(D.displayID.iDisplayPhysicalIndex)},
            {"ladapter", Int(D.displayID.iDisplayLogicalAdapterIndex)},
            {"padapter", Int(D.displayID.iDisplayPhysicalAdapterIndex)},
            {"controller", Int(D.iDisplayControllerIndex)},
            {"name", [&D](const std::string &v) { CopyName(D.strDisplayName, v); }},
            {"maker", [&D](const std::string &v) { CopyName(D.strDisplayManufacturerName, v); }},
            {"type", Int(D.iDisplayType)},
            {"output", Int(D.iDisplayOutputType)},
            {"connector", Int(D.iDisplayConnector)},
            {"mask", Int(D.iDisplayInfoMask)},
            {"value", Int(D.iDisplayInfoValue)},
            {"repeat", Int(iRepeat)},
            {"connected", [&D](const std::string &v) {
                 // Only the connected bit changes, so the order against value= matters: "value=0
                 // connected=1" leaves the bit set, "connected=1 value=0" leaves it clear.
                 D.iDisplayInfoValue = ParseInt(v) != 0 ? D.iDisplayInfoValue | ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED
                                                        : D.iDisplayInfoValue & ~ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
             }}};
}

// A negative repeat would turn into a huge size_t, so it counts as no copies.
std::size_t Count(int iRepeat)
{
    return static_cast<std::size_t>(iRepeat < 0 ? 0 : iRepeat);
}

// Gives the bare word at k, refusing both a lone "file" and "file x=1". The result refers into
// Words, which must stay alive while it is used.
const std::string &Argument(const std::vector<Setting> &Words, std::size_t k)
{
    if (Words.size() <= k || Words[k].bHasValue) {
        throw Error("'" + Words[0].Key + "' needs an argument");
    }
    return Words[k].Key;
}

// Words must hold at least the verb. Lists and sets in Scene grow with each statement, while
// single values such as iCreateResult keep the last one stated.
void ParseStatement(const std::vector<Setting> &Words, Scenario &Scene)
{
    const std::string &Verb = Words[0].Key;
    if (Verb == "file") {
        Scene.Files.insert(Argument(Words, 1));
    } else if (Verb == "missing") {
        Scene.MissingEntryPoints.insert(Argument(Words, 1));
    } else if (Verb == "create") {
        Scene.iCreateResult = ParseInt(Argument(Words, 1));
    } else if (Verb == "destroy") {
        Scene.iDestroyResult = ParseInt(Argument(Words, 1));
    } else if (Verb == "allocation" && Argument(Words, 1) == "fails") {
        // Any other word after "allocation" falls through to the unknown statement error; with no
        // word, Argument throws first.
        Scene.bAllocationFails = true;
    } else if (Verb == "displayinfo-reply") {
        ApplySettings(Words, 1, ReplyHandlers(Scene.DisplayInfoReply));
    } else if (Verb == "display") {
        ADLDisplayInfo Display{};
        // Setting the bit in both mask and value makes a display connected unless its settings say
        // otherwise; the other fields start at zero.
        Display.iDisplayInfoMask = ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
        Display.iDisplayInfoValue = ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
        int iRepeat = 1;
        ApplySettings(Words, 1, DisplayHandlers(Display, iRepeat));
        Scene.Displays.insert(Scene.Displays.end(), Count(iRepeat), Display);
    } else if (Verb == "current-reply" || Verb == "possible-reply" || Verb == "set-reply") {
        // The first mention of a display creates its entry, so replies and modes may come in any
        // order.
        DisplayModes &Modes = Scene.Modes[ParseInt(Argument(Words, 1))];
        if (Verb == "set-reply") {
            ApplySettings(Words, 2, {{"result", [&Modes](const std::string &v) { Modes.iSetResult = ParseInt(v); }}});
        } else {
            ApplySettings(Words, 2, ReplyHandlers(Verb == "current-reply" ? Modes.CurrentReply : Modes.PossibleReply));
        }
    } else if (Verb == "current-mode" || Verb == "possible-mode") {
        const int iDisplay = ParseInt(Argument(Words, 1));
        ADLMode Mode{};
        // The DISPLAY argument fills in the index, which a logical= setting can still replace. The
        // mode stays listed under DISPLAY: "possible-mode 4 logical=9" puts a record with index 9
        // in the list of display 4.
        Mode.displayID.iDisplayLogicalIndex = iDisplay;
        int iRepeat = 1;
        ApplySettings(Words, 2, ModeHandlers(Mode, iRepeat));
        DisplayModes &Modes = Scene.Modes[iDisplay];
        std::vector<ADLMode> &List = Verb == "current-mode" ? Modes.CurrentModes : Modes.PossibleModes;
        // With repeat=0 nothing is added, but the display now has an entry.
        List.insert(List.end(), Count(iRepeat), Mode);
    } else {
        throw Error("unknown statement '" + Verb + "'");
    }
}

}  // namespace

// Applies the lines in order to one Scene. The first bad line ends the parse with an exception, so
// a caller never gets a half-filled scenario.
Scenario ParseScenario(const std::string &Text)
{
    Scenario Scene;
    std::istringstream Lines(Text);
    std::string Line;
    // Blank and comment lines count too, so the number matches the line in the text.
    for (int iLine = 1; std::getline(Lines, Line); ++iLine) {
        try {
            const std::vector<Setting> Words = SplitLine(Line);
            if (!Words.empty()) {
                ParseStatement(Words, Scene);
            }
        } catch (const std::runtime_error &Failure) {
            // The helpers throw messages without a position; this is where the line number is put
            // in front.
            throw Error("line " + std::to_string(iLine) + ": " + Failure.what());
        }
    }
    return Scene;
}

}  // namespace standin
