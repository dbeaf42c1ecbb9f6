#include "kx7modes/tool.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "vendor/adl.h"
#include "platform/clock.h"
#include "vendor/library_code.h"
#include "platform/library_info.h"
#include "rules/console_run.h"
#include "kx7modes/unattended.h"
#include "rules/object_security.h"
#include "vendor/output_lines.h"
#include "kx7modes/policy.h"
#include "rules/run_log.h"
#include "platform/session.h"
#include "platform/text_encoding.h"
#include "rules/windows_way.h"

namespace {

constexpr unsigned int kTryPauseMilliseconds = 1000;  // between tries to place a run

int Status(ListStatus Value)
{
    return static_cast<int>(Value);
}

int UsageError(std::ostream &Err, const BadCommandLine &Bad)
{
    Err << "kx7modes: " << Bad.Problem << Bad.Hint << std::endl;
    return Status(ListStatus::BadCommandLine);
}

int LibraryError(std::ostream &Out, const char *Line)
{
    Out << Line << std::endl;
    return Status(ListStatus::LibraryFailed);
}

// A list that standard output did not take is no list: a fleet tool must
// not read success and an empty or cut document.
int ListWritten(std::ostream &Out, std::ostream &Err)
{
    if (Out.flush()) {
        return Status(ListStatus::Done);
    }
    Err << "kx7modes: cannot write the list to standard output" << std::endl;
    return Status(ListStatus::LibraryFailed);
}

void WriteDisplayModes(const ADLDisplay &Display, const DisplayDesc &Desc, std::ostream &Out)
{
    WriteDisplayLine(Out, Desc);
    ModeListing Listing;
    const LibraryCode Result(Display.ReadModeListing(Desc.DispIndex, Listing));
    if (!Result.IsOk()) {
        Out << "  modes unavailable (" << Result.Text() << ")" << std::endl;
        return;
    }
    for (int k = 0; k < Listing.Modes.Size(); ++k) {
        Out << "  " << k << ": " << ModeListText(Listing.Modes[k]);
        if (k == Listing.CurrentIndex) {
            Out << "(current, rotation " << RotationIndex(Listing.CurrentOrientation) * 90 << ")";
        }
        Out << std::endl;
    }
}

int ListModesText(const ADLDisplay &Display, const std::vector<DisplayDesc> &Displays, std::ostream &Out,
                  std::ostream &Err)
{
    for (const DisplayDesc &Desc : Displays) {
        WriteDisplayModes(Display, Desc, Out);
    }
    return ListWritten(Out, Err);
}

nlohmann::ordered_json ModesJson(const ADLMode *Modes, int Count, int CurrentIndex, int CurrentOrientation)
{
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (int k = 0; k < Count; ++k) {
        const ADLMode &Mode = Modes[k];
        nlohmann::ordered_json Entry = {{"number", k},
                                        {"width", Mode.iXRes},
                                        {"height", Mode.iYRes},
                                        {"bpp", Mode.iColourDepth},
                                        {"refresh_hz", static_cast<double>(Mode.fRefreshRate)},
                                        {"current", k == CurrentIndex}};
        if (k == CurrentIndex) {
            Entry["rotation"] = RotationIndex(CurrentOrientation) * 90;  // in degrees, as the list shows it
        }
        List.push_back(Entry);
    }
    return List;
}

nlohmann::ordered_json ModesJson(const ModeListing &Listing)
{
    return ModesJson(Listing.Modes.begin(), Listing.Modes.Size(), Listing.CurrentIndex, Listing.CurrentOrientation);
}

nlohmann::ordered_json DisplayJson(const ADLDisplay &Display, const DisplayDesc &Desc)
{
    ModeListing Listing;
    const LibraryCode Result(Display.ReadModeListing(Desc.DispIndex, Listing));
    nlohmann::ordered_json Entry = {
        {"index", Desc.DispIndex}, {"name", SystemTextToUtf8(Desc.NameStr)}, {"way", "library"}};
    Entry["modes"] = Result.IsOk() ? ModesJson(Listing) : nlohmann::ordered_json::array();
    Entry["error"] = Result.IsOk() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Result.Value());
    return Entry;
}

// Which program, Windows, session and driver library the list comes from,
// so that a fleet's inventory says what each machine runs.
// Library: the library loaded, or null for a list through Windows.
nlohmann::ordered_json Inventory(HINSTANCE Library)
{
    const WindowsVersion Windows = CurrentWindowsVersion();
    const SessionInfo Where = CurrentSession();
    nlohmann::ordered_json Document = {
        {"program", {{"name", "kx7modes"}, {"version", KX7_VERSION}}},
        {"windows", {{"major", Windows.Major}, {"minor", Windows.Minor}, {"build", Windows.Build}}},
        {"session", {{"process", Where.ProcessSession}, {"console", Where.ConsoleSession}}},
        {"library", nullptr}};
    if (Library != nullptr) {
        const std::string Version = LibraryFileVersion(Library);
        Document["library"] = {
            {"path", LibraryFilePath(Library)},
            {"version", Version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Version)}};
    }
    return Document;
}

int WriteJson(nlohmann::ordered_json Document, nlohmann::ordered_json List, std::ostream &Out, std::ostream &Err)
{
    Document["displays"] = std::move(List);
    Out << Document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    return ListWritten(Out, Err);
}

// The list as one JSON document; standard output holds it or nothing.
int ListModesJson(const ADLDisplay &Display, const std::vector<DisplayDesc> &Displays, std::ostream &Out,
                  std::ostream &Err)
{
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    std::transform(Displays.begin(), Displays.end(), std::back_inserter(List), [&Display](const DisplayDesc &Desc) {
        return DisplayJson(Display, Desc);
    });
    return WriteJson(Inventory(Display.LoadedLibrary()), List, Out, Err);
}

// A display through Windows: its modes, and which of them is current.
struct WindowsListing {
    std::vector<ADLMode> Modes;
    int CurrentIndex = -1;
    int CurrentOrientation = 0;
};

WindowsListing ReadWindowsListing(const WindowsDisplay &Display)
{
    WindowsListing Listing;
    Listing.Modes = ReadWindowsModes(Display.Device);
    ADLMode Current{};
    if (ReadWindowsMode(Display.Device, Current)) {
        Listing.CurrentIndex = CurrentModeIndex(Listing.Modes.data(), static_cast<int>(Listing.Modes.size()), Current);
        Listing.CurrentOrientation = Current.iOrientation;
    }
    return Listing;
}

int ListWindowsText(const WindowsDesk &Desk, std::ostream &Out, std::ostream &Err)
{
    for (const WindowsDisplay &Display : Desk.Displays) {
        Out << "display " << Display.Device << ": "
            << Utf8ToSystemText(Display.Monitor + " (adapter " + Display.Adapter + "), through Windows") << std::endl;
        const WindowsListing Listing = ReadWindowsListing(Display);
        for (std::size_t k = 0; k < Listing.Modes.size(); ++k) {
            Out << "  " << k << ": " << ModeListText(Listing.Modes[k]);
            if (static_cast<int>(k) == Listing.CurrentIndex) {
                Out << "(current, rotation " << Listing.CurrentOrientation << ")";
            }
            Out << std::endl;
        }
    }
    return ListWritten(Out, Err);
}

int ListWindowsJson(const WindowsDesk &Desk, std::ostream &Out, std::ostream &Err)
{
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < Desk.Displays.size(); ++k) {
        const WindowsDisplay &Display = Desk.Displays[k];
        const WindowsListing Listing = ReadWindowsListing(Display);
        List.push_back({{"index", k},
                        {"name", Display.Monitor},
                        {"way", "windows"},
                        {"device", Display.Device},
                        {"adapter", Display.Adapter},
                        {"modes",
                         ModesJson(Listing.Modes.data(),
                                   static_cast<int>(Listing.Modes.size()),
                                   Listing.CurrentIndex,
                                   Listing.CurrentOrientation)},
                        {"error", nullptr}});
    }
    return WriteJson(Inventory(nullptr), List, Out, Err);
}

bool Contains(const std::vector<DisplayDesc> &Displays, int DisplayIndex)
{
    return std::any_of(Displays.begin(), Displays.end(), [DisplayIndex](const DisplayDesc &Desc) {
        return Desc.DispIndex == DisplayIndex;
    });
}

int SetModeByIndex(ADLDisplay &Display, const SetOptions &Options, const ModesRun &Io)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Io.Out, kInitErrorLine);
    }
    if (!Contains(Displays, Options.DisplayIndex)) {
        return UsageError(Io.Err, {"DISPLAY " + std::to_string(Options.DisplayIndex) + " is not a connected display"});
    }
    std::vector<std::string> Modes;
    int ActiveModeIdx = -1;
    int ActiveRotationIdx = 0;
    if (Display.GetModes(Options.DisplayIndex, Modes, &ActiveModeIdx, &ActiveRotationIdx) != ADL_OK) {
        return LibraryError(Io.Out, kSetModeErrorLine);
    }
    if (Options.ModeIndex < 0 || static_cast<std::size_t>(Options.ModeIndex) >= Modes.size()) {
        return UsageError(Io.Err,
                          {"MODE " + std::to_string(Options.ModeIndex) + " is not a mode of display " +
                           std::to_string(Options.DisplayIndex) + ", which has " + std::to_string(Modes.size())});
    }
    if (Display.SetMode(Options.DisplayIndex, Options.ModeIndex, Options.Rotation) != ADL_OK) {
        return LibraryError(Io.Out, kSetModeErrorLine);
    }
    Io.Out << kModeSetLine << std::endl;
    return Status(ListStatus::Done);
}

// The library for a list form's run; false, with the list forms' line,
// when it cannot be loaded, created or lacks the row's entry points.
bool OpenForList(const ModesRun &Io, std::ostream &Lines, OpenedLibrary &Opened)
{
    Opened = OpenLibrary(Io.Form);
    if (!Opened.IsUsable()) {
        LibraryError(Lines, kInitErrorLine);
        return false;
    }
    return true;
}

}  // namespace

int RunList(const ListOptions &Options, const ModesRun &Io)
{
    std::ostream &Lines = Options.Json ? Io.Err : Io.Out;
    if (Options.Via != DisplayWay::Windows) {
        // auto lists through the library when it loads and holds a display.
        OpenedLibrary Opened = OpenLibrary(Io.Form);
        std::vector<DisplayDesc> Displays;
        const bool Listed = Opened.IsUsable() && Opened.Display->GetDisplays(Displays) == ADL_OK;
        if (Listed && (Options.Via == DisplayWay::Vendor || !Displays.empty())) {
            const ADLDisplay &Display = *Opened.Display;
            return Options.Json ? ListModesJson(Display, Displays, Io.Out, Io.Err)
                                : ListModesText(Display, Displays, Io.Out, Io.Err);
        }
        if (Options.Via == DisplayWay::Vendor) {
            return LibraryError(Lines, kInitErrorLine);
        }
    }
    const WindowsDesk Desk = FindWindowsDisplays();
    if (!Desk.Problem.empty()) {
        if (Options.Via == DisplayWay::Auto) {
            Lines << kInitErrorLine << std::endl;  // why not through the library
        }
        Lines << "kx7modes: Windows' display calls cannot be had: " << Desk.Problem << std::endl;
        return Status(ListStatus::LibraryFailed);
    }
    return Options.Json ? ListWindowsJson(Desk, Io.Out, Io.Err) : ListWindowsText(Desk, Io.Out, Io.Err);
}

int RunSetByIndex(const SetOptions &Options, const ModesRun &Io)
{
    OpenedLibrary Opened;
    if (!OpenForList(Io, Io.Out, Opened)) {
        return Status(ListStatus::LibraryFailed);
    }
    return SetModeByIndex(*Opened.Display, Options, Io);
}

int RunVersion(const NoOptions & /*Options*/, const ModesRun &Io)
{
    Io.Out << Io.Program << " " << KX7_VERSION << std::endl;
    return Status(ListStatus::Done);
}

int RunHelp(const HelpOptions &Options, const ModesRun &Io)
{
    Io.Out << (Options.Verb != nullptr ? VerbHelpText(*Options.Verb) : ModesHelpText()) << std::flush;
    return Status(ListStatus::Done);
}

namespace {

// A run of SYSTEM or an administrator that asks the library from a folder
// that others may change has run what they put there already: refusing
// now would undo nothing, so it goes on and says so; it starts nothing
// more from there (no run in the console session), and the task refuses
// such a folder.
std::string UntrustedFolderWarning(const ModesForm &Form, const SessionInfo &Where, std::ostream &Err)
{
    if (Form.Console == ConsoleUse::Anywhere) {
        return std::string();
    }
    if (!Where.System && !Where.Administrator) {
        return std::string();
    }
    std::string Line = UntrustedProgramLine();
    if (!Line.empty()) {
        Err << "kx7modes: warning: " << Utf8ToSystemText(Line) << std::endl;
    }
    return Line;
}

// Whole seconds from now to Deadline, rounded up.
int SecondsLeft(unsigned long long Deadline)
{
    const unsigned long long Now = MonotonicMilliseconds();
    return Deadline > Now ? static_cast<int>((Deadline - Now + 999) / 1000) : 0;
}

// The log of placing a run that cannot run here, opened once it is known
// not to run here (the run at the console keeps its own); a step only when
// it differs from the one before.
class PlacementLog {
public:
    PlacementLog(const PlacementTerms &Terms, const ModesRun &Io) : Terms(Terms), Io(Io) {}

    void Open()
    {
        if (File) {
            return;
        }
        File.emplace(Terms.LogFile, Terms.LogHeading, Io.Err);
        if (!Io.Untrusted.empty()) {
            File->Write(File->LineOf("warning: " + Io.Untrusted));
        }
        if (Terms.WaitSeconds != nullptr && *Terms.WaitSeconds > 0) {
            File->Write(File->LineOf("waiting up to " + std::to_string(*Terms.WaitSeconds) + " s"));
        }
    }

    void Step(const std::string &Line)
    {
        if (Line != Last) {
            Write(Line);
        }
        Last = Line;
    }

    void End(int ExitStatus, int Tries, const std::string &Line)
    {
        const std::string After = Tries > 1 ? " after " + std::to_string(Tries) + " tries" : "";
        Write("status " + std::to_string(ExitStatus) + After + ", " + Line);
    }

private:
    void Write(const std::string &Line)
    {
        Open();
        File->Write(File->LineOf(Line));
    }

    const PlacementTerms &Terms;
    const ModesRun &Io;
    std::optional<RunLogFile> File;
    std::string Last;
};

// A run that asks the library only in the console session: here, when this
// is it; from another session as SYSTEM, the same command line again at
// the console, for the rest of the wait, whose output and status are passed
// on; otherwise, once the wait is over, the line that says why not and the
// form's status for it. Each try is about a second after the one before.
int RelaunchedRun(const ModesForm &Form, const SessionInfo &First, ModesOptions &Options, const ModesRun &Io)
{
    const PlacementTerms Terms = PlacementTermsOf(Form, Options);
    const bool Waits = Terms.WaitSeconds != nullptr;
    const unsigned long long Deadline =
        MonotonicMilliseconds() + 1000ULL * static_cast<unsigned>(Waits ? *Terms.WaitSeconds : 0);
    PlacementLog Log(Terms, Io);
    SessionInfo Where = First;
    for (int Tries = 1;; ++Tries) {
        if (Tries > 1) {
            Where = CurrentSession();  // the console may have changed hands in the pause
        }
        const Placement Place = PlaceRun(Where);
        if (Place.What == Placement::AtConsole) {
            if (Waits && Tries > 1) {
                *Terms.WaitSeconds = SecondsLeft(Deadline);
            }
            return Form.Run(Options, Io);
        }
        Log.Open();
        if (Place.What == Placement::ConsoleRunNeeded && !Io.Untrusted.empty()) {
            // A program others may replace would speak for this run: its
            // lines and status would be SYSTEM's word. Waiting mends nothing.
            const std::string Refused = UntrustedConsoleRunProblem(Where, Io.Untrusted);
            (Terms.LinesOnErr ? Io.Err : Io.Out) << Utf8ToSystemText(Refused) << std::endl;
            Log.End(Form.NotAtConsoleStatus, Tries, Refused);
            return Form.NotAtConsoleStatus;
        }
        std::string Problem = Place.Problem;
        if (Place.What == Placement::ConsoleRunNeeded) {
            const int Left = Waits ? SecondsLeft(Deadline) : -1;
            const unsigned long Bound =
                static_cast<unsigned long>(Waits ? Left : 0) * 1000UL + kConsoleRunMarginMilliseconds;
            const ConsoleRunOutcome Run =
                ReadConsoleRun(Where, RunInConsoleSession(ConsoleArguments(Io.Arguments, Left), Bound), Bound / 1000);
            if (Run.Problem.empty()) {
                Log.Step("run in the console session " + std::to_string(Where.ConsoleSession) +
                         " as its user, status " + std::to_string(Run.Status));
                Log.End(Run.Status, Tries, LastLine(Run.Output));
                Io.Out << Run.Output << std::flush;
                return Run.Status;
            }
            Problem = Run.Problem;
        }
        Log.Step(Problem);
        if (MonotonicMilliseconds() >= Deadline) {
            (Terms.LinesOnErr ? Io.Err : Io.Out) << Problem << std::endl;
            Log.End(Form.NotAtConsoleStatus, Tries, Problem);
            return Form.NotAtConsoleStatus;
        }
        PauseMilliseconds(kTryPauseMilliseconds);
    }
}

// A resident run belongs to the user's session, where the task starts it:
// SYSTEM elsewhere does not start one there.
int ResidentRun(const ModesForm &Form, const SessionInfo &Where, const ModesOptions &Options, const ModesRun &Io)
{
    // watch --stop and --status reach the watchers from anywhere.
    const auto *const Watch = std::get_if<WatchOptions>(&Options);
    const bool Reaches = Watch != nullptr && (Watch->Stop || Watch->Status);
    if (Where.System && !Reaches && PlaceRun(Where).What != Placement::AtConsole) {
        Io.Out << "kx7modes: " << Form.Name << " runs in the console user's session, started by the task: session "
               << Where.ProcessSession << " is not the console's (" << Where.ConsoleSession << ")" << std::endl;
        return Form.NotAtConsoleStatus;
    }
    return Form.Run(Options, Io);
}

// The machine's policy for the forms that want a mode (watch --stop wants
// none), with a line for each key or value it cannot read; false, with
// the line that says which value is not valid, when one is not.
bool TakePolicy(ModesOptions &Options, std::ostream &Err)
{
    PolicyVerdict Verdict;
    if (auto *Watch = std::get_if<WatchOptions>(&Options); Watch != nullptr && !Watch->Stop) {
        Verdict = ApplyPolicy(ReadMachinePolicy(), *Watch);
    } else if (auto *Apply = std::get_if<ApplyOptions>(&Options)) {
        Verdict = ApplyPolicy(ReadMachinePolicy(), *Apply);
    } else if (auto *Check = std::get_if<CheckOptions>(&Options)) {
        Verdict = ApplyPolicy(ReadMachinePolicy(), *Check);
    }
    for (const std::string &Warning : Verdict.Warnings) {
        Err << "kx7modes: warning: " << Utf8ToSystemText(Warning) << std::endl;
    }
    if (!Verdict.Problem.empty()) {
        Err << "kx7modes: " << Utf8ToSystemText(Verdict.Problem) << std::endl;
        return false;
    }
    return true;
}

int PlacedRun(const ModesForm &Form, const SessionInfo &Where, ModesOptions &Options, const ModesRun &Io)
{
    switch (Form.Console) {
    case ConsoleUse::Relaunch: return RelaunchedRun(Form, Where, Options, Io);
    case ConsoleUse::Resident: return ResidentRun(Form, Where, Options, Io);
    case ConsoleUse::Anywhere: break;
    }
    return Form.Run(Options, Io);
}

}  // namespace

int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err, const char *Program)
{
    ModesRequest Request = ParseModesArguments(Arguments);
    if (Request.Form == nullptr) {
        return UsageError(Err, std::get<BadCommandLine>(Request.Options));
    }
    const ModesForm &Form = *Request.Form;
    if (!TakePolicy(Request.Options, Err)) {
        return static_cast<int>(UnattendedStatus::BadCommandLine);
    }
    // Where the run is, asked once for the folder check and the placement's
    // first try: each question costs the start-up a few system calls.
    const SessionInfo Where = Form.Console == ConsoleUse::Anywhere ? SessionInfo() : CurrentSession();
    const std::string Untrusted = UntrustedFolderWarning(Form, Where, Err);
    const int Status = PlacedRun(Form, Where, Request.Options, ModesRun{Form, Arguments, Out, Err, Untrusted, Program});
    // A console run's last line is its status, for the run that started it.
    if (Form.Console != ConsoleUse::Anywhere && std::getenv(kConsoleRunVariable) != nullptr) {
        Out << ConsoleRunStatusLine(Status) << std::endl;
    }
    return Status;
}
