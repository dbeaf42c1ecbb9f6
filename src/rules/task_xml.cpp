/*
 * Builds the XML of a scheduled task that starts the watcher, reads the commands back out of such
 * XML, and turns UTF-8 text into UTF-16 file bytes. LogonTaskXml escapes the folder and option
 * texts before joining them to fixed markup, and TaskPrograms undoes those escapes, so its results
 * can be handed to InFolder. The XML is held in memory as UTF-8 although its first line declares
 * UTF-16, so it has to pass through Utf16LeFile before it is stored as a file. Nothing is shared
 * between calls: each function works on its arguments alone.
 */
#include "rules/task_xml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "rules/console_run.h"
#include "rules/working_mode.h"

namespace {

// Text as XML character data or an attribute's value.
std::string XmlEscaped(const std::string &Text)
{
    // One pass over the input, so the ampersands it writes are not escaped again. Apply it once
    // per text: a second call would turn &amp; into &amp;amp;. The apostrophe stays as it is, so
    // an attribute's value must stand in double quotes.
    std::string Escaped;
    for (const char Character : Text) {
        switch (Character) {
        case '&': Escaped += "&amp;"; break;
        case '<': Escaped += "&lt;"; break;
        case '>': Escaped += "&gt;"; break;
        case '"': Escaped += "&quot;"; break;
        default: Escaped += Character; break;
        }
    }
    return Escaped;
}

// XML's five named escapes.
constexpr std::pair<const char *, char> kNamedEscapes[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Character data with its escapes read; false for an escape that is not
// one of the five.
bool XmlUnescaped(const std::string &Text, std::string &Plain)
{
    // On false, Plain holds what was read before the bad escape and must not be used.
    Plain.clear();
    for (std::size_t At = 0; At < Text.size();) {
        if (Text[At] != '&') {
            Plain += Text[At++];
            continue;
        }
        // The comparison is clipped at the end of Text, so an escape cut short, such as "&am",
        // matches nothing and is refused.
        const auto Named = std::find_if(std::begin(kNamedEscapes), std::end(kNamedEscapes), [&](const auto &Each) {
            return Text.compare(At, std::strlen(Each.first), Each.first) == 0;
        });
        if (Named == std::end(kNamedEscapes)) {
            return false;
        }
        Plain += Named->second;
        // Steps over the whole escape, so a character just produced is never read as the start of
        // another: "&amp;lt;" gives "&lt;", not "<".
        At += std::strlen(Named->first);
    }
    return true;
}

// Changes A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// untouched.
char AsciiLower(char Character)
{
    return Character >= 'A' && Character <= 'Z' ? static_cast<char>(Character - 'A' + 'a') : Character;
}

// Waking from sleep is logged by the power troubleshooter as event 1.
constexpr const char kResumeQuery[] =
    "&lt;QueryList&gt;&lt;Query Id=\"0\" Path=\"System\"&gt;&lt;Select Path=\"System\"&gt;"
    "*[System[Provider[@Name='Microsoft-Windows-Power-Troubleshooter'] and EventID=1]]"
    "&lt;/Select&gt;&lt;/Query&gt;&lt;/QueryList&gt;";

// The least code point of each length of UTF-8, so that a longer form than
// needed is refused.
constexpr std::uint32_t kLeastOfLength[] = {0, 0x80, 0x800, 0x10000};

// A code point of well-formed UTF-8 at Text[At], moving At past it; false
// for a byte sequence that is not one.
bool NextCodePoint(const std::string &Text, std::size_t &At, std::uint32_t &Point)
{
    const auto Lead = static_cast<unsigned char>(Text[At]);
    // The lead byte's high bits give the number of bytes that follow. A continuation byte (0x80 to
    // 0xBF) or 0xF8 and above cannot lead, and gives -1.
    const int Extra = Lead < 0x80             ? 0
                      : (Lead & 0xE0) == 0xC0 ? 1
                      : (Lead & 0xF0) == 0xE0 ? 2
                      : (Lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    // Must come before the loop, which reads Extra bytes beyond the lead. The test for a negative
    // Extra stands first because the cast to an unsigned type would make it huge.
    if (Extra < 0 || Text.size() - At < static_cast<std::size_t>(Extra) + 1) {
        return false;
    }
    // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 82 AC:
    // 0xE2 & 0x0F is 2, then 0x82, then 0x20AC.
    Point = Extra == 0 ? Lead : Lead & (0x3FU >> Extra);
    for (int k = 1; k <= Extra; ++k) {
        const auto Next = static_cast<unsigned char>(Text[At + k]);
        if ((Next & 0xC0) != 0x80) {
            return false;
        }
        Point = (Point << 6) | (Next & 0x3FU);
    }
    At += Extra + 1;
    // Refuses overlong forms (C0 80 would give 0, below 0x80), values past Unicode's end, and the
    // surrogates, which would otherwise be written as stray halves of a UTF-16 pair.
    return Point >= kLeastOfLength[Extra] && Point <= 0x10FFFF && (Point < 0xD800 || Point > 0xDFFF);
}

// Low byte first, as little-endian wants: 0x20AC becomes AC 20. Unit must fit in 16 bits.
void AppendUnit(std::string &File, std::uint32_t Unit)
{
    File += static_cast<char>(Unit & 0xFF);
    File += static_cast<char>(Unit >> 8);
}

}  // namespace

std::string LogFolderOf(const std::string &ProgramFolder)
{
    return ProgramFolder + "\\log";
}

std::string LogonTaskXml(const std::string &ProgramFolder, const std::vector<std::string> &WatchOptions)
{
    const std::string Program = XmlEscaped(ProgramFolder + "\\kx7modesw.exe");
    std::string Options;
    // Each word brings its own leading space, so Options can follow the log path's closing quote
    // directly, and is empty when there are no options.
    for (const std::string &Word : WatchOptions) {
        Options += " " + CommandLineWord(Word);
    }
    const std::string Arguments =
        "watch --log \"" + XmlEscaped(LogFolderOf(ProgramFolder) + "\\kx7modes.log") + "\"" + XmlEscaped(Options);
    // substr(1) drops the first word's leading space; it is reached only with at least one option,
    // so Options is not empty there.
    const std::string Mode = WatchOptions.empty()
                                 ? "at " + std::to_string(kWorkingXRes) + "x" + std::to_string(kWorkingYRes) + ", " +
                                       std::to_string(kWorkingColourDepth) + " bpp, " +
                                       std::to_string(kWorkingRefreshRate) + " Hz, rotated by " +
                                       std::to_string(kWorkingRotation) + " degrees"
                                 : "in the mode of its arguments (" + XmlEscaped(Options.substr(1)) + ")";
    // Values go in already escaped, kResumeQuery included; escaping the whole would destroy the
    // markup. S-1-5-32-545 is the built-in Users group, and PT0S means no time limit. Parallel
    // lets an instance start beside a running one, so the claims taken in WatchEvents::Open decide
    // which one watches a session.
    const std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                            "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                            "  <RegistrationInfo>\n"
                            "    <Description>Keeps the KX7 kiosk panel " +
                            Mode +
                            ", setting it whenever it is not in that mode.</Description>\n"
                            "    <URI>\\" +
                            std::string(kLogonTaskName) +
                            "</URI>\n"
                            "  </RegistrationInfo>\n"
                            "  <Triggers>\n"
                            "    <LogonTrigger>\n"
                            "      <Enabled>true</Enabled>\n"
                            "      <Delay>PT15S</Delay>\n"
                            "    </LogonTrigger>\n"
                            "    <SessionStateChangeTrigger>\n"
                            "      <Enabled>true</Enabled>\n"
                            "      <StateChange>SessionUnlock</StateChange>\n"
                            "    </SessionStateChangeTrigger>\n"
                            "    <SessionStateChangeTrigger>\n"
                            "      <Enabled>true</Enabled>\n"
                            "      <StateChange>ConsoleConnect</StateChange>\n"
                            "    </SessionStateChangeTrigger>\n"
                            "    <EventTrigger>\n"
                            "      <Enabled>true</Enabled>\n"
                            "      <Subscription>" +
                            std::string(kResumeQuery) +
                            "</Subscription>\n"
                            "      <Delay>PT5S</Delay>\n"
                            "    </EventTrigger>\n"
                            "  </Triggers>\n"
                            "  <Principals>\n"
                            "    <Principal id=\"Author\">\n"
                            "      <GroupId>S-1-5-32-545</GroupId>\n"
                            "      <RunLevel>LeastPrivilege</RunLevel>\n"
                            "    </Principal>\n"
                            "  </Principals>\n"
                            "  <Settings>\n"
                            "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n"
                            "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
                            "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
                            "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
                            "    <RestartOnFailure>\n"
                            "      <Interval>PT1M</Interval>\n"
                            "      <Count>3</Count>\n"
                            "    </RestartOnFailure>\n"
                            "    <Enabled>true</Enabled>\n"
                            "  </Settings>\n"
                            "  <Actions Context=\"Author\">\n"
                            "    <Exec>\n"
                            "      <Command>\"" +
                            Program +
                            "\"</Command>\n"
                            "      <Arguments>" +
                            Arguments +
                            "</Arguments>\n"
                            "    </Exec>\n"
                            "  </Actions>\n"
                            "</Task>\n";
    // The template is written with bare line feeds; the carriage returns are added here in one
    // place.
    std::string Lines;
    for (const char Character : Xml) {
        Lines += Character == '\n' ? std::string("\r\n") : std::string(1, Character);
    }
    return Lines;
}

// A plain text search, not an XML parser: it finds the tag only when spelled exactly <Command>,
// and needs 8-bit text rather than Utf16LeFile's output. A start tag without its end tag ends the
// search, keeping what was found so far.
std::vector<std::string> TaskPrograms(const std::string &Xml)
{
    const std::string Open = "<Command>";
    const std::string Close = "</Command>";
    std::vector<std::string> Programs;
    for (std::size_t At = Xml.find(Open); At != std::string::npos; At = Xml.find(Open, At)) {
        At += Open.size();
        const std::size_t End = Xml.find(Close, At);
        if (End == std::string::npos) {
            break;
        }
        std::string Program;
        if (XmlUnescaped(Xml.substr(At, End - At), Program)) {
            // Done after unescaping, so quotes written as &quot; come off too. The size test keeps
            // a lone quote from counting as both ends.
            if (Program.size() >= 2 && Program.front() == '"' && Program.back() == '"') {
                Program = Program.substr(1, Program.size() - 2);
            }
            Programs.push_back(Program);
        }
        At = End + Close.size();
    }
    return Programs;
}

// The last backslash must stand exactly where Folder ends, so a program in a subfolder does not
// count. "C:\KX7" and "c:\kx7\a.exe" match: both the length and the position are 6. That test also
// ensures Program is long enough for std::equal.
bool InFolder(const std::string &Program, const std::string &Folder)
{
    const std::size_t Slash = Program.find_last_of('\\');
    return Slash != std::string::npos && Slash == Folder.size() &&
           std::equal(Folder.begin(), Folder.end(), Program.begin(), [](char Left, char Right) {
               return AsciiLower(Left) == AsciiLower(Right);
           });
}

bool Utf16LeFile(const std::string &Text, std::string &File)
{
    // The byte-order mark comes first, so empty Text gives these two bytes and true. On false,
    // File holds the part converted so far.
    File = "\xFF\xFE";
    for (std::size_t At = 0; At < Text.size();) {
        std::uint32_t Point = 0;
        if (!NextCodePoint(Text, At, Point)) {
            return false;
        }
        // Beyond 16 bits a surrogate pair is needed, the high half first. U+1F600 less 0x10000 is
        // 0xF600: its upper bits, 0x3D, give D83D and its low ten, 0x200, give DE00.
        if (Point >= 0x10000) {
            AppendUnit(File, 0xD800 + ((Point - 0x10000) >> 10));
            AppendUnit(File, 0xDC00 + ((Point - 0x10000) & 0x3FF));
        } else {
            AppendUnit(File, Point);
        }
    }
    return true;
}
