#include "modes_tool.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "adl.h"
#include "library_code.h"
#include "library_info.h"
#include "modes_session.h"
#include "object_security.h"
#include "session.h"
#include "output_lines.h"
#include "text_encoding.h"

namespace {

constexpr const char kIndexFormUsage[] = "usage: kx7modes [DISPLAY MODE ROTATION] | --help";

int Status(ListStatus Value)
{
    return static_cast<int>(Value);
}

int UsageError(std::ostream &Err, const BadCommandLine &Bad)
{
    Err << "kx7modes: " << Bad.Problem << " (" << (Bad.VerbForm ? "see kx7modes --help" : kIndexFormUsage) << ")"
        << std::endl;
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

int ListModesText(ADLDisplay &Display, std::ostream &Out, std::ostream &Err)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Out, kInitErrorLine);
    }
    for (const DisplayDesc &Desc : Displays) {
        WriteDisplayModes(Display, Desc, Out);
    }
    return ListWritten(Out, Err);
}

nlohmann::ordered_json ModesJson(const ModeListing &Listing)
{
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (int k = 0; k < Listing.Modes.Size(); ++k) {
        const ADLMode &Mode = Listing.Modes[k];
        nlohmann::ordered_json Entry = {{"number", k},
                                        {"width", Mode.iXRes},
                                        {"height", Mode.iYRes},
                                        {"bpp", Mode.iColourDepth},
                                        {"refresh_hz", static_cast<double>(Mode.fRefreshRate)},
                                        {"current", k == Listing.CurrentIndex}};
        if (k == Listing.CurrentIndex) {
            Entry["rotation"] = RotationIndex(Listing.CurrentOrientation) * 90;  // in degrees, as the list shows it
        }
        List.push_back(Entry);
    }
    return List;
}

nlohmann::ordered_json DisplayJson(const ADLDisplay &Display, const DisplayDesc &Desc)
{
    ModeListing Listing;
    const LibraryCode Result(Display.ReadModeListing(Desc.DispIndex, Listing));
    nlohmann::ordered_json Entry = {{"index", Desc.DispIndex}, {"name", SystemTextToUtf8(Desc.NameStr)}};
    Entry["modes"] = Result.IsOk() ? ModesJson(Listing) : nlohmann::ordered_json::array();
    Entry["error"] = Result.IsOk() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Result.Value());
    return Entry;
}

// Which program, Windows, session and driver library the list comes from,
// so that a fleet's inventory says what each machine runs.
nlohmann::ordered_json Inventory(const ADLDisplay &Display)
{
    const WindowsVersion Windows = CurrentWindowsVersion();
    const SessionInfo Where = CurrentSession();
    const std::string Version = LibraryFileVersion(Display.LoadedLibrary());
    return {{"program", {{"name", "kx7modes"}, {"version", KX7_VERSION}}},
            {"windows", {{"major", Windows.Major}, {"minor", Windows.Minor}, {"build", Windows.Build}}},
            {"session", {{"process", Where.ProcessSession}, {"console", Where.ConsoleSession}}},
            {"library",
             {{"path", LibraryFilePath(Display.LoadedLibrary())},
              {"version", Version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Version)}}}};
}

// The list as one JSON document; standard output holds it or nothing.
int ListModesJson(ADLDisplay &Display, std::ostream &Out, std::ostream &Err)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Err, kInitErrorLine);
    }
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    std::transform(Displays.begin(), Displays.end(), std::back_inserter(List),
                   [&Display](const DisplayDesc &Desc) { return DisplayJson(Display, Desc); });
    nlohmann::ordered_json Document = Inventory(Display);
    Document["displays"] = List;
    Out << Document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    return ListWritten(Out, Err);
}

bool Contains(const std::vector<DisplayDesc> &Displays, int DisplayIndex)
{
    return std::any_of(Displays.begin(), Displays.end(),
                       [DisplayIndex](const DisplayDesc &Desc) { return Desc.DispIndex == DisplayIndex; });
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
        return UsageError(Io.Err, {"MODE " + std::to_string(Options.ModeIndex) + " is not a mode of display " +
                                   std::to_string(Options.DisplayIndex) + ", which has " +
                                   std::to_string(Modes.size())});
    }
    if (Display.SetMode(Options.DisplayIndex, Options.ModeIndex, Options.Rotation) != ADL_OK) {
        return LibraryError(Io.Out, kSetModeErrorLine);
    }
    Io.Out << kModeSetLine << std::endl;
    return Status(ListStatus::Done);
}

// Runs Body where the library may be asked: here, at the console; from
// another session, the same command line again at the console, whose
// output and status are passed on; or not at all, with the line that says
// why (on Lines) and -1.
int AtConsole(const ModesRun &Io, std::ostream &Lines, const std::function<int()> &Body)
{
    const SessionInfo Where = CurrentSession();
    const Placement Place = Io.Form.AtConsoleOnly ? PlaceRun(Where) : Placement{};
    if (Place.What == Placement::AtConsole) {
        return Body();
    }
    if (Place.What == Placement::NotAtConsole) {
        return LibraryError(Lines, Place.Problem.c_str());
    }
    const ConsoleRunOutcome Run = ReadConsoleRun(
        Where, RunInConsoleSession(ConsoleArguments(Io.Arguments, -1), kConsoleRunMarginMilliseconds),
        kConsoleRunMarginMilliseconds / 1000);
    if (!Run.Problem.empty()) {
        return LibraryError(Lines, Run.Problem.c_str());
    }
    Io.Out << Run.Output << std::flush;
    return Run.Status;
}

}  // namespace

int RunList(const ListOptions &Options, const ModesRun &Io)
{
    return AtConsole(Io, Options.Json ? Io.Err : Io.Out, [&Options, &Io] {
        ADLDisplay Display;
        if (Display.InitADL() != ADL_OK) {
            return LibraryError(Options.Json ? Io.Err : Io.Out, kInitErrorLine);
        }
        return Options.Json ? ListModesJson(Display, Io.Out, Io.Err) : ListModesText(Display, Io.Out, Io.Err);
    });
}

int RunSetByIndex(const SetOptions &Options, const ModesRun &Io)
{
    return AtConsole(Io, Io.Out, [&Options, &Io] {
        ADLDisplay Display;
        if (Display.InitADL() != ADL_OK) {
            return LibraryError(Io.Out, kInitErrorLine);
        }
        return SetModeByIndex(Display, Options, Io);
    });
}

int RunVersion(const NoOptions & /*Options*/, const ModesRun &Io)
{
    Io.Out << "kx7modes " << KX7_VERSION << std::endl;
    return Status(ListStatus::Done);
}

int RunHelp(const NoOptions & /*Options*/, const ModesRun &Io)
{
    Io.Out << ModesHelpText() << std::endl;
    return Status(ListStatus::Done);
}

namespace {

// A run of SYSTEM or an administrator that asks the library from a folder
// that others may change has run what they put there already: refusing
// now would undo nothing, so it goes on and says so (the recipes and the
// task refuse before they run it).
std::string UntrustedFolderWarning(const ModesForm &Form, std::ostream &Err)
{
    if (!Form.AtConsoleOnly) {
        return std::string();
    }
    const SessionInfo Where = CurrentSession();
    if (!Where.System && !Where.Administrator) {
        return std::string();
    }
    std::string Line = UntrustedChainLine(ProgramChain(), ElevatedUserSid());
    if (!Line.empty()) {
        Err << "warning: " << Utf8ToSystemText(Line) << std::endl;
    }
    return Line;
}

}  // namespace

int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err)
{
    const ModesRequest Request = ParseModesArguments(Arguments);
    if (Request.Form == nullptr) {
        return UsageError(Err, std::get<BadCommandLine>(Request.Options));
    }
    const std::string Untrusted = UntrustedFolderWarning(*Request.Form, Err);
    const int Status = Request.Form->Run(Request.Options, ModesRun{*Request.Form, Arguments, Out, Err, Untrusted});
    // A console run's last line is its status, for the run that started it.
    if (Request.Form->AtConsoleOnly && std::getenv(kConsoleRunVariable) != nullptr) {
        Out << ConsoleRunStatusLine(Status) << std::endl;
    }
    return Status;
}
