#include "language.h"
#include "sddl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace scenario {
namespace {

// A problem with one line; the reader adds the line's place.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The origin travels with the text, so a problem found after splicing and substitution still
// points at the line as written.
struct SourceLine {
    std::string Text;
    Origin Where;
};

// One word of a line: KEY, KEY=VALUE, or a quoted text (its Key, unescaped).
struct Word {
    std::string Key;
    std::string Value;
    // Tells KEY from KEY= with nothing behind it; Value is empty in both cases.
    bool bHasValue = false;
};

// ---- Numbers and texts ----

int ParseInt(const std::string &Text)
{
    // strtoll reports an overflow only by setting errno and does not clear it on success, so an
    // old error would be taken for this call's.
    errno = 0;
    char *lpEnd = nullptr;
    // Base 0 lets the prefix choose: 0x10 is 16, and 010 is octal and gives 8. The wider type
    // makes it possible to see that a value does not fit an int before it is cut down.
    const long long iValue = std::strtoll(Text.c_str(), &lpEnd, 0);
    if (Text.empty() || *lpEnd != '\0' || errno != 0 || iValue < std::numeric_limits<int>::min() ||
        iValue > std::numeric_limits<int>::max()) {
        throw LineError("not an int: '" + Text + "'");
    }
    return static_cast<int>(iValue);
}

float ParseFloat(const std::string &Text)
{
    char *lpEnd = nullptr;
    const float fValue = std::strtof(Text.c_str(), &lpEnd);
    // The end pointer must have reached the closing zero, so 59.94 is taken and 60Hz is refused at
    // the H.
    if (Text.empty() || *lpEnd != '\0') {
        throw LineError("not a number: '" + Text + "'");
    }
    return fValue;
}

// An exit status as written (-1, 0, 2, ...), as a POSIX parent sees it.
int ParseExitStatus(const std::string &Text)
{
    int iValue = 0;
    const char *const lpEnd = Text.data() + Text.size();
    // from_chars reads plain decimal digits with an optional minus: no leading blank, plus sign or
    // 0x, all of which ParseInt would let through.
    const std::from_chars_result Result = std::from_chars(Text.data(), lpEnd, iValue);
    if (Text.empty() || Result.ec != std::errc() || Result.ptr != lpEnd || iValue < -128 || iValue > 255) {
        throw LineError("exit status '" + Text + "' is not a decimal integer from -128 to 255");
    }
    // Keeps the low eight bits that a POSIX parent gets: -1 becomes 255, -128 becomes 128, and 0
    // to 255 stay as they are.
    return iValue & 0xff;
}

// Returns 0 to 15 for a digit of either case, and throws for any other character, so callers need
// no check of their own.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw LineError("bad \\x escape: two hex digits must follow");
}

// A quoted text starting at Line[i] == '"', with its escapes and an optional
// *N behind it; i ends just past it.
std::string QuotedText(const std::string &Line, std::size_t &i)
{
    std::string Text;
    // The loop starts one past the opening quote and stops at the first quote that no backslash
    // precedes; the escape branches step over their characters so that an escaped quote does not
    // end the text.
    for (++i; i < Line.size() && Line[i] != '"'; ++i) {
        if (Line[i] != '\\') {
            Text += Line[i];
            continue;
        }
        // A backslash at the very end of the line gives a zero here, which fits none of the
        // escapes and is refused below.
        const char Next = i + 1 < Line.size() ? Line[i + 1] : '\0';
        if (Next == '"' || Next == '\\') {
            Text += Next;
            ++i;
        } else if (Next == 't') {
            Text += '\t';
            ++i;
        } else if (Next == 'x' && i + 3 < Line.size()) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. The i += 3 covers the x and both digits,
            // and the loop's own step covers the backslash.
            Text += static_cast<char>(HexDigit(Line[i + 2]) * 16 + HexDigit(Line[i + 3]));
            i += 3;
        } else {
            throw LineError("bad escape in quoted text: only \\\" \\\\ \\t and \\xHH");
        }
    }
    // The loop can also end by running out of line, which means that the closing quote is missing.
    if (i >= Line.size()) {
        throw LineError("unterminated quoted text");
    }
    ++i;
    if (i < Line.size() && Line[i] == '*') {
        // Without a blank find gives npos, which min turns into the line's end. Only a space ends
        // the count; a tab would become part of the number and be refused.
        const std::size_t iEnd = std::min(Line.find(' ', i), Line.size());
        const int iRepeat = ParseInt(Line.substr(i + 1, iEnd - i - 1));
        // "ab"*3 gives ababab and *0 gives an empty text. The upper limit keeps a mistyped count
        // from filling the memory.
        if (iRepeat < 0 || iRepeat > 1000000) {
            throw LineError("repeat count " + std::to_string(iRepeat) + " is not from 0 to 1000000");
        }
        std::string Repeated;
        for (int k = 0; k < iRepeat; ++k) {
            Repeated += Text;
        }
        // The caller goes on from the blank or the line's end behind the count.
        i = iEnd;
        return Repeated;
    }
    return Text;
}

// The text of an out, err or journal line: bare to the end of the line, or
// quoted segments, each with an optional *N, separated by one blank.
std::string ExpectedText(const std::string &Rest)
{
    // An empty rest is refused, so that a forgotten text is not taken for an expected empty line.
    if (Rest.empty()) {
        throw LineError("no text: write an empty line as \"\"");
    }
    if (Rest[0] != '"') {
        if (Rest[0] == ' ' || Rest[0] == '\t') {
            throw LineError("text starts with a blank: write it quoted");
        }
        // A bare text is taken as it stands: backslashes and # have no special meaning in it.
        return Rest;
    }
    std::string Text;
    std::size_t i = 0;
    while (true) {
        // QuotedText moves i past the segment and its count. "a"*2 "b" gives aab: the blank
        // between segments is not part of the text.
        Text += QuotedText(Rest, i);
        if (i == Rest.size()) {
            return Text;
        }
        // The next segment's quote must follow exactly one blank, so two blanks or a blank at the
        // end are errors. Its presence is also what QuotedText needs when it is called again.
        if (Rest[i] != ' ' || i + 1 >= Rest.size() || Rest[i + 1] != '"') {
            throw LineError("after quoted text only another quoted text may follow, one blank apart");
        }
        ++i;
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Cuts a line into words at blanks. Quotes may surround a whole word or the value behind an equals
// sign, and blanks inside them do not cut.
std::vector<Word> SplitWords(const std::string &Line)
{
    std::vector<Word> Words;
    std::size_t i = 0;
    while (true) {
        while (i < Line.size() && IsBlank(Line[i])) {
            ++i;
        }
        // A # begins a comment only where a word could begin; inside a word, as in a#b, it is an
        // ordinary character.
        if (i == Line.size() || Line[i] == '#') {
            return Words;
        }
        Word W;
        if (Line[i] == '"') {
            W.Key = QuotedText(Line, i);
        } else {
            // A bare key ends at the first equals sign, so a=b=c has the key a and the value b=c.
            while (i < Line.size() && !IsBlank(Line[i]) && Line[i] != '=') {
                W.Key += Line[i++];
            }
            if (i < Line.size() && Line[i] == '=') {
                W.bHasValue = true;
                ++i;
                if (i < Line.size() && Line[i] == '"') {
                    W.Value = QuotedText(Line, i);
                } else {
                    while (i < Line.size() && !IsBlank(Line[i])) {
                        W.Value += Line[i++];
                    }
                }
            }
        }
        // Only quoted text can leave something here, as bare text runs to the next blank. "ab"c is
        // refused, and so is an equals sign behind a quoted key.
        if (i < Line.size() && !IsBlank(Line[i])) {
            throw LineError("a word runs on after its quoted text");
        }
        Words.push_back(W);
    }
}

// ---- The stand-in's statements ----

using Handlers = std::map<std::string, std::function<void(const std::string &)>>;

// Hands the words from iFirst on to the handler of their key, in the order of the line, so a later
// setting of the same field wins. Words before iFirst are the keyword and the statement's own
// arguments.
void ApplySettings(const std::vector<Word> &Words, std::size_t iFirst, const Handlers &On)
{
    for (std::size_t k = iFirst; k < Words.size(); ++k) {
        const auto Handler = On.find(Words[k].Key);
        if (Handler == On.end()) {
            throw LineError("unknown setting '" + Words[k].Key + "' of '" + Words[0].Key + "'");
        }
        // A key written without a value passes an empty text. Handlers of numbers refuse it
        // through ParseInt, while those of plain switches ignore what they are given.
        Handler->second(Words[k].Value);
    }
}

// The handler keeps a reference to the field, so it must be used while the object that owns the
// field is alive. The callers here build their handlers and apply them within one statement.
std::function<void(const std::string &)> IntInto(int &Field)
{
    return [&Field](const std::string &v) { Field = ParseInt(v); };
}

// Setting a count also sets bCountSet, which tells a count of 0 that was written from none written
// at all.
Handlers ReplyHandlers(standin::ListReply &Reply)
{
    return {{"result", IntInto(Reply.iResult)},
            {"count",
             [&Reply](const std::string &v) {
                 Reply.bCountSet = true;
                 Reply.iCount = ParseInt(v);
             }},
            {"null", [&Reply](const std::string &) { Reply.bNullList = true; }}};
}

// The handlers write straight into M; repeat is no part of the mode and goes to the caller's own
// variable, which must start at the value meant when the word is missing.
Handlers ModeHandlers(ADLMode &M, int &iRepeat)
{
    return {{"adapter", IntInto(M.iAdapterIndex)},
            {"logical", IntInto(M.displayID.iDisplayLogicalIndex)},
            {"physical", IntInto(M.displayID.iDisplayPhysicalIndex)},
            {"ladapter", IntInto(M.displayID.iDisplayLogicalAdapterIndex)},
            {"padapter", IntInto(M.displayID.iDisplayPhysicalAdapterIndex)},
            {"xpos", IntInto(M.iXPos)},
            {"ypos", IntInto(M.iYPos)},
            {"x", IntInto(M.iXRes)},
            {"y", IntInto(M.iYRes)},
            {"bpp", IntInto(M.iColourDepth)},
            {"hz", [&M](const std::string &v) { M.fRefreshRate = ParseFloat(v); }},
            {"orient", IntInto(M.iOrientation)},
            {"flag", IntInto(M.iModeFlag)},
            {"mask", IntInto(M.iModeMask)},
            {"value", IntInto(M.iModeValue)},
            {"repeat", IntInto(iRepeat)}};
}

void CopyName(char (&Field)[ADL_MAX_PATH], const std::string &Text)
{
    // A text of exactly ADL_MAX_PATH bytes is allowed; it fills the field and leaves no room for a
    // closing zero. Shorter ones are followed by zeros from the memset.
    if (Text.size() > ADL_MAX_PATH) {
        throw LineError("name longer than 256 bytes");
    }
    std::memset(Field, 0, sizeof Field);
    std::memcpy(Field, Text.data(), Text.size());
}

Handlers DisplayHandlers(ADLDisplayInfo &D, int &iRepeat)
{
    return {{"logical", IntInto(D.displayID.iDisplayLogicalIndex)},
            {"physical", IntInto(D.displayID.iDisplayPhysicalIndex)},
            {"ladapter", IntInto(D.displayID.iDisplayLogicalAdapterIndex)},
            {"padapter", IntInto(D.displayID.iDisplayPhysicalAdapterIndex)},
            {"controller", IntInto(D.iDisplayControllerIndex)},
            {"name", [&D](const std::string &v) { CopyName(D.strDisplayName, v); }},
            {"maker", [&D](const std::string &v) { CopyName(D.strDisplayManufacturerName, v); }},
            {"type", IntInto(D.iDisplayType)},
            {"output", IntInto(D.iDisplayOutputType)},
            {"connector", IntInto(D.iDisplayConnector)},
            {"mask", IntInto(D.iDisplayInfoMask)},
            {"value", IntInto(D.iDisplayInfoValue)},
            {"repeat", IntInto(iRepeat)},
            {"connected", [&D](const std::string &v) {
                 // Changes the one bit and keeps the others. As settings apply in the order
                 // written, value= after connected= replaces the result, while value= before it is
                 // kept but for this bit.
                 D.iDisplayInfoValue = ParseInt(v) != 0
                                           ? D.iDisplayInfoValue | ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED
                                           : D.iDisplayInfoValue & ~ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
             }}};
}

std::size_t RepeatCount(int iRepeat)
{
    // Tested while still signed: -1 turned into a size would be an enormous count.
    if (iRepeat < 0 || iRepeat > 1000000) {
        throw LineError("repeat=" + std::to_string(iRepeat) + " is not from 0 to 1000000");
    }
    return static_cast<std::size_t>(iRepeat);
}

// The one bare argument at Words[k].
const std::string &Argument(const std::vector<Word> &Words, std::size_t k)
{
    // Words[0] is the keyword, so k = 1 is the first argument. A KEY=VALUE word is refused here,
    // which catches settings written before a missing argument. The returned reference is good as
    // long as Words is.
    if (Words.size() <= k || Words[k].bHasValue) {
        throw LineError("'" + Words[0].Key + "' needs an argument");
    }
    return Words[k].Key;
}

void OnlyArguments(const std::vector<Word> &Words, std::size_t iCount)
{
    // The keyword is one of the words, hence the + 1. Too few are not noticed here; Argument finds
    // those.
    if (Words.size() > iCount + 1) {
        throw LineError("'" + Words[0].Key + "' takes " + std::to_string(iCount) + " argument" +
                        (iCount == 1 ? "" : "s"));
    }
}

// The one bare argument of a statement that takes just one.
const std::string &TheArgument(const std::vector<Word> &Words)
{
    // The surplus is tested first, then the missing argument, so both ends are covered for
    // statements with just one.
    OnlyArguments(Words, 1);
    return Argument(Words, 1);
}

standin::DisplayModes &ModesOf(const std::vector<Word> &Words, standin::Scenario &Scene)
{
    // The index operator makes the display's entry at its first mention, so reply and mode lines
    // may come in either order.
    return Scene.Modes[ParseInt(Argument(Words, 1))];
}

// List is a pointer to member that chooses between the current and the possible modes, so both
// statements share this code.
void AddMode(const std::vector<Word> &Words, std::vector<ADLMode> standin::DisplayModes::*List,
             standin::Scenario &Scene)
{
    const int iDisplay = ParseInt(Argument(Words, 1));
    ADLMode Mode{};
    // The display number of the line is the mode's logical index unless a logical= setting below
    // replaces it; the list it goes into is still the one of iDisplay.
    Mode.displayID.iDisplayLogicalIndex = iDisplay;
    int iRepeat = 1;
    ApplySettings(Words, 2, ModeHandlers(Mode, iRepeat));
    std::vector<ADLMode> &Modes = Scene.Modes[iDisplay].*List;
    // repeat=3 adds three equal modes and repeat=0 adds none, though the display's entry exists by
    // then.
    Modes.insert(Modes.end(), RepeatCount(iRepeat), Mode);
}

void AddDisplay(const std::vector<Word> &Words, standin::Scenario &Scene)
{
    ADLDisplayInfo Display{};
    // A display is connected unless the line says otherwise: the bit must be set in the mask as
    // well as in the value.
    Display.iDisplayInfoMask = ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
    Display.iDisplayInfoValue = ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
    int iRepeat = 1;
    int iConnectAfter = 0;
    Handlers On = DisplayHandlers(Display, iRepeat);
    // This setting has no field in ADLDisplayInfo, so it is added to the common handlers and kept
    // in a list beside the displays.
    On["connected-after-queries"] = IntInto(iConnectAfter);
    ApplySettings(Words, 1, On);
    Scene.Displays.insert(Scene.Displays.end(), RepeatCount(iRepeat), Display);
    // ConnectAfter must stay as long as Displays, index for index. With 2 displays there and
    // repeat=3, Displays has grown to 5; this line brings the list to 5 - 3 = 2, and the next adds
    // the three new values.
    Scene.ConnectAfter.resize(Scene.Displays.size() - RepeatCount(iRepeat), 0);
    Scene.ConnectAfter.insert(Scene.ConnectAfter.end(), RepeatCount(iRepeat), iConnectAfter);
}

// policy 64|32 NAME TYPE VALUE: one value of the policy's key in a view.
void AddPolicyValue(const std::vector<Word> &Words, standin::Scenario &Scene)
{
    // Refuses a fifth argument. Settings are no use here either, since each of the four words is
    // fetched by Argument, which wants it bare.
    OnlyArguments(Words, 4);
    const std::string &ViewName = Argument(Words, 1);
    if (ViewName != "64" && ViewName != "32") {
        throw LineError("'policy' takes the view 64 or 32, not '" + ViewName + "'");
    }
    const RegistryView View = ViewName == "64" ? RegistryView::Bits64 : RegistryView::Bits32;
    RegistryValue Value;
    Value.Name = Argument(Words, 2);
    const std::string &Type = Argument(Words, 3);
    const std::string &Given = Argument(Words, 4);
    // For each type, its registry number and its size in bytes.
    const std::map<std::string, std::pair<unsigned long, unsigned long>> Numbers = {{"REG_DWORD", {kRegDword, 4}},
                                                                                    {"REG_QWORD", {11, 8}}};
    if (Type == "REG_SZ" || Type == "REG_EXPAND_SZ") {
        Value.Type = Type == "REG_SZ" ? kRegSz : 2;
        Value.Text = Given;
        // The registry counts bytes of UTF-16 with the closing zero: an ASCII text of 3 letters
        // takes 2 * (3 + 1) = 8.
        Value.Bytes = static_cast<unsigned long>(2 * (Given.size() + 1));
    } else if (const auto Number = Numbers.find(Type); Number != Numbers.end()) {
        errno = 0;
        char *lpEnd = nullptr;
        const unsigned long long iValue = std::strtoull(Given.c_str(), &lpEnd, 0);
        // strtoull accepts a minus sign and wraps the value round, so the sign is refused by hand.
        // A REG_QWORD has the same upper limit, because the number is kept in an unsigned long,
        // which has 32 bits on Windows.
        if (Given.empty() || Given[0] == '-' || *lpEnd != '\0' || errno != 0 || iValue > 0xFFFFFFFFULL) {
            throw LineError("'policy': '" + Given + "' is not a number from 0 to 4294967295");
        }
        Value.Type = Number->second.first;
        Value.Bytes = Number->second.second;
        Value.Number = static_cast<unsigned long>(iValue);
    } else if (Type == "REG_BINARY") {
        Value.Type = 3;
        // For REG_BINARY the last word is the number of bytes, not their content.
        Value.Bytes = static_cast<unsigned long>(ParseInt(Given));
    } else {
        throw LineError("'policy' takes REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD or REG_BINARY, not '" + Type + "'");
    }
    // There is one entry for each view, and all values of a view gather in it, whatever the order
    // of the lines.
    auto Read = std::find_if(
        Scene.Policy.begin(), Scene.Policy.end(), [View](const PolicyViewRead &Each) { return Each.View == View; });
    if (Read == Scene.Policy.end()) {
        Scene.Policy.push_back(PolicyViewRead{View, 0, std::string(), {}});
        // push_back may move the vector's storage, which ends the old iterator, so it is taken
        // anew from the end.
        Read = Scene.Policy.end() - 1;
    }
    Read->Values.push_back(Value);
}

// ---- Windows' display calls ----

// The scenario's own desk: the first statement of it leaves Wine's null
// driver behind, and the run is the native programs' alone.
standin::WindowsDesk &OwnDesk(Run &R)
{
    R.Library.Windows.Declared = true;
    R.OnlyOn = "native";
    return R.Library.Windows;
}

standin::WindowsMonitor &WindowsDisplayOf(const std::vector<Word> &Words, Run &R)
{
    const std::string &Device = Argument(Words, 1);
    // The reference returned leads into the vector of displays and must not be kept across a
    // statement that adds another.
    for (standin::WindowsMonitor &Display : OwnDesk(R).Displays) {
        if (Display.Device == Device) {
            return Display;
        }
    }
    throw LineError("no windows-display " + Device + " before this line");
}

Handlers DeviceModeHandlers(DeviceMode &Mode, int &iRepeat)
{
    // Makes the handler for the unsigned fields, which IntInto cannot take. Field is itself a
    // reference, so the inner function holds on to the mode's own field and not to this parameter.
    const auto Into = [](unsigned long &Field) {
        return [&Field](const std::string &v) { Field = static_cast<unsigned long>(ParseInt(v)); };
    };
    return {{"x", Into(Mode.Width)},
            {"y", Into(Mode.Height)},
            {"bpp", Into(Mode.Bits)},
            {"hz", Into(Mode.Frequency)},
            {"orient", Into(Mode.Orientation)},
            {"fields", Into(Mode.Fields)},
            {"repeat", IntInto(iRepeat)}};
}

DeviceMode WindowsModeOf(const std::vector<Word> &Words, int &iRepeat)
{
    DeviceMode Mode;
    Mode.Fields = 0x005c0080;  // width, height, depth, frequency and orientation
    // Applied after the usual mask has been set, so fields= can replace it. The settings begin at
    // word 2, behind the keyword and the device.
    ApplySettings(Words, 2, DeviceModeHandlers(Mode, iRepeat));
    return Mode;
}

// ---- The watcher and Task Scheduler ----

// The scenario's own watcher's world and Task Scheduler: the native
// programs' stand-ins play them; the Wine programs meet Wine's own.
standin::WatchScene &OwnWatch(Run &R)
{
    R.Library.Watch.Declared = true;
    R.OnlyOn = "native";
    return R.Library.Watch;
}

standin::TaskScene &OwnTask(Run &R)
{
    R.Library.Task.Declared = true;
    R.OnlyOn = "native";
    return R.Library.Task;
}

unsigned long long ParseMilliseconds(const std::string &Text)
{
    const int iValue = ParseInt(Text);
    if (iValue < 0) {
        throw LineError("a time of " + Text + " ms is before the watcher listens");
    }
    // The conversion is sound only behind the test above, as a negative number would become a time
    // far in the future.
    return static_cast<unsigned long long>(iValue);
}

// An HRESULT as written, 0x80070005 or 0, as the program's own constants
// hold one: static_cast<long>(0x80070005UL).
long ParseHresult(const std::string &Text)
{
    errno = 0;
    char *lpEnd = nullptr;
    const unsigned long long iValue = std::strtoull(Text.c_str(), &lpEnd, 0);
    // The minus is refused by hand because strtoull would accept and wrap it, and the limit holds
    // the value to the 32 bits of an HRESULT.
    if (Text.empty() || Text[0] == '-' || *lpEnd != '\0' || errno != 0 || iValue > 0xFFFFFFFFULL) {
        throw LineError("'" + Text + "' is not an HRESULT from 0 to 0xFFFFFFFF");
    }
    // Where long has 32 bits 0x80070005 becomes negative, and where it has 64 it stays 2147942405.
    // Going through the same two casts as the constants makes the values compare equal on both.
    return static_cast<long>(static_cast<unsigned long>(iValue));
}

// A text into a watcher record's field, which ends in a zero.
template <std::size_t Size>
std::function<void(const std::string &)> RecordText(char (&Field)[Size])
{
    return [&Field](const std::string &v) {
        // One byte is kept back for the closing zero, so a text as long as the field itself is
        // already too long.
        if (v.size() >= Size) {
            throw LineError("'" + v + "' is longer than the record's " + std::to_string(Size - 1) + " bytes");
        }
        // Clears what a default or an earlier setting left, of which a shorter text would
        // otherwise leave the tail standing.
        std::memset(Field, 0, Size);
        std::memcpy(Field, v.data(), v.size());
    };
}

// watch-event AT KIND [D MODE...]: an event, and the panel of display D
// knocked into another mode first.
void AddWatchEvent(const std::vector<Word> &Words, Run &R)
{
    standin::WatchScene &Watch = OwnWatch(R);
    standin::WatchScene::Event Event;
    Event.At = ParseMilliseconds(Argument(Words, 1));
    const std::string &Kind = Argument(Words, 2);
    const auto &Known = standin::WatchEventWords();
    const auto Found =
        std::find_if(Known.begin(), Known.end(), [&Kind](const auto &Each) { return Each.first == Kind; });
    // Quiet is the answer of a wait in which nothing happened, so it is in the table of words but
    // cannot be given as an event.
    if (Found == Known.end() || Found->second == WatchEvent::Quiet) {
        throw LineError("'watch-event' takes display, device, monitor, resume, unlock, console-connect, stop, close, "
                        "end-session or console-close, not '" +
                        Kind + "'");
    }
    Event.What = Found->second;
    // The player takes the events by index and looks at the next one alone, so one out of order
    // would hold back those behind it. Equal times are allowed and keep the order of the lines.
    if (!Watch.Events.empty() && Watch.Events.back().At > Event.At) {
        throw LineError("'watch-event' at " + std::to_string(Event.At) + " ms comes before the one at " +
                        std::to_string(Watch.Events.back().At) + " ms: write them in order of time");
    }
    // The keyword, time and kind are three words; a fourth is the display that is knocked, and its
    // mode settings start at word 4.
    if (Words.size() > 3) {
        Event.Knocks = true;
        Event.KnockedDisplay = ParseInt(Argument(Words, 3));
        // The mode belongs to the knocked display unless a logical= setting says otherwise.
        Event.KnockedMode.displayID.iDisplayLogicalIndex = Event.KnockedDisplay;
        int iRepeat = 1;
        Handlers On = ModeHandlers(Event.KnockedMode, iRepeat);
        // One knock sets one mode, so repeat is taken out and is then refused as an unknown
        // setting. iRepeat is there just because ModeHandlers needs a place for it.
        On.erase("repeat");
        ApplySettings(Words, 4, On);
    }
    Watch.Events.push_back(Event);
}

void AddWatcher(const std::vector<Word> &Words, Run &R)
{
    standin::WatchScene &Watch = OwnWatch(R);
    standin::WatchScene::Watcher Given;
    Given.Record.Process = 4321;
    Given.Record.Started = 132000000000000099ULL;
    // RecordText returns a handler, which is called at once here to write the default; the
    // settings below can replace it.
    RecordText(Given.Record.User)("S-1-5-21-1-2-3-1001");
    RecordText(Given.Record.Since)("2026-01-01T00:00:00Z");
    WatcherRecord &Record = Given.Record;
    // All of these settings describe this one watcher but for stays, which turns off StopEnds for
    // the whole scene.
    ApplySettings(
        Words,
        1,
        {{"claim",
          [&Given](const std::string &v) {
              // Claims are counted from 1 in the scenario and from 0 inside: claim=1 is index 0,
              // and claim=0 gives -1 and is refused.
              Given.Claim = ParseInt(v) - 1;
              if (Given.Claim < 0 || Given.Claim >= kWatcherClaims) {
                  throw LineError("claim=" + v + " is not from 1 to " + std::to_string(kWatcherClaims));
              }
          }},
         {"session", [&Given](const std::string &v) { Given.Session = static_cast<unsigned long>(ParseInt(v)); }},
         {"logged-on", [&Given](const std::string &v) { Given.LoggedOn = v; }},
         {"process",
          [&Record](const std::string &v) { Record.Process = static_cast<unsigned long long>(ParseInt(v)); }},
         {"passes", [&Record](const std::string &v) { Record.Passes = static_cast<unsigned long long>(ParseInt(v)); }},
         {"changes",
          [&Record](const std::string &v) { Record.Changes = static_cast<unsigned long long>(ParseInt(v)); }},
         {"user", RecordText(Record.User)},
         {"since", RecordText(Record.Since)},
         {"last-change", RecordText(Record.LastChange)},
         {"held-until", RecordText(Record.HeldUntil)},
         {"stays", [&Watch](const std::string &) { Watch.StopEnds = false; }},
         {"gone", [&Given](const std::string &) { Given.Gone = true; }}});
    Watch.Watchers.push_back(Given);
}

// watch-squat NAME KIND [owner=SID] [process=N]: what another user (or a
// process that ended) left under one of the watcher's names.
void AddWatchSquat(const std::vector<Word> &Words, Run &R)
{
    standin::WatchScene::Object Object;
    Object.Name = Argument(Words, 1);
    Object.Kind = Argument(Words, 2);
    if (Object.Kind != "mapping" && Object.Kind != "event" && Object.Kind != "mutex" && Object.Kind != "refused") {
        throw LineError("'watch-squat' takes mapping, event, mutex or refused, not '" + Object.Kind + "'");
    }
    Object.OwnerSid = "S-1-5-21-1-2-3-1002";
    Object.Record.Started = 132000000000000077ULL;
    ApplySettings(Words,
                  3,
                  {{"owner", [&Object](const std::string &v) { Object.OwnerSid = v; }},
                   {"process", [&Object](const std::string &v) {
                        Object.Record.Process = static_cast<unsigned long long>(ParseInt(v));
                    }}});
    // Added at the end, after every setting has been accepted.
    OwnWatch(R).Objects.push_back(Object);
}

// task-reply register|read|delete [fails=CALL] [code=HRESULT]
void AddTaskReply(const std::vector<Word> &Words, Run &R)
{
    standin::TaskScene &Task = OwnTask(R);
    const std::string &Call = Argument(Words, 1);
    // Points at the reply inside the scene, so the handlers below change the scenario itself.
    // Several lines for the same call add to one reply.
    SchedulerReply *const Reply = Call == "register" ? &Task.RegisterReply
                                  : Call == "read"   ? &Task.ReadReply
                                  : Call == "delete" ? &Task.DeleteReply
                                                     : nullptr;
    if (Reply == nullptr) {
        throw LineError("'task-reply' takes register, read or delete, not '" + Call + "'");
    }
    ApplySettings(Words,
                  2,
                  {{"fails", [Reply](const std::string &v) { Reply->FailedCall = v; }},
                   {"code", [Reply](const std::string &v) { Reply->Code = ParseHresult(v); }}});
    // Tested after all settings, as fails and code may come in either order. A code of 0 means
    // success for an HRESULT and would contradict the failed call. A code without fails passes.
    if (!Reply->FailedCall.empty() && Reply->Code == 0) {
        throw LineError("'task-reply " + Call + " fails=' needs the code it fails with");
    }
}

// ---- The table of statements ----

// A line as a statement sees it: its words and, for expectations, the text
// after the keyword and one blank.
struct Statement {
    // Both members refer to variables of ApplyLine, so a handler must copy what it wants to keep
    // after it returns.
    const std::vector<Word> &Words;
    const std::string &Rest;
};

using Apply = void (*)(const Statement &, Run &);

// One row of the table. The handlers capture nothing, which is what lets them be held as plain
// function pointers; what they need comes in the statement and the run.
struct StatementKind {
    const char *Keyword;
    bool bLibrary;  // also a statement of the stand-in's own setup text
    Apply Into;
};

const StatementKind Statements[] = {
    // The stand-in library.
    {"file", true, [](const Statement &S, Run &R) { R.Library.Files.insert(TheArgument(S.Words)); }},
    {"missing", true, [](const Statement &S, Run &R) { R.Library.MissingEntryPoints.insert(TheArgument(S.Words)); }},
    {"create", true, [](const Statement &S, Run &R) { R.Library.iCreateResult = ParseInt(TheArgument(S.Words)); }},
    // The run in the console session misbehaving; only the Wine programs
    // have one that is a process of its own.
    {"create-floods",
     true,
     [](const Statement &S, Run &R) {
         R.Library.lCreateFloods = ParseInt(TheArgument(S.Words));
         R.OnlyOn = "wine";
     }},
    {"create-hangs",
     true,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 0);
         R.Library.bCreateHangs = true;
         R.OnlyOn = "wine";
     }},
    {"create-exits",
     true,
     [](const Statement &S, Run &R) {
         R.Library.iCreateExits = ParseInt(TheArgument(S.Words));
         R.OnlyOn = "wine";
     }},
    {"destroy", true, [](const Statement &S, Run &R) { R.Library.iDestroyResult = ParseInt(TheArgument(S.Words)); }},
    {"allocation",
     true,
     [](const Statement &S, Run &R) {
         if (TheArgument(S.Words) != "fails") {
             throw LineError("'allocation' takes only 'fails'");
         }
         R.Library.bAllocationFails = true;
     }},
    {"displayinfo-reply",
     true,
     [](const Statement &S, Run &R) { ApplySettings(S.Words, 1, ReplyHandlers(R.Library.DisplayInfoReply)); }},
    {"display", true, [](const Statement &S, Run &R) { AddDisplay(S.Words, R.Library); }},
    {"current-reply",
     true,
     [](const Statement &S, Run &R) {
         // Word 1 is the display, read by ModesOf, so the settings begin at word 2.
         ApplySettings(S.Words, 2, ReplyHandlers(ModesOf(S.Words, R.Library).CurrentReply));
     }},
    {"possible-reply",
     true,
     [](const Statement &S, Run &R) {
         standin::DisplayModes &Modes = ModesOf(S.Words, R.Library);
         // Possible modes take the common reply settings and two more for lists that fail or come
         // empty at first.
         Handlers On = ReplyHandlers(Modes.PossibleReply);
         On["fails-first"] = IntInto(Modes.iPossibleFailsFirst);
         On["empty-first"] = IntInto(Modes.iPossibleEmptyFirst);
         ApplySettings(S.Words, 2, On);
     }},
    {"set-reply",
     true,
     [](const Statement &S, Run &R) {
         standin::DisplayModes &Modes = ModesOf(S.Words, R.Library);
         ApplySettings(S.Words,
                       2,
                       {{"result", IntInto(Modes.iSetResult)},
                        {"shown-after-reads", IntInto(Modes.iReadsBeforeApplied)},
                        {"never-shown", [&Modes](const std::string &) { Modes.iReadsBeforeApplied = -1; }}});
     }},
    {"now-current",
     true,
     [](const Statement &S, Run &R) {
         // Replaces record 0 of the current modes: a change that a run before applied.
         standin::Scenario Change;
         // Read into a scenario of its own, so that AddMode's parsing serves here without adding
         // to the real list.
         AddMode(S.Words, &standin::DisplayModes::CurrentModes, Change);
         // AddMode made exactly one entry, so the first one is the display named on the line.
         const auto &Added = Change.Modes.begin()->second.CurrentModes;
         // repeat=0 gives none and repeat=2 gives two; there is one record to replace.
         if (Added.size() != 1) {
             throw LineError("'now-current' takes one mode");
         }
         std::vector<ADLMode> &Current = R.Library.Modes[Change.Modes.begin()->first].CurrentModes;
         // A display without current modes gets the record as its first; otherwise record 0 is
         // replaced and the others stay.
         if (Current.empty()) {
             Current.push_back(Added[0]);
         } else {
             Current[0] = Added[0];
         }
     }},
    {"session",
     true,
     [](const Statement &S, Run &R) {
         // The switches move a field one way only, so a scenario states what differs from the
         // usual run; a later session line adds to an earlier one.
         SessionInfo &Given = R.Library.Session.Where;
         unsigned long *const Process = &Given.ProcessSession;
         unsigned long *const Console = &Given.ConsoleSession;
         ApplySettings(
             S.Words,
             1,
             {{"process", [Process](const std::string &v) { *Process = static_cast<unsigned long>(ParseInt(v)); }},
              {"console", [Console](const std::string &v) { *Console = static_cast<unsigned long>(ParseInt(v)); }},
              {"system", [&Given](const std::string &) { Given.System = true; }},
              {"admin", [&Given](const std::string &) { Given.Administrator = true; }},
              {"nobody-at-console", [&Given](const std::string &) { Given.ConsoleUser = false; }},
              {"locked", [&Given](const std::string &) { Given.ConsoleLocked = true; }},
              {"logon-at", [&R](const std::string &v) {
                   R.Library.Session.LogonAt = static_cast<unsigned long long>(ParseInt(v));
               }}});
     }},
    {"console-run",
     true,
     [](const Statement &S, Run &R) {
         ConsoleRun &Given = R.Library.Session.Run;
         ApplySettings(S.Words,
                       1,
                       {{"status", IntInto(Given.ExitStatus)},
                        {"output", [&Given](const std::string &v) { Given.Output = v; }},
                        {"fails",
                         [&Given](const std::string &v) {
                             // Replaces the whole result, so settings to the left of fails on the
                             // line are lost and those to its right still apply.
                             Given = ConsoleRun{false, v, 5, false, 0, "", ""};  // ERROR_ACCESS_DENIED
                         }},
                        {"times-out", [&Given](const std::string &) { Given.TimedOut = true; }},
                        {"forged", [&R](const std::string &) { R.Library.Session.Forged = true; }}});
     }},
    {"lock",
     true,
     [](const Statement &S, Run &R) {
         const std::string &State = TheArgument(S.Words);
         if (State != "free" && State != "busy" && State != "busy-user" && State != "abandoned" &&
             State != "squatted" && State != "refused") {
             throw LineError("'lock' takes free, busy, busy-user, abandoned, squatted or refused, not '" + State + "'");
         }
         R.Library.Lock = State;
     }},
    {"create-fails-first",
     true,
     [](const Statement &S, Run &R) { R.Library.iCreateFailures = ParseInt(TheArgument(S.Words)); }},
    {"load-fails-first",
     true,
     [](const Statement &S, Run &R) { R.Library.iLoadFailures = ParseInt(TheArgument(S.Words)); }},
    {"current-mode",
     true,
     [](const Statement &S, Run &R) { AddMode(S.Words, &standin::DisplayModes::CurrentModes, R.Library); }},
    {"possible-mode",
     true,
     [](const Statement &S, Run &R) { AddMode(S.Words, &standin::DisplayModes::PossibleModes, R.Library); }},
    // The run.
    {"args",
     false,
     [](const Statement &S, Run &R) {
         for (std::size_t k = 1; k < S.Words.size(); ++k) {
             // Puts together again what SplitWords took apart, without the quotes: a="b c" becomes
             // the single argument a=b c. The equals sign is kept even when nothing follows it.
             R.Arguments.push_back(S.Words[k].bHasValue ? S.Words[k].Key + "=" + S.Words[k].Value : S.Words[k].Key);
         }
     }},
    {"plant",
     false,
     [](const Statement &S, Run &R) {
         const std::string &Where = TheArgument(S.Words);
         if (Where != "beside" && Where != "cwd") {
             throw LineError("'plant' takes 'beside' or 'cwd', not '" + Where + "'");
         }
         R.Plants.push_back(Where);
     }},
    {"only",
     false,
     [](const Statement &S, Run &R) {
         const std::string &Target = TheArgument(S.Words);
         if (Target != "native" && Target != "wine") {
             throw LineError("'only' takes 'native' or 'wine', not '" + Target + "'");
         }
         R.OnlyOn = Target;
     }},
    {"log-place",
     false,
     [](const Statement &S, Run &R) {
         const std::string &Place = TheArgument(S.Words);
         if (Place != "hard-link" && Place != "symlink" && Place != "linked-folder" && Place != "folder-aside" &&
             Place != "file-aside" && Place != "hard-link-aside" && Place != "foreign-owner") {
             throw LineError("'log-place' takes hard-link, symlink, linked-folder, folder-aside, file-aside, "
                             "hard-link-aside or foreign-owner, not '" +
                             Place + "'");
         }
         R.LogPlace = Place;
     }},
    {"absent", false, [](const Statement &S, Run &R) { R.Absent.push_back(TheArgument(S.Words)); }},
    {"log-name", false, [](const Statement &S, Run &R) { R.LogName = TheArgument(S.Words); }},
    {"log-before",
     false,
     [](const Statement &S, Run &R) {
         R.LogBefore = ParseInt(TheArgument(S.Words));
         // Tested after the store, which does no harm, since the error ends the reading of the
         // file.
         if (R.LogBefore < 1) {
             throw LineError("'log-before' takes a number of bytes above 0");
         }
     }},
    {"installed",
     false,
     [](const Statement &S, Run &R) {
         const std::string &How = TheArgument(S.Words);
         if (How != "crash" && How != "none" && How != "unregistered" && How != "32-bit-view" &&
             How != "no-final-backslash" && How != "no-drive") {
             throw LineError(
                 "'installed' takes crash, none, unregistered, 32-bit-view, no-final-backslash or no-drive, not '" +
                 How + "'");
         }
         R.Installed = How;
     }},
    {"planted-tools",
     false,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 0);
         R.PlantedTools = true;
     }},
    {"session-test",
     false,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 1);
         // The argument is optional: with the keyword alone there is one word, and the second can
         // be nothing but killed.
         if (S.Words.size() == 2 && Argument(S.Words, 1) != "killed") {
             throw LineError("'session-test' takes nothing or killed, not '" + Argument(S.Words, 1) + "'");
         }
         R.SessionTest = true;
         R.KillSystemRun = S.Words.size() == 2;
         R.OnlyOn = "wine";  // the native programs play sessions through the session stand-in
     }},
    {"together",
     false,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 0);
         R.Together = true;
         R.OnlyOn = "wine";  // two Windows processes, one real mutex
     }},
    {"secured",
     true,
     [](const Statement &S, Run &R) {
         const std::string &Role = Argument(S.Words, 1);
         if (Role != "program" && Role != "above") {
             throw LineError("'secured' takes program or above, not '" + Role + "'");
         }
         SecuredObject Object;
         Object.Path = Argument(S.Words, 2);
         Object.Role = Role == "program" ? TrustRole::Program : TrustRole::Above;
         try {
             Object.Security = ReadSddl(Argument(S.Words, 3));
         } catch (const std::invalid_argument &Bad) {
             throw LineError(std::string("'secured': ") + Bad.what());
         }
         // The settings start at word 4, behind the role, the path and the descriptor.
         ApplySettings(S.Words,
                       4,
                       {{"link", [&Object](const std::string &) { Object.Link = true; }},
                        {"leads-to", [&Object](const std::string &v) { Object.FinalPath = "\\\\?\\" + v; }}});
         // The chain keeps the order of the lines.
         R.Library.ProgramChain.push_back(Object);
     }},
    {"policy",
     true,
     [](const Statement &S, Run &R) {
         AddPolicyValue(S.Words, R.Library);
         R.OnlyOn = "native";  // the Wine programs read the prefix's registry (tests/check_policy_wine.sh)
     }},
    {"log-folder-security",
     true,
     [](const Statement &S, Run &R) {
         try {
             R.Library.LogFolderSecurity = ReadSddl(TheArgument(S.Words));
         } catch (const std::invalid_argument &Bad) {
             throw LineError(std::string("'log-folder-security': ") + Bad.what());
         }
         R.OnlyOn = "native";  // the Wine programs read the folder's own
     }},
    // The watcher's world and Task Scheduler (native only: the Wine
    // programs meet Windows' own).
    {"watch-event", true, [](const Statement &S, Run &R) { AddWatchEvent(S.Words, R); }},
    {"watcher", true, [](const Statement &S, Run &R) { AddWatcher(S.Words, R); }},
    {"watch-squat", true, [](const Statement &S, Run &R) { AddWatchSquat(S.Words, R); }},
    {"task-registered",
     true,
     [](const Statement &S, Run &R) {
         standin::TaskScene &Task = OwnTask(R);
         Task.Registered = true;
         ApplySettings(S.Words, 1, {{"folder", [&Task](const std::string &v) { Task.RegisteredFolder = v; }}});
     }},
    {"task-reply", true, [](const Statement &S, Run &R) { AddTaskReply(S.Words, R); }},
    // Windows' display calls (native only: the Wine programs meet Wine's own).
    {"windows-display",
     true,
     [](const Statement &S, Run &R) {
         standin::WindowsDesk &Desk = OwnDesk(R);
         // The desk may hold displays before any are declared. The first windows-display line
         // removes them, and OwnDisplays keeps the later lines from removing each other's.
         if (!Desk.OwnDisplays) {
             Desk.Displays.clear();
             Desk.OwnDisplays = true;
         }
         standin::WindowsMonitor Display;
         Display.Device = Argument(S.Words, 1);
         // The display starts with an empty list, so the modes it offers are those of the
         // windows-mode lines after it.
         Display.Modes.clear();
         ApplySettings(S.Words,
                       2,
                       {{"monitor", [&Display](const std::string &v) { Display.Monitor = v; }},
                        {"pnp", [&Display](const std::string &v) { Display.PnpName = v; }},
                        {"adapter", [&Display](const std::string &v) { Display.Adapter = v; }},
                        {"no-current", [&Display](const std::string &) { Display.HasCurrent = false; }}});
         Desk.Displays.push_back(Display);
     }},
    {"windows-mode",
     true,
     [](const Statement &S, Run &R) {
         standin::WindowsMonitor &Display = WindowsDisplayOf(S.Words, R);
         int iRepeat = 1;
         const DeviceMode Mode = WindowsModeOf(S.Words, iRepeat);
         // repeat=0 adds no mode, but the settings are still checked.
         Display.Modes.insert(Display.Modes.end(), RepeatCount(iRepeat), Mode);
     }},
    {"windows-current",
     true,
     [](const Statement &S, Run &R) {
         standin::WindowsMonitor &Display = WindowsDisplayOf(S.Words, R);
         int iRepeat = 1;
         Display.Current = WindowsModeOf(S.Words, iRepeat);
         // Takes back a no-current of the display's own line, so the two statements do not
         // contradict each other.
         Display.HasCurrent = true;
     }},
    {"windows-change",
     true,
     [](const Statement &S, Run &R) {
         standin::WindowsMonitor &Display = WindowsDisplayOf(S.Words, R);
         // The answers are of type long, for which IntInto has no reference to take. Negative
         // values are let through, as Windows' failures are negative.
         const auto Answer = [](long &Field) { return [&Field](const std::string &v) { Field = ParseInt(v); }; };
         ApplySettings(S.Words,
                       2,
                       {{"test", Answer(Display.TestAnswer)},
                        {"result", Answer(Display.ChangeAnswer)},
                        {"shown-after-reads", IntInto(Display.ReadsBeforeShown)},
                        {"never-shown", [&Display](const std::string &) { Display.ReadsBeforeShown = -1; }}});
     }},
    {"windows-config",
     true,
     [](const Statement &S, Run &R) {
         standin::WindowsDesk &Desk = OwnDesk(R);
         ApplySettings(S.Words, 1, {{"result", [&Desk](const std::string &v) { Desk.ConfigAnswer = ParseInt(v); }}});
     }},
    {"windows-missing",
     true,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 0);
         OwnDesk(R).Missing = true;
     }},
    {"squat",
     false,
     [](const Statement &S, Run &R) {
         const std::string &Kind = TheArgument(S.Words);
         if (Kind != "event" && Kind != "mutex" && Kind != "foreign-mutex" && Kind != "abandoned") {
             throw LineError("'squat' takes event, mutex, foreign-mutex or abandoned, not '" + Kind + "'");
         }
         R.Squat = Kind;
         R.OnlyOn = "wine";  // a real object of that name, made by another process
     }},
    {"hold-open",
     false,
     [](const Statement &S, Run &R) {
         R.HoldOpen = TheArgument(S.Words);
         R.OnlyOn = "wine";  // a real handle, held by another process
     }},
    {"script",
     false,
     [](const Statement &S, Run &R) {
         R.Script = TheArgument(S.Words);
         R.OnlyOn = "wine";  // only Wine's cmd runs a batch script
     }},
    {"journal-count",
     false,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 3);
         const JournalCount Count{Argument(S.Words, 3), ParseInt(Argument(S.Words, 1)), ParseInt(Argument(S.Words, 2))};
         // With Least at 0 or more and Most not below it, Most needs no test for a negative value
         // of its own. Equal numbers ask for an exact count.
         if (Count.Least < 0 || Count.Most < Count.Least) {
             throw LineError("'journal-count' takes LEAST MOST TEXT, with 0 <= LEAST <= MOST");
         }
         R.JournalCounts.push_back(Count);
     }},
    {"log-count",
     false,
     [](const Statement &S, Run &R) {
         OnlyArguments(S.Words, 3);
         const JournalCount Count{Argument(S.Words, 3), ParseInt(Argument(S.Words, 1)), ParseInt(Argument(S.Words, 2))};
         if (Count.Least < 0 || Count.Most < Count.Least) {
             throw LineError("'log-count' takes LEAST MOST TEXT, with 0 <= LEAST <= MOST");
         }
         R.LogCounts.push_back(Count);
     }},
    {"stdout",
     false,
     [](const Statement &S, Run &R) {
         const std::string &Kind = TheArgument(S.Words);
         const std::map<std::string, OutputKind> Kinds = {{"file", OutputKind::File},
                                                          {"pipe", OutputKind::Pipe},
                                                          {"closed", OutputKind::Closed},
                                                          {"full", OutputKind::Full}};
         const auto Found = Kinds.find(Kind);
         if (Found == Kinds.end()) {
             throw LineError("'stdout' takes file, pipe, closed or full, not '" + Kind + "'");
         }
         R.Stdout = Found->second;
     }},
};

// Expectations carry their origin, so they are applied apart from the table.
const std::pair<const char *, Expectation> Expectations[] = {
    {"out", Expectation::Stdout},
    {"err", Expectation::Stderr},
    {"exit", Expectation::Exit},
    {"journal", Expectation::Journal},
    {"log", Expectation::Log},
};

// Returns null for an unknown keyword and leaves the message to the caller, which knows whether it
// reads a run or a setup text.
const StatementKind *FindStatement(const std::string &Keyword)
{
    for (const StatementKind &Kind : Statements) {
        if (Keyword == Kind.Keyword) {
            return &Kind;
        }
    }
    return nullptr;
}

// A pointer is returned so that null can mean that the word is no expectation; it leads into the
// constant table and stays good.
const Expectation *FindExpectation(const std::string &Keyword)
{
    for (const auto &Entry : Expectations) {
        if (Keyword == Entry.first) {
            return &Entry.second;
        }
    }
    return nullptr;
}

std::string FirstWord(const std::string &Line)
{
    // The line must hold something other than blanks: otherwise iStart is npos and substr throws.
    // The callers see to it by dropping comments and blank lines first.
    const std::size_t iStart = Line.find_first_not_of(" \t");
    const std::size_t iEnd = Line.find_first_of(" \t", iStart);
    return Line.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
}

std::string RestOf(const std::string &Line, const std::string &Keyword)
{
    const std::size_t iStart = Line.find_first_not_of(" \t");
    // Steps over the keyword and exactly one blank, so a second blank stays in the text. For out
    // alone, 3 + 1 is past the end and the rest is empty.
    const std::size_t iRest = iStart + Keyword.size() + 1;
    return iRest <= Line.size() ? Line.substr(iRest) : std::string();
}

// Applies one line of a run. Library lines also go to the run's LibraryText.
void ApplyLine(const SourceLine &Line, Run &R, bool bLibraryOnly)
{
    const std::string Keyword = FirstWord(Line.Text);
    const std::string Rest = RestOf(Line.Text, Keyword);
    // Expectations are taken before the line is split, because their text may hold quotes, # and
    // equals signs of its own. In a setup text they fall through to the search below and are
    // refused there.
    if (const Expectation *Kind = FindExpectation(Keyword); Kind != nullptr && !bLibraryOnly) {
        if (*Kind == Expectation::Exit) {
            // The index operator makes an empty list if there is none; it does not stay empty, as
            // the exit line is added just below or an error ends the reading.
            if (!R.Expected[Expectation::Exit].empty()) {
                throw LineError("a second 'exit' line; the first is at " +
                                R.Expected[Expectation::Exit][0].Where.Text());
            }
            R.iExitStatus = ParseExitStatus(Rest);
        }
        // The exit status is kept as written beside the parsed number; the other texts are stored
        // with quotes and escapes resolved.
        R.Expected[*Kind].push_back({*Kind == Expectation::Exit ? Rest : ExpectedText(Rest), Line.Where});
        return;
    }
    const StatementKind *Kind = FindStatement(Keyword);
    if (Kind == nullptr || (bLibraryOnly && !Kind->bLibrary)) {
        throw LineError(bLibraryOnly ? "'" + Keyword + "' is not a statement of the library's setup"
                                     : "unknown statement '" + Keyword + "'");
    }
    const std::vector<Word> Words = SplitWords(Line.Text);
    Kind->Into(Statement{Words, Rest}, R);
    // Added after the handler has returned, so the text holds accepted lines alone, with
    // placeholders already replaced, and can be read again by ParseLibrary.
    if (Kind->bLibrary) {
        R.LibraryText += Line.Text + "\n";
    }
}

// ---- Files, includes and case tables ----

bool IsCommentOrBlank(const std::string &Line)
{
    const std::size_t iStart = Line.find_first_not_of(" \t");
    return iStart == std::string::npos || Line[iStart] == '#';
}

void CheckLineForm(const std::string &Line)
{
    // getline removes the line feed and leaves a carriage return at the end, where it would become
    // part of an expected text.
    if (Line.find('\r') != std::string::npos) {
        throw LineError("carriage return: scenario files have LF line ends");
    }
    if (!Line.empty() && IsBlank(Line.back())) {
        throw LineError("trailing blank: an editor may drop it; write the text quoted");
    }
}

std::vector<SourceLine> ReadLines(const fs::path &Path, bool bIncluded, int iDepth);

void Include(const SourceLine &Line, const fs::path &From, int iDepth, std::vector<SourceLine> &Lines)
{
    // The path is taken from the folder of the file that holds the include line, not from the
    // working directory.
    const fs::path Target = (From.parent_path() / TheArgument(SplitWords(Line.Text))).lexically_normal();
    // The file read first has depth 0, so a file at depth 8 can include nothing more. A file that
    // includes itself ends here instead of exhausting the stack.
    if (iDepth >= 8) {
        throw LineError("includes nested more than 8 deep: a cycle?");
    }
    if (!fs::is_regular_file(Target)) {
        throw LineError("no file " + Target.string() + " to include");
    }
    const std::vector<SourceLine> Included = ReadLines(Target, true, iDepth + 1);
    Lines.insert(Lines.end(), Included.begin(), Included.end());
}

// Path's lines with their origins and every include spliced in; comments and
// blank lines are gone.
std::vector<SourceLine> ReadLines(const fs::path &Path, bool bIncluded, int iDepth)
{
    // Opened as binary so that a carriage return reaches CheckLineForm; text mode on Windows would
    // hide it.
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        throw Error(Path.string() + ":0: cannot be read");
    }
    std::vector<SourceLine> Lines;
    std::string Text;
    for (int iLine = 1; std::getline(In, Text); ++iLine) {
        const SourceLine Line{Text, Origin{Path.string(), iLine, bIncluded, false}};
        try {
            // Comes before the test for comments, so a comment line with a trailing blank is
            // refused too.
            CheckLineForm(Text);
            if (IsCommentOrBlank(Text)) {
                continue;
            }
            if (FirstWord(Text) == "include") {
                Include(Line, Path, iDepth, Lines);
            } else {
                Lines.push_back(Line);
            }
        } catch (const LineError &Problem) {
            // An Error thrown for an included file is not a LineError and passes through, so the
            // message names the innermost place. A problem with the include line itself is
            // reported here.
            throw Error(Line.Where.Text() + ": " + Problem.what());
        }
    }
    return Lines;
}

// One case line: its name, the value for each placeholder and where it stands, which messages
// about the run refer to.
struct CaseRow {
    std::string Name;
    std::map<std::string, std::string> Values;
    Origin Where;
};

bool IsName(const std::string &Text)
{
    // The ranges are written out because the functions of the C library depend on the locale and
    // must not be given a negative char. A slash is not allowed, since it separates the parts of a
    // run's name.
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

CaseRow ReadCaseRow(const SourceLine &Line)
{
    const std::vector<Word> Words = SplitWords(Line.Text);
    CaseRow Row{Argument(Words, 1), {}, Line.Where};
    if (!IsName(Row.Name)) {
        throw LineError("case name '" + Row.Name + "' is not letters, digits, '-' and '_'");
    }
    for (std::size_t k = 2; k < Words.size(); ++k) {
        if (!Words[k].bHasValue) {
            throw LineError("case value '" + Words[k].Key + "' is not NAME=VALUE");
        }
        // A name given twice on the line keeps its last value.
        Row.Values[Words[k].Key] = Words[k].Value;
    }
    return Row;
}

// Line with every ${NAME} replaced by the row's value.
SourceLine Substitute(const SourceLine &Line, const CaseRow *Row)
{
    SourceLine Result{std::string(), Line.Where};
    std::size_t i = 0;
    // Each round copies the text before the placeholder and then its value. With N=5, "count
    // ${N}x" becomes "count 5x".
    for (std::size_t iOpen; (iOpen = Line.Text.find("${", i)) != std::string::npos;) {
        const std::size_t iClose = Line.Text.find('}', iOpen);
        if (iClose == std::string::npos) {
            throw LineError("unterminated ${");
        }
        const std::string Name = Line.Text.substr(iOpen + 2, iClose - iOpen - 2);
        // The row is null for a file without case lines, in which a placeholder has nothing to
        // stand for.
        if (Row == nullptr) {
            throw LineError("${" + Name + "} outside a case table");
        }
        const auto Value = Row->Values.find(Name);
        if (Value == Row->Values.end()) {
            throw LineError("case '" + Row->Name + "' (" + Row->Where.Text() + ") gives no value for ${" + Name + "}");
        }
        Result.Text += Line.Text.substr(i, iOpen - i) + Value->second;
        Result.Where.bSubstituted = true;
        // The search goes on behind the closing brace in the original line, so a placeholder
        // inside a value is not replaced in turn.
        i = iClose + 1;
    }
    Result.Text += Line.Text.substr(i);
    return Result;
}

void CheckComplete(const Run &R)
{
    // The run is constant here, so its map is asked by count; the index operator would add an
    // entry.
    if (R.Expected.count(Expectation::Exit) == 0) {
        throw Error(R.Where.Text() + ": no 'exit' line: every run states its exit status");
    }
}

Run BuildRun(const std::vector<SourceLine> &Lines, const CaseRow *Row, const std::string &BaseName,
             const std::string &Program, const fs::path &Path)
{
    Run R;
    R.Program = Program;
    R.File = Path.string();
    // A run of a case table is named after its row and placed at it, while a plain one is placed
    // at the first line of the file.
    R.Name = Row != nullptr ? BaseName + "/" + Row->Name : BaseName;
    R.Where = Row != nullptr ? Row->Where : Origin{Path.string(), 1, false, false};
    for (const SourceLine &Line : Lines) {
        // Looked at before substitution: case lines describe the runs and are no part of one.
        if (FirstWord(Line.Text) == "case") {
            continue;
        }
        try {
            // Replaced before the line is cut into words, so a value can hold several words,
            // quotes or even the keyword.
            const SourceLine Resolved = Substitute(Line, Row);
            // Tested again, since a line of nothing but a placeholder can become blank or a
            // comment. A case can leave out a line in this way, and ApplyLine needs a word to
            // start with.
            if (IsCommentOrBlank(Resolved.Text)) {
                continue;
            }
            ApplyLine(Resolved, R, false);
        } catch (const LineError &Problem) {
            // Gives the place of the line as written, with the case added, as the same line may be
            // right for one row and wrong for another.
            throw Error(Line.Where.Text() + ": " + Problem.what() +
                        (Row != nullptr ? " (case '" + Row->Name + "')" : ""));
        }
    }
    CheckComplete(R);
    return R;
}

}  // namespace

// The reverse of FindExpectation, from the same table, so what is printed can be read back.
const char *KeywordOf(Expectation Kind)
{
    for (const auto &Entry : Expectations) {
        if (Entry.second == Kind) {
            return Entry.first;
        }
    }
    return "";
}

std::vector<std::string> Run::ExpectedTexts(Expectation Kind) const
{
    std::vector<std::string> Texts;
    // Searched with find because the method is constant; a kind without lines gives an empty list.
    const auto Found = Expected.find(Kind);
    if (Found != Expected.end()) {
        for (const ExpectedLine &Line : Found->second) {
            Texts.push_back(Line.Text);
        }
    }
    return Texts;
}

std::vector<Run> ReadFile(const std::string &Path, const std::string &Program)
{
    // Read once for all cases; each run then makes its own substitution from these lines.
    const std::vector<SourceLine> Lines = ReadLines(Path, false, 0);
    std::vector<CaseRow> Rows;
    std::set<std::string> Names;
    for (const SourceLine &Line : Lines) {
        // The rows are collected in a pass of their own, so a case line may stand below the lines
        // that use its values, or in an included file.
        if (FirstWord(Line.Text) != "case") {
            continue;
        }
        try {
            Rows.push_back(ReadCaseRow(Line));
        } catch (const LineError &Problem) {
            throw Error(Line.Where.Text() + ": " + Problem.what());
        }
        // Names must differ across the file and all it includes, because the runs are told apart
        // by them.
        if (!Names.insert(Rows.back().Name).second) {
            throw Error(Line.Where.Text() + ": a second case named '" + Rows.back().Name + "'");
        }
    }
    // For the program p and the file b.scenario this is p/b, and the case c makes it p/b/c.
    const std::string BaseName = Program + "/" + fs::path(Path).stem().string();
    std::vector<Run> Runs;
    // Without rows the file is one run. With rows there is no run of the bare file, just one for
    // each row in the order written.
    if (Rows.empty()) {
        Runs.push_back(BuildRun(Lines, nullptr, BaseName, Program, Path));
    }
    for (const CaseRow &Row : Rows) {
        Runs.push_back(BuildRun(Lines, &Row, BaseName, Program, Path));
    }
    return Runs;
}

std::vector<Run> ReadTable(const std::string &Folder)
{
    std::vector<fs::path> Paths;
    for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(Folder)) {
        if (Entry.path().extension() == ".scenario") {
            Paths.push_back(Entry.path());
        }
    }
    // The order in which a folder is listed is not fixed, so the paths are sorted to give the same
    // order of runs on each machine.
    std::sort(Paths.begin(), Paths.end());
    std::vector<Run> Runs;
    for (const fs::path &Path : Paths) {
        // The folder a file lies in names the program it is for.
        const std::vector<Run> FileRuns = ReadFile(Path.string(), Path.parent_path().filename().string());
        Runs.insert(Runs.end(), FileRuns.begin(), FileRuns.end());
    }
    return Runs;
}

standin::Scenario ParseLibrary(const std::string &Text, const std::string &SourceName)
{
    // A run serves as the place to collect into, because the handlers expect one; its library part
    // is returned and the rest is dropped.
    Run R;
    std::istringstream In(Text);
    std::string Line;
    for (int iLine = 1; std::getline(In, Line); ++iLine) {
        try {
            CheckLineForm(Line);
            if (!IsCommentOrBlank(Line)) {
                // The setup text has no includes and no case tables: include is refused as an
                // unknown statement, and a placeholder is not replaced.
                ApplyLine(SourceLine{Line, Origin{SourceName, iLine, false, false}}, R, true);
            }
        } catch (const LineError &Problem) {
            throw Error(SourceName + ":" + std::to_string(iLine) + ": " + Problem.what());
        }
    }
    return R.Library;
}

std::string LineForm(const std::string &Keyword, const std::string &Text)
{
    // Bare is possible just when ExpectedText would read the same text back: not empty, no blank
    // at either end, no quote in front and nothing but printable ASCII. Blanks, quotes and
    // backslashes further in do no harm.
    const bool bBare = !Text.empty() && !IsBlank(Text.front()) && !IsBlank(Text.back()) && Text.front() != '"' &&
                       std::all_of(Text.begin(), Text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (bBare) {
        return Keyword + " " + Text;
    }
    static const char Hex[] = "0123456789abcdef";
    std::string Quoted = Keyword + " \"";
    for (const char c : Text) {
        // char may be signed, so bytes above 0x7f could be negative; the comparisons and the shift
        // below need the value from 0 to 255.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            Quoted += '\\';
            Quoted += c;
        } else if (c == '\t') {
            Quoted += "\\t";
        } else if (u < 0x20 || u >= 0x7f) {
            // The high four bits choose the first digit and the low four the second: the byte 0xe9
            // is written \xe9, and a line feed \x0a. Two digits are written even for small values,
            // as QuotedText reads exactly two.
            Quoted += std::string("\\x") + Hex[u >> 4] + Hex[u & 15];
        } else {
            Quoted += c;
        }
    }
    return Quoted + "\"";
}

}  // namespace scenario
