/*
 * Decides whether a run may work in its own session, and prepares and judges the second run
 * started at the console when it may not. PlaceRun gives the verdict from the session facts.
 * ConsoleArguments and ConsoleCommandLine shape what the second run is given, and ReadConsoleRun
 * turns what came back into either output and a status or a problem, filtering text through
 * PassedOutput and LastLine. The functions share no state; each works from its arguments alone.
 */
#include "rules/console_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "rules/windows_error.h"

namespace {

std::string Sessions(const SessionInfo &Where)
{
    return "not in the console session (session " + std::to_string(Where.ProcessSession) + ", console session " +
           std::to_string(Where.ConsoleSession) + ")";
}

// "--log FILE" and "--log=FILE", or the same of --wait.
bool IsOption(const std::string &Word, const std::string &Name)
{
    // The "=" is part of the comparison, so "--logs" is not taken for "--log"; a word shorter than
    // the name simply compares unequal.
    return Word == Name || Word.compare(0, Name.size() + 1, Name + "=") == 0;
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote, and before the closing one, doubled.
std::string Quoted(const std::string &Argument)
{
    std::string Text = "\"";
    std::size_t Backslashes = 0;
    for (const char Character : Argument) {
        if (Character == '\\') {
            ++Backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows how they read: one before a
        // quote becomes three (two for itself, one to escape the quote), while one before a letter
        // stays one.
        Text.append(Character == '"' ? 2 * Backslashes + 1 : Backslashes, '\\');
        Backslashes = 0;
        Text += Character;
    }
    // Without the doubling, an argument ending in a backslash would escape the closing quote and
    // swallow the next argument.
    Text.append(2 * Backslashes, '\\');
    return Text + "\"";
}

// The record's layout: its Level (1) first, then a union at offset 8 (it
// holds 64-bit times) whose level-1 member has SessionFlags third, after
// the session id and state.
constexpr std::size_t kRecordLevelOffset = 0;
// The union's offset 8, plus 4 bytes of session id and 4 of state.
constexpr std::size_t kRecordFlagsOffset = 16;
constexpr long kSessionStateLock = 0;
constexpr long kSessionStateUnlock = 1;

// Copies the bytes out, since Record is a plain byte pointer that promises no alignment for Field.
template <typename Field>
Field RecordField(const unsigned char *Record, std::size_t Offset)
{
    Field Value{};
    std::memcpy(&Value, Record + Offset, sizeof Value);
    return Value;
}

}  // namespace

std::string ConsoleCommandLine(const std::string &Image, const std::vector<std::string> &Arguments)
{
    std::string Line = Quoted(Image);
    for (const std::string &Argument : Arguments) {
        Line += " " + Quoted(Argument);
    }
    return Line;
}

std::string CommandLineWord(const std::string &Word)
{
    // An empty word is quoted too, or it would vanish from the line. Backslashes alone need no
    // quoting, being literal unless a quote follows.
    return !Word.empty() && Word.find_first_of(" \t\"") == std::string::npos ? Word : Quoted(Word);
}

bool SessionRecordLocked(const unsigned char *Record, std::size_t Bytes, const WindowsVersion &Windows)
{
    if (Record == nullptr || Bytes < kRecordFlagsOffset + sizeof(std::int32_t)) {
        return false;
    }
    const bool Windows7 = Windows.Major == 6 && Windows.Minor == 1;
    const long Flags = RecordField<std::int32_t>(Record, kRecordFlagsOffset);
    // On version 6.1 a flag of 1 means locked, elsewhere 0 does; any other value matches neither
    // and reads as not locked.
    return RecordField<std::uint32_t>(Record, kRecordLevelOffset) == 1 &&
           Flags == (Windows7 ? kSessionStateUnlock : kSessionStateLock);
}

// The order of the tests picks the reason told: a run that is not SYSTEM's hears that first, even
// when the console is also locked.
Placement PlaceRun(const SessionInfo &Where)
{
    if (Where.ProcessSession == Where.ConsoleSession) {
        return {Placement::AtConsole, std::string()};
    }
    if (!Where.System) {
        return {Placement::NotAtConsole, Sessions(Where) + ": only SYSTEM may run it there"};
    }
    if (!Where.ConsoleUser) {
        return {Placement::NotAtConsole, Sessions(Where) + ": nobody is logged on at the console"};
    }
    if (Where.ConsoleLocked) {
        return {Placement::NotAtConsole, Sessions(Where) + ": the console session is locked"};
    }
    return {Placement::ConsoleRunNeeded, std::string()};
}

std::string ConsoleRunSddl(const std::string &UserSid, unsigned long UserRights)
{
    std::ostringstream Rights;
    Rights << "0x" << std::hex << UserRights;
    return "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;" + Rights.str() + ";;;" + UserSid + ")(A;;" + Rights.str() + ";;;OW)";
}

std::string ConsoleRunStatusLine(int Status)
{
    return "status " + std::to_string(Status);
}

// Status stays 0 when Problem is set, so a caller must look at Problem before trusting Status.
ConsoleRunOutcome ReadConsoleRun(const SessionInfo &Where, const ConsoleRun &Run, unsigned long Seconds)
{
    ConsoleRunOutcome Outcome;
    if (!Run.Started) {
        Outcome.Problem = Sessions(Where) + ": the run there cannot be started (" + Run.FailedCall + ", " +
                          WindowsError(Run.Error) + ")";
        return Outcome;
    }
    if (Run.TimedOut) {
        Outcome.Problem =
            Sessions(Where) + ": the run there did not end within " + std::to_string(Seconds) + " s and was ended";
        return Outcome;
    }
    const std::string Status = ConsoleRunStatusLine(Run.ExitStatus);
    // The status is sought in Tail because Output may have been cut before its end. PassedOutput
    // drops carriage returns, so "status 0" matches with either line ending.
    const std::string Last = LastLine(PassedOutput(Run.Tail));
    if (Last != Status) {
        Outcome.Problem = Sessions(Where) + ": the run there ended with " + std::to_string(Run.ExitStatus) +
                          " without its status line (last line: \"" + Last.substr(0, 200) + "\")";
        return Outcome;
    }
    Outcome.Output = PassedOutput(Run.Output);
    const std::string Ending = Status + "\n";
    // The size test keeps the unsigned subtraction from wrapping. "done\nstatus 0\n" is 14 bytes
    // and the ending 9, so 5 remain; output cut before its status line is left alone.
    if (Outcome.Output.size() >= Ending.size() &&
        Outcome.Output.compare(Outcome.Output.size() - Ending.size(), Ending.size(), Ending) == 0) {
        Outcome.Output.resize(Outcome.Output.size() - Ending.size());
    }
    Outcome.Status = Run.ExitStatus;
    return Outcome;
}

std::string UntrustedConsoleRunProblem(const SessionInfo &Where, const std::string &Untrusted)
{
    return Sessions(Where) + ": the run there is not started: " + Untrusted;
}

// With WaitSeconds 30, "--log a.txt --wait=5 x" becomes "x --wait 30". Zero drops any --wait and
// adds none; a negative value leaves the given one in place.
std::vector<std::string> ConsoleArguments(const std::vector<std::string> &Arguments, int WaitSeconds)
{
    std::vector<std::string> Kept;
    for (std::size_t k = 0; k < Arguments.size(); ++k) {
        const std::string &Word = Arguments[k];
        const bool Log = IsOption(Word, "--log");
        if (Log || (WaitSeconds >= 0 && IsOption(Word, "--wait"))) {
            // The value goes with it unless it came after "=".
            k += Word.find('=') == std::string::npos ? 1 : 0;
            continue;
        }
        Kept.push_back(Word);
    }
    if (WaitSeconds > 0) {
        Kept.insert(Kept.end(), {"--wait", std::to_string(WaitSeconds)});
    }
    return Kept;
}

std::string PassedOutput(const std::string &Output)
{
    std::string Passed;
    // The cut comes before the filter, so removed bytes count towards the limit.
    for (const char Character : Output.substr(0, kPassedOutputBytes)) {
        const unsigned char Byte = static_cast<unsigned char>(Character);
        // Compared unsigned, so that bytes from 0x80 up, which carry UTF-8 text, are kept where
        // char is signed.
        if (Byte >= 0x20 && Byte != 0x7F) {
            Passed += Character;
        } else if (Character == '\n') {
            Passed += '\n';
        }
    }
    // A cut line still ends as a line.
    if (!Passed.empty() && Passed.back() != '\n') {
        Passed += '\n';
    }
    return Passed;
}

std::string LastLine(const std::string &Output)
{
    std::string Trimmed = Output;
    // All trailing line ends go first, so "a\nb\n\n" gives "b"; empty output gives an empty line.
    while (!Trimmed.empty() && Trimmed.back() == '\n') {
        Trimmed.pop_back();
    }
    const std::size_t Start = Trimmed.rfind('\n');
    return Start == std::string::npos ? Trimmed : Trimmed.substr(Start + 1);
}
