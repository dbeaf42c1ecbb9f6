#include "kx7modes/unattended.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vendor/adl.h"
#include "rules/change_lock.h"
#include "platform/clock.h"
#include "vendor/library_code.h"
#include "platform/library_info.h"
#include "rules/object_security.h"
#include "kx7modes/options.h"
#include "kx7modes/policy.h"
#include "rules/run_log.h"
#include "platform/text_encoding.h"
#include "rules/windows_error.h"
#include "rules/windows_way.h"

namespace {

constexpr unsigned int kTryPauseMilliseconds = 1000;  // between tries to reach the display
constexpr unsigned int kReadPauseMilliseconds = 500;  // between reads of the mode after a change
constexpr int kReadBacks = 5;                         // five reads over about two seconds
constexpr unsigned long kLeastLockWait = 10000;       // what a run waits for the change lock at least
constexpr unsigned long kLockLookMilliseconds = 250;  // the watcher's looks at a busy change lock

// "800x600x32@61 rotation 90": the mode the outcome lines and the log give.
std::string RotatedModeText(int Width, int Height, int Depth, float Rate, int Degrees)
{
    return std::to_string(Width) + "x" + std::to_string(Height) + "x" + std::to_string(Depth) + "@" +
           RefreshRateText(Rate) + " rotation " + std::to_string(Degrees);
}

std::string RotatedModeText(const ADLMode &Mode)
{
    return RotatedModeText(Mode.iXRes, Mode.iYRes, Mode.iColourDepth, Mode.fRefreshRate, Mode.iOrientation);
}

}  // namespace

std::string WantedModeText(const UnattendedOptions &Options)
{
    const WantedMode &Mode = Options.Mode;
    return RotatedModeText(Mode.iXRes, Mode.iYRes, Mode.iColourDepth, Mode.fRefreshRate, Options.Rotation);
}

// "; wanted mode from policy": where the wanted mode came from, at the end
// of an outcome line.
std::string Sourced(const std::string &Line, const UnattendedOptions &Options)
{
    const std::string Source = WantedSourceText(Options);
    const bool Uniform = Options.MatchFrom == Options.ModeFrom && Options.ModeFrom == Options.RotationFrom;
    return Line + (Uniform ? "; wanted mode " : "; wanted ") + Source;
}

namespace {

bool OffersWantedMode(const ADLMode &Mode, const UnattendedOptions &Options)
{
    const WantedMode &Wanted = Options.Mode;
    return HasModeValues(Mode, Wanted.iXRes, Wanted.iYRes, Wanted.iColourDepth, Wanted.fRefreshRate);
}

bool IsInWantedMode(const ADLMode &Mode, const UnattendedOptions &Options)
{
    const WantedMode &Wanted = Options.Mode;
    return IsInMode(Mode, Wanted.iXRes, Wanted.iYRes, Wanted.iColourDepth, Wanted.fRefreshRate, Options.Rotation);
}

// How a try, or the run, ended: its status and its line.
struct Ending {
    Ending() = default;
    Ending(UnattendedStatus Status, std::string Line) : Status(Status), Line(std::move(Line)) {}

    UnattendedStatus Status = UnattendedStatus::InMode;
    std::string Line;
};

// The log (--log): one line per step, each saying, beyond what every
// line of the log says, the display and the mode. A try's steps are kept
// until it ends and written only when it ended otherwise than the try
// before, so that a long wait logs what changed, not every second.
class RunLog {
public:
    RunLog(const UnattendedOptions &Options, const ModesRun &Io)
        : Mode(" mode=" + WantedModeHeading(Options)),
          File(Options.LogFile, Io.Form.LogName + std::string(" display="), Io.Err)
    {
        if (!Io.Untrusted.empty()) {
            Note("warning: " + Io.Untrusted);
        }
    }

    // The display found, and the way to it.
    void SetDisplay(const std::string &Found, const char *Way)
    {
        Display = Found;
        Via = std::string(" via=") + Way;
    }

    // A step of the try under way.
    void Step(const std::string &What)
    {
        if (File.IsOpen()) {
            Pending.push_back(LineOf(What));
        }
    }

    // A line of the run itself, written at once.
    void Note(const std::string &What)
    {
        if (File.IsOpen()) {
            File.Write(LineOf(What));
        }
    }

    void EndTry(const Ending &End)
    {
        if (End.Line != LastEnding) {
            for (const std::string &Line : Pending) {
                File.Write(Line);
            }
        }
        Pending.clear();
        LastEnding = End.Line;
    }

private:
    std::string LineOf(const std::string &What) const { return File.LineOf(Display + Via + Mode + ": " + What); }

    std::string Mode;
    std::string Display = "none";
    std::string Via;
    RunLogFile File;
    std::vector<std::string> Pending;
    std::string LastEnding;
};

// The way a display was found by.
enum class Way { None, Library, Windows };

// One run of apply or check: the library, the display found, and the log.
struct Session {
    Session(const UnattendedOptions &Options, const ModesRun &Io) : Options(Options), Io(Io), Log(Options, Io) {}

    const UnattendedOptions &Options;
    const ModesRun &Io;
    RunLog Log;
    std::unique_ptr<ADLDisplay> Display;
    DisplayDesc Target{std::string(), 0};
    WindowsDisplay WindowsTarget;
    Way Taken = Way::None;
    bool Named = false;    // the display's line is written
    bool Changed = false;  // a change was asked of the library
};

std::string DisplayName(const Session &S)
{
    return "display " + (S.Taken == Way::Windows ? S.WindowsTarget.Device : std::to_string(S.Target.DispIndex));
}

// What an outcome line ends with: the way it was reached by.
std::string WayText(Way Taken)
{
    switch (Taken) {
    case Way::Library: return " (through the display library)";
    case Way::Windows: return " (through Windows)";
    case Way::None: break;
    }
    return std::string();
}

// What --match gives, as the console shows it.
std::string MatchText(const Session &S)
{
    return Utf8ToSystemText(S.Options.Match);
}

// The ending that says the library lacks an entry point.
Ending Lacks(Session &S, const char *Name)
{
    Ending End{UnattendedStatus::LibraryFailed, std::string("the display library lacks ") + Name};
    S.Log.Step(End.Line);
    return End;
}

// Whether the library holds an entry point that a change needs; the ending
// that says it does not.
bool HasEntryPoint(Session &S, ADLEntryPoint EntryPoint, Ending &End)
{
    if (S.Display->HasEntryPoint(EntryPoint)) {
        return true;
    }
    End = Lacks(S, EntryPointName(EntryPoint));
    return false;
}

// The load and create step, with the create call's own code.
std::string CreateStep(const ADLDisplay &Display)
{
    if (!Display.IsLoaded()) {
        return "load, no library file loads";
    }
    if (!Display.CreateWasCalled()) {
        return "load and create, the library lacks ADL_Main_Control_Create";
    }
    return "load and create, " + LibraryCode(Display.CreateResult()).Text();
}

// A read of the current mode, with the query's own code and what it gave.
std::string CurrentModeStep(const char *What, LibraryCode Read, int QueryCode, const ADLMode &Current)
{
    const std::string Found = Read.IsOk() ? RotatedModeText(Current) : QueryCode < 0 ? "failed" : "no record";
    return std::string(What) + ", " + LibraryCode(QueryCode).Text() + ", " + Found;
}

// Why the library is not usable: each file that cannot be loaded, by its
// path and Windows' error, or that the one loaded cannot be created.
std::string LibraryFailedLine(const ADLDisplay &Display)
{
    if (Display.IsLoaded()) {
        return "the display library cannot be loaded or created";
    }
    std::string Line = "the display library cannot be loaded:";
    const char *Separator = " ";
    for (const LibraryLoadFailure &Failure : Display.LoadFailures()) {
        Line += Separator + SystemLibraryPath(Failure.FileName) + " (" + WindowsError(Failure.Error) + ")";
        Separator = ", ";
    }
    return Line;
}

// Loads and creates the library afresh and looks for the display. True when
// it is found; otherwise End says why not.
bool FindLibraryDisplay(Session &S, Ending &End)
{
    OpenedLibrary Opened = OpenLibrary(S.Io.Form);
    S.Display = std::move(Opened.Display);
    S.Log.Step(CreateStep(*S.Display));
    if (Opened.InitCode != ADL_OK) {
        End = {UnattendedStatus::LibraryFailed, LibraryFailedLine(*S.Display)};
        return false;
    }
    if (Opened.Missing != nullptr) {
        End = Lacks(S, Opened.Missing);
        return false;
    }
    std::vector<DisplayDesc> Displays;
    int QueryCode = ADL_OK;
    const LibraryCode Query(S.Display->ReadDisplays(Displays, QueryCode));
    S.Log.Step("display query, " + LibraryCode(QueryCode).Text() + ", " + std::to_string(Displays.size()) +
               " connected");
    if (!Query.IsOk()) {
        End = {UnattendedStatus::LibraryFailed, "the display query failed (" + Query.Text() + ")"};
        return false;
    }
    // Names come in the system's code page, --match as Unicode.
    const auto Found = std::find_if(Displays.begin(), Displays.end(), [&S](const DisplayDesc &Desc) {
        return SystemTextToUtf8(Desc.NameStr).find(S.Options.Match) != std::string::npos;
    });
    if (Found == Displays.end()) {
        End = {UnattendedStatus::NoDisplay,
               "no connected display's name holds '" + MatchText(S) + "' through the display library"};
        return false;
    }
    S.Target = *Found;
    S.Taken = Way::Library;
    return true;
}

// The step that says how Windows named its displays.
std::string NamesStep(const WindowsDesk &Desk)
{
    const std::string Count = std::to_string(Desk.Displays.size());
    if (Desk.ByConfig) {
        return "display configuration, " + Count + " paths";
    }
    return "display configuration, " + WindowsError(static_cast<unsigned long>(Desk.ConfigAnswer)) +
           "; EnumDisplayDevicesW, " + Count + " attached";
}

// Looks for the display among Windows' by the monitor's own name.
bool FindWindowsDisplay(Session &S, Ending &End)
{
    const WindowsDesk Desk = FindWindowsDisplays();
    if (!Desk.Problem.empty()) {
        End = {UnattendedStatus::LibraryFailed, "Windows' display calls cannot be had: " + Desk.Problem};
        S.Log.Step(End.Line);
        return false;
    }
    S.Log.Step(NamesStep(Desk));
    const auto Found = std::find_if(Desk.Displays.begin(), Desk.Displays.end(), [&S](const WindowsDisplay &Each) {
        return Each.Monitor.find(S.Options.Match) != std::string::npos;
    });
    if (Found == Desk.Displays.end()) {
        End = {UnattendedStatus::NoDisplay, "no connected display's name holds '" + MatchText(S) + "' through Windows"};
        return false;
    }
    S.WindowsTarget = *Found;
    S.Taken = Way::Windows;
    return true;
}

// The display by the run's way; with auto, Windows' way when the library
// does not load or holds no such display, and why for each when neither
// finds it.
bool FindDisplay(Session &S, Ending &End)
{
    switch (S.Options.Via) {
    case DisplayWay::Vendor: return FindLibraryDisplay(S, End);
    case DisplayWay::Windows: return FindWindowsDisplay(S, End);
    case DisplayWay::Auto: break;
    }
    Ending Library{};
    if (FindLibraryDisplay(S, Library)) {
        return true;
    }
    S.Display.reset();
    if (FindWindowsDisplay(S, End)) {
        return true;
    }
    if (Library.Status == UnattendedStatus::NoDisplay && End.Status == UnattendedStatus::NoDisplay) {
        End.Line =
            "no connected display's name holds '" + MatchText(S) + "' through the display library or through Windows";
    } else {
        End.Status = Library.Status == UnattendedStatus::NoDisplay ? Library.Status : End.Status;
        End.Line += "; " + Library.Line;
    }
    return false;
}

// One read of the current mode, by the way the display was found; Why
// says why there is none.
bool ReadCurrent(Session &S, const char *What, ADLMode &Current, std::string &Why)
{
    if (S.Taken == Way::Windows) {
        const bool Read = ReadWindowsMode(S.WindowsTarget.Device, Current);
        S.Log.Step(std::string(What) + ", " + (Read ? RotatedModeText(Current) : "none"));
        Why = "EnumDisplaySettingsExW gives none";
        return Read;
    }
    int QueryCode = ADL_OK;
    const LibraryCode Read(S.Display->ReadCurrentMode(S.Target.DispIndex, Current, QueryCode));
    S.Log.Step(CurrentModeStep(What, Read, QueryCode, Current));
    Why = LibraryCode(QueryCode).Text() + (QueryCode < 0 ? "" : ", no record");
    return Read.IsOk();
}

// The display's line: its index or device, and its names.
std::string FoundLine(const Session &S)
{
    if (S.Taken == Way::Windows) {
        const WindowsDisplay &Found = S.WindowsTarget;
        return DisplayName(S) + ": " + Utf8ToSystemText(Found.Monitor + " (adapter " + Found.Adapter + ")");
    }
    return DisplayName(S) + ": " + S.Target.NameStr;
}

// Finds the display, names it once, and reads its current mode.
bool FindCurrentMode(Session &S, ADLMode &Current, Ending &End)
{
    if (!FindDisplay(S, End)) {
        return false;
    }
    if (!S.Named) {
        S.Io.Out << FoundLine(S) << std::endl;
        S.Named = true;
    }
    if (S.Taken == Way::Windows) {
        S.Log.SetDisplay(S.WindowsTarget.Device, "windows");
    } else {
        S.Log.SetDisplay(std::to_string(S.Target.DispIndex), "library");
    }
    std::string Why;
    if (!ReadCurrent(S, "current mode", Current, Why)) {
        End = {UnattendedStatus::LibraryFailed,
               "the current mode of " + DisplayName(S) + " cannot be read (" + Why + ")"};
        return false;
    }
    return true;
}

// Reads the mode back after a change that Accepted says was accepted; Code,
// when not empty, is the answer's own word on it, shown.
Ending ReadBack(Session &S, const std::string &Code, const std::string &Accepted)
{
    ADLMode Current{};
    bool Read = false;
    for (int k = 0; k < kReadBacks; ++k) {
        if (k > 0) {
            PauseMilliseconds(kReadPauseMilliseconds);
        }
        std::string Why;
        Read = ReadCurrent(S, "read back", Current, Why);
        if (Read && IsInWantedMode(Current, S.Options)) {
            const std::string Word = Code.empty() ? "" : " (" + Code + ")";
            return {UnattendedStatus::InMode, "mode set" + Word + ": " + WantedModeText(S.Options) + ", read back"};
        }
    }
    const std::string Found = Read ? "is in " + RotatedModeText(Current) : "cannot be read";
    return {UnattendedStatus::NotInModeAfterChange, Accepted + ", but " + DisplayName(S) + " " + Found};
}

Ending ReadBack(Session &S, LibraryCode Set)
{
    return ReadBack(S, Set.IsOk() ? std::string() : Set.Text(), "the library accepted the change (" + Set.Text() + ")");
}

// "would set ... (mode K): dry run, nothing changed".
Ending DryRunEnding(const Session &S, long ModeNumber)
{
    return {UnattendedStatus::InMode,
            "would set " + WantedModeText(S.Options) + " (mode " + std::to_string(ModeNumber) +
                "): dry run, nothing changed"};
}

// The change through Windows: tested first, then made and kept in Windows'
// display settings.
Ending ChangeThroughWindows(Session &S, const ChangeTerms &Options)
{
    const std::vector<ADLMode> Modes = ReadWindowsModes(S.WindowsTarget.Device);
    S.Log.Step("possible modes, " + std::to_string(Modes.size()) + " modes");
    const auto Found = std::find_if(
        Modes.begin(), Modes.end(), [&S](const ADLMode &Mode) { return OffersWantedMode(Mode, S.Options); });
    if (Found == Modes.end()) {
        return {UnattendedStatus::ModeNotOffered, DisplayName(S) + " does not offer " + WantedModeText(S.Options)};
    }
    if (Options.DryRun) {
        return DryRunEnding(S, Found - Modes.begin());
    }
    ADLMode NewMode = *Found;
    NewMode.iOrientation = S.Options.Rotation;
    const WindowsChange Made = ChangeWindowsMode(S.WindowsTarget.Device, NewMode);
    const std::string Answer = DispChangeText(Made.Answer);
    S.Changed = Made.Tested;
    S.Log.Step(Made.Tested ? "test passed; change, " + Answer : "test, " + Answer);
    if (Made.IsRefused()) {
        return {UnattendedStatus::ChangeRefused,
                "Windows refused the change (" + Answer + (Made.Tested ? ")" : ", in its test)")};
    }
    return ReadBack(S,
                    Made.Answer == kDispChangeSuccessful ? std::string() : Answer,
                    "Windows accepted the change (" + Answer + ")");
}

// The change, once the display is known not to be in the mode (or --force).
Ending Change(Session &S, const ChangeTerms &Options)
{
    if (S.Taken == Way::Windows) {
        return ChangeThroughWindows(S, Options);
    }
    Ending End{};
    if (!HasEntryPoint(S, ADLEntryPoint::ADL_Display_PossibleMode_Get, End)) {
        return End;
    }
    LibraryList<ADLMode> Modes;
    const LibraryCode Possible(S.Display->QueryPossibleModes(S.Target.DispIndex, Modes));
    S.Log.Step("possible modes, " + Possible.Text() + ", " + std::to_string(Modes.Size()) + " modes");
    if (Possible.IsError()) {
        return {UnattendedStatus::LibraryFailed,
                "the modes of " + DisplayName(S) + " cannot be read (" + Possible.Text() + ")"};
    }
    const ADLMode *const Found = std::find_if(
        Modes.begin(), Modes.end(), [&S](const ADLMode &Mode) { return OffersWantedMode(Mode, S.Options); });
    if (Found == Modes.end()) {
        return {UnattendedStatus::ModeNotOffered, DisplayName(S) + " does not offer " + WantedModeText(S.Options)};
    }
    if (Options.DryRun) {
        return DryRunEnding(S, Found - Modes.begin());
    }
    if (!HasEntryPoint(S, ADLEntryPoint::ADL_Display_Modes_Set, End)) {
        return End;
    }
    ADLMode NewMode = *Found;
    NewMode.iOrientation = S.Options.Rotation;
    const LibraryCode Set(S.Display->SetDisplayMode(S.Target.DispIndex, NewMode));
    S.Changed = true;
    S.Log.Step("change, " + Set.Text());
    if (Set.IsError()) {
        return {UnattendedStatus::ChangeRefused, "the library refused the change (" + Set.Text() + ")"};
    }
    return ReadBack(S, Set);
}

Ending TryCheck(Session &S)
{
    ADLMode Current{};
    Ending End{};
    if (!FindCurrentMode(S, Current, End)) {
        return End;
    }
    if (IsInWantedMode(Current, S.Options)) {
        return {UnattendedStatus::InMode, "in mode " + WantedModeText(S.Options)};
    }
    return {UnattendedStatus::NotInMode,
            "not in mode " + WantedModeText(S.Options) + "; " + DisplayName(S) + " is in " + RotatedModeText(Current)};
}

Ending TryApply(Session &S, const ChangeTerms &Options)
{
    ADLMode Current{};
    Ending End{};
    if (!FindCurrentMode(S, Current, End)) {
        return End;
    }
    if (IsInWantedMode(Current, S.Options) && !Options.Force) {
        return {UnattendedStatus::InMode, "already in mode " + WantedModeText(S.Options) + ": nothing changed"};
    }
    return Change(S, Options);
}

// What a later try may see otherwise: a library, a display or its modes not
// ready yet. A refused change, or one that did not show, is not made again.
bool IsWorthAnotherTry(UnattendedStatus Status)
{
    return Status == UnattendedStatus::NoDisplay || Status == UnattendedStatus::ModeNotOffered ||
           Status == UnattendedStatus::LibraryFailed;
}

// How a run waits between tries: the watcher's Pause, which may end it at
// once (false), or a plain pause when it has none.
bool Paused(const std::function<bool(unsigned long)> &Pause, unsigned long Milliseconds)
{
    if (!Pause) {
        PauseMilliseconds(static_cast<unsigned int>(Milliseconds));
        return true;
    }
    return Pause(Milliseconds);
}

// The lock within Wait: the watcher looks at it between its own pauses, so
// that an end asked for ends the wait at once; Ended then.
LockState TakeWithin(ChangeLock &Lock, unsigned long Wait, const std::function<bool(unsigned long)> &Pause, bool &Ended)
{
    if (!Pause) {
        return Lock.Take(Wait);
    }
    const unsigned long long Until = MonotonicMilliseconds() + Wait;
    for (;;) {
        const LockState State = Lock.Take(0);
        const unsigned long long Now = MonotonicMilliseconds();
        if (State != LockState::Busy || Now >= Until) {
            return State;
        }
        if (!Pause(static_cast<unsigned long>(std::min<unsigned long long>(kLockLookMilliseconds, Until - Now)))) {
            Ended = true;
            return State;
        }
    }
}

// Takes the change lock for one try, waiting for it within the run's wait
// but at least kLeastLockWait; false, with End, when it cannot be had.
bool TakeLock(Session &S, ChangeLock &Lock, unsigned long long Deadline, Ending &End,
              const std::function<bool(unsigned long)> &Pause)
{
    const unsigned long long Now = MonotonicMilliseconds();
    const unsigned long Wait =
        Deadline > Now + kLeastLockWait ? static_cast<unsigned long>(Deadline - Now) : kLeastLockWait;
    bool Ended = false;
    const LockState State = TakeWithin(Lock, Wait, Pause, Ended);
    if (Ended) {
        End = {UnattendedStatus::LockUnavailable,
               std::string("ended while waiting for the change lock ") + kChangeLockName};
        return false;
    }
    switch (State) {
    case LockState::Taken: return true;
    case LockState::TakenOver: S.Log.Step("change lock taken over from a run that ended holding it"); return true;
    case LockState::Busy:
        End = {UnattendedStatus::LockUnavailable,
               (Lock.UsersOwn() ? "the console user's own process holds the change lock " +
                                      std::string(kChangeLockName) + " (its owner " + Lock.Owner() + "; waited "
                                : "another run holds the change lock " + std::string(kChangeLockName) + " (waited ") +
                   std::to_string(Wait / 1000) + " s)"};
        break;
    case LockState::Squatted:
        End = {UnattendedStatus::LockUnavailable,
               std::string("the change lock ") + kChangeLockName + " is squatted: " +
                   (Lock.Owner().empty()
                        ? std::string("the name is held by an object of another kind")
                        : "owned by " + SidShown(Lock.Owner()) + ", not SYSTEM, the administrators or you")};
        break;
    case LockState::Refused:
        End = {UnattendedStatus::LockUnavailable,
               std::string("the change lock ") + kChangeLockName + " cannot be opened (" + WindowsError(Lock.Error()) +
                   ")"};
        break;
    }
    return false;
}

// Tries until a try ends for good or the wait is over, about once a second,
// each try with a fresh load of the library; the last try's ending is the
// run's. A try that may change the display holds the change lock from
// before the library is loaded until after it is unloaded, so that the next
// run sees the change.
Ending TryUntilDone(Session &S, bool Changes, const std::function<Ending(Session &)> &Try, int &Tries,
                    const std::function<bool(unsigned long)> &Pause = {})
{
    const unsigned long long Deadline = MonotonicMilliseconds() + 1000ULL * static_cast<unsigned>(S.Io.WaitSeconds);
    if (S.Io.WaitSeconds > 0) {
        S.Log.Note("waiting up to " + std::to_string(S.Io.WaitSeconds) + " s");
    }
    for (Tries = 1;; ++Tries) {
        Ending End{};
        {
            ChangeLock Lock;
            S.Taken = Way::None;
            if (!Changes || TakeLock(S, Lock, Deadline, End, Pause)) {
                End = Try(S);
            }
            S.Display.reset();
        }
        End.Line += WayText(S.Taken);
        S.Log.EndTry(End);
        if (!IsWorthAnotherTry(End.Status) || MonotonicMilliseconds() >= Deadline ||
            !Paused(Pause, kTryPauseMilliseconds)) {
            return End;
        }
    }
}

int RunTries(Session &S, bool Changes, const std::function<Ending(Session &)> &Try)
{
    int Tries = 0;
    const Ending End = TryUntilDone(S, Changes, Try, Tries);
    const std::string Line = Sourced(End.Line, S.Options);
    S.Io.Out << Line << std::endl;
    const int ExitStatus = static_cast<int>(End.Status);
    const std::string After = Tries > 1 ? " after " + std::to_string(Tries) + " tries" : "";
    S.Log.Note("status " + std::to_string(ExitStatus) + After + ", " + Line);
    ReportOutcome(S.Io.Form.LogName, S.Options, {ExitStatus, Line, S.Changed}, Changes);
    return ExitStatus;
}

}  // namespace

int RunCheckOnly(const UnattendedOptions &Options, const ModesRun &Io)
{
    Session S(Options, Io);
    return RunTries(S, false, TryCheck);
}

int RunChange(const UnattendedOptions &Options, const ChangeTerms &Change, const ModesRun &Io)
{
    Session S(Options, Io);
    return RunTries(S, !Change.DryRun, [&Change](Session &Tried) { return TryApply(Tried, Change); });
}

bool OutcomeEvent(const PassOutcome &Outcome, bool Changes, EventId &Id)
{
    switch (static_cast<UnattendedStatus>(Outcome.Status)) {
    case UnattendedStatus::InMode: Id = EventId::ModeSet; return Outcome.Changed;
    case UnattendedStatus::NoDisplay: Id = EventId::NoPanel; return true;
    case UnattendedStatus::ModeNotOffered:
    case UnattendedStatus::ChangeRefused:
    case UnattendedStatus::NotInModeAfterChange:
    case UnattendedStatus::LibraryFailed:
    case UnattendedStatus::LockUnavailable: Id = EventId::ChangeFailed; return Changes;
    default: return false;
    }
}

void ReportOutcome(const char *Way, const UnattendedOptions &Options, const PassOutcome &Outcome, bool Changes)
{
    EventId Id = EventId::ModeSet;
    if (OutcomeEvent(Outcome, Changes, Id)) {
        // The line as the console shows it, in the system's code page.
        ReportRunEvent(Id,
                       "status " + std::to_string(Outcome.Status) + ", " + SystemTextToUtf8(Outcome.Line),
                       Way,
                       WantedModeText(Options));
    }
}

PlacementTerms PlacementOf(const UnattendedOptions &Options, const char *LogName)
{
    PlacementTerms Terms;
    Terms.WaitSeconds = Options.WaitSeconds;
    Terms.LogFile = Options.LogFile;
    // The heading of the log lines of a run before it has found a display.
    Terms.LogHeading = std::string(LogName) + " display=none mode=" + WantedModeHeading(Options) + ": ";
    return Terms;
}

PolicyVerdict TakePolicy(UnattendedOptions &Options)
{
    return ApplyPolicy(ReadMachinePolicy(), Options);
}

std::string WantedModeHeading(const UnattendedOptions &Options)
{
    return WantedModeText(Options) + " (" + WantedSourceText(Options) + ")";
}

PassOutcome ApplyPass(const UnattendedOptions &Options, const ModesRun &Io, const PassTerms &Terms)
{
    std::ostringstream Unshown;
    const ModesRun Quiet{Io.Form, Io.Arguments, Unshown, Io.Err, std::string(), Io.Program, Options.WaitSeconds};
    Session S(Options, Quiet);
    int Tries = 0;
    const std::function<Ending(Session &)> Try = [&Terms](Session &Tried) {
        return Terms.MayChange ? TryApply(Tried, ChangeTerms()) : TryCheck(Tried);
    };
    const Ending End = TryUntilDone(S, Terms.MayChange, Try, Tries, Terms.Pause);
    return {static_cast<int>(End.Status), Sourced(End.Line, Options), S.Changed};
}

void DeclareTargetOptions(CLI::App &App, UnattendedOptions &Options)
{
    AddOption(App, "--match", Options.Match, "TEXT", kMatchHelp)
        ->check(NotEmptyCheck("--match TEXT is empty"))
        ->each(FromCommandLine(Options.MatchFrom));
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ", kModeHelp)
        ->check(ModeCheck())
        ->each(FromCommandLine(Options.ModeFrom));
    AddOption(App, "--rotation", Options.Rotation, "DEG", kRotationHelp)
        ->transform(RotationCheck("--rotation"))
        ->each(FromCommandLine(Options.RotationFrom));
    AddSecondsOption(App,
                     "--wait",
                     Options.WaitSeconds,
                     "keep trying to reach the library and the display for SECONDS",
                     kMaxWaitSeconds,
                     Options.WaitFrom);
    DeclareWayOption(App, Options.Via);
}
