/*
 * Lists the modes of connected displays as text or JSON, and sets a display to one of them by
 * number. RunList tries the display library unless Windows was asked for; under auto it goes on to
 * Windows when the library cannot be used or reports no display. Both ways end in ListWritten,
 * which turns the state of the output stream into the exit status. RunSetByIndex works through the
 * library alone: it reads displays and modes afresh and refuses numbers that are not among them
 * before it calls SetMode.
 */
#include "kx7modes/list.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "kx7modes/options.h"
#include "platform/library_info.h"
#include "platform/session.h"
#include "platform/text_encoding.h"
#include "rules/windows_way.h"
#include "vendor/adl.h"
#include "vendor/library_code.h"
#include "vendor/output_lines.h"

namespace {

int Status(ListStatus Value)
{
    return static_cast<int>(Value);
}

// Returns the failure status along with printing, so that a caller can end with one return. The
// caller picks the stream: with --json it has to be standard error.
int LibraryError(std::ostream &Out, const char *Line)
{
    Out << Line << std::endl;
    return Status(ListStatus::LibraryFailed);
}

// A list that standard output did not take is no list: a fleet tool must
// not read success and an empty or cut document.
int ListWritten(std::ostream &Out, std::ostream &Err)
{
    // A stream keeps its failed state, so testing it after the flush also catches any write that
    // failed earlier in the list.
    if (Out.flush()) {
        return Status(ListStatus::Done);
    }
    Err << "kx7modes: cannot write the list to standard output" << std::endl;
    return Status(ListStatus::LibraryFailed);
}

void WriteDisplayModes(const ADLDisplay &Display, const DisplayDesc &Desc, std::ostream &Out)
{
    // The display's line goes out before its modes are read, so a display whose modes cannot be
    // read still appears. Such a failure is told in the list and leaves the exit status alone: the
    // other displays are still worth having.
    WriteDisplayLine(Out, Desc);
    ModeListing Listing;
    const LibraryCode Result(Display.ReadModeListing(Desc.DispIndex, Listing));
    if (!Result.IsOk()) {
        Out << "  modes unavailable (" << Result.Text() << ")" << std::endl;
        return;
    }
    // One line a mode, flushed with the rest of the list once it is whole:
    // a write to the pipe for each would cost more than the line.
    for (int k = 0; k < Listing.Modes.Size(); ++k) {
        Out << "  " << k << ": " << ModeListText(Listing.Modes[k]);
        if (k == Listing.CurrentIndex) {
            // RotationIndex counts quarter turns, so an index of 3 is shown as 270 degrees.
            Out << "(current, rotation " << RotationIndex(Listing.CurrentOrientation) * 90 << ")";
        }
        Out << '\n';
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

// Both ways to the displays share this, so their mode entries have the same keys. A CurrentIndex
// of -1 matches no entry: each then says current false and none has a rotation.
nlohmann::ordered_json ModesJson(const ADLMode *Modes, int Count, int CurrentIndex, int CurrentOrientation)
{
    // Made an array explicitly: a default JSON value is null, and a display without modes has to
    // give [] instead.
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (int k = 0; k < Count; ++k) {
        const ADLMode &Mode = Modes[k];
        nlohmann::ordered_json Entry = {{"number", k},
                                        {"width", Mode.iXRes},
                                        {"height", Mode.iYRes},
                                        {"bpp", Mode.iColourDepth},
                                        {"refresh_hz", static_cast<double>(Mode.fRefreshRate)},
                                        {"current", k == CurrentIndex}};
        // The rotation belongs to the display's present state, not to a mode it could take, so the
        // key is left out of the other entries.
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
    // JSON text must be UTF-8, hence the conversion of the name from the system's encoding.
    nlohmann::ordered_json Entry = {
        {"index", Desc.DispIndex}, {"name", SystemTextToUtf8(Desc.NameStr)}, {"way", "library"}};
    // When the modes cannot be read the display keeps its entry, with an empty array and the
    // library's code in error. On success error is null, so a reader can tell no modes from a
    // failed read.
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
    // Without a library the key stays in the document as null, so its top-level keys are the same
    // for both ways.
    if (Library != nullptr) {
        const std::string Version = LibraryFileVersion(Library);
        // A file without a readable version gives null here, not an empty string.
        Document["library"] = {
            {"path", LibraryFilePath(Library)},
            {"version", Version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Version)}};
    }
    return Document;
}

int WriteJson(nlohmann::ordered_json Document, nlohmann::ordered_json List, std::ostream &Out, std::ostream &Err)
{
    // Added last, and ordered_json keeps the order of insertion, so the inventory comes before the
    // displays.
    Document["displays"] = std::move(List);
    // The indent of -1 puts the document on one line. With the replace handler a byte sequence
    // that is not UTF-8 becomes a replacement character; the default handler would throw and lose
    // the whole list over one bad name.
    Out << Document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    return ListWritten(Out, Err);
}

// The list as one JSON document; standard output holds it or nothing.
int ListModesJson(const ADLDisplay &Display, const std::vector<DisplayDesc> &Displays, std::ostream &Out,
                  std::ostream &Err)
{
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    // Every display is read before anything is written, which is what keeps a half-made document
    // off standard output.
    std::transform(Displays.begin(), Displays.end(), std::back_inserter(List), [&Display](const DisplayDesc &Desc) {
        return DisplayJson(Display, Desc);
    });
    return WriteJson(Inventory(Display.LoadedLibrary()), List, Out, Err);
}

// A display through Windows: its modes, and which of them is current.
struct WindowsListing {
    std::vector<ADLMode> Modes;
    // Stays -1 when the current mode cannot be read; the modes are then listed with none marked as
    // current.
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
        // Monitor and Adapter are held as UTF-8, so the text list converts them to the system's
        // encoding, while the JSON list takes them as they are.
        Out << "display " << Display.Device << ": "
            << Utf8ToSystemText(Display.Monitor + " (adapter " + Display.Adapter + "), through Windows") << std::endl;
        const WindowsListing Listing = ReadWindowsListing(Display);
        for (std::size_t k = 0; k < Listing.Modes.size(); ++k) {
            Out << "  " << k << ": " << ModeListText(Listing.Modes[k]);
            // The cast is to int, the signed side, because CurrentIndex can be -1, which would
            // turn into a huge number if compared as unsigned.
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
        // Here index is the position in Desk.Displays, not the library's display index that
        // DISPLAY MODE ROTATION is checked against. The device and adapter keys appear for this
        // way alone.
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
    // Looks for the library's own index in the entries; the position of an entry in the vector is
    // not taken to be its index.
    return std::any_of(Displays.begin(), Displays.end(), [DisplayIndex](const DisplayDesc &Desc) {
        return Desc.DispIndex == DisplayIndex;
    });
}

// Each check comes before the call that relies on it, and SetMode is last, so a refused number
// leaves the display as it was. A wrong number is refused as a bad command line; a call that fails
// gives the library's failure status.
int SetModeByIndex(ADLDisplay &Display, const SetOptions &Options, const ModesRun &Io)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Io.Out, kInitErrorLine);
    }
    if (!Contains(Displays, Options.DisplayIndex)) {
        return RefuseCommandLine(Io.Err,
                                 {"DISPLAY " + std::to_string(Options.DisplayIndex) + " is not a connected display"});
    }
    std::vector<std::string> Modes;
    // GetModes fills these two in, but nothing here reads them: the set depends on the number of
    // modes alone.
    int ActiveModeIdx = -1;
    int ActiveRotationIdx = 0;
    if (Display.GetModes(Options.DisplayIndex, Modes, &ActiveModeIdx, &ActiveRotationIdx) != ADL_OK) {
        return LibraryError(Io.Out, kSetModeErrorLine);
    }
    // The sign is tested before the cast, which would turn a negative number into a huge one. With
    // 40 modes, 0 to 39 pass and 40 is refused; with none, every number is.
    if (Options.ModeIndex < 0 || static_cast<std::size_t>(Options.ModeIndex) >= Modes.size()) {
        return RefuseCommandLine(Io.Err,
                                 {"MODE " + std::to_string(Options.ModeIndex) + " is not a mode of display " +
                                  std::to_string(Options.DisplayIndex) + ", which has " +
                                  std::to_string(Modes.size())});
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
    // Opened is the caller's object, so the library opened here is still at hand after this
    // function returns.
    Opened = OpenLibrary(Io.Form);
    if (!Opened.IsUsable()) {
        LibraryError(Lines, kInitErrorLine);
        return false;
    }
    return true;
}

}  // namespace

void DeclareListOptions(CLI::App &App, ListOptions &Options)
{
    AddFlag(App,
            "--json",
            Options.Json,
            "the list as one JSON document, with the program, Windows, the session and the library");
    DeclareWayOption(App, Options.Via);
}

// CLI11 fills positional words in the order they are declared, so the order of these three calls
// is the order on the command line.
void DeclareSetOptions(CLI::App &App, SetOptions &Options)
{
    AddWord(App, "DISPLAY", Options.DisplayIndex, "a display's index, as the list shows it")
        ->transform(DecimalCheck("DISPLAY"));
    AddWord(App, "MODE", Options.ModeIndex, "the number of one of its modes, as the list shows it")
        ->transform(DecimalCheck("MODE"));
    AddWord(App, "ROTATION", Options.Rotation, "0, 90, 180 or 270 degrees")->transform(RotationCheck("ROTATION"));
}

int RunList(const ListOptions &Options, const ModesRun &Io)
{
    // Failure lines follow the format: under --json they go to standard error, because a reader of
    // standard output expects a document there.
    std::ostream &Lines = Options.Json ? Io.Err : Io.Out;
    if (Options.Via != DisplayWay::Windows) {
        // auto lists through the library when it loads and holds a display.
        OpenedLibrary Opened = OpenLibrary(Io.Form);
        std::vector<DisplayDesc> Displays;
        // IsUsable has to come first, since Display is dereferenced only when it holds.
        const bool Listed = Opened.IsUsable() && Opened.Display->GetDisplays(Displays) == ADL_OK;
        // An empty list is an answer when the vendor's way was asked for, and is printed as such.
        // Under auto it counts as nothing found, and Windows is tried.
        if (Listed && (Options.Via == DisplayWay::Vendor || !Displays.empty())) {
            const ADLDisplay &Display = *Opened.Display;
            return Options.Json ? ListModesJson(Display, Displays, Io.Out, Io.Err)
                                : ListModesText(Display, Displays, Io.Out, Io.Err);
        }
        // An explicit choice of the library never falls back; auto passes on to Windows without a
        // word about the library so far.
        if (Options.Via == DisplayWay::Vendor) {
            return LibraryError(Lines, kInitErrorLine);
        }
    }
    const WindowsDesk Desk = FindWindowsDisplays();
    if (!Desk.Problem.empty()) {
        // Under auto both ways have failed by now, so both reasons are given, the library's first.
        if (Options.Via == DisplayWay::Auto) {
            Lines << kInitErrorLine << std::endl;  // why not through the library
        }
        Lines << "kx7modes: Windows' display calls cannot be had: " << Desk.Problem << std::endl;
        return Status(ListStatus::LibraryFailed);
    }
    return Options.Json ? ListWindowsJson(Desk, Io.Out, Io.Err) : ListWindowsText(Desk, Io.Out, Io.Err);
}

// There is no choice of way here: the numbers are the library's, so a library that cannot be used
// ends the run.
int RunSetByIndex(const SetOptions &Options, const ModesRun &Io)
{
    OpenedLibrary Opened;
    if (!OpenForList(Io, Io.Out, Opened)) {
        return Status(ListStatus::LibraryFailed);
    }
    return SetModeByIndex(*Opened.Display, Options, Io);
}

PlacementTerms PlacementOf(const ListOptions &Options, const char * /*LogName*/)
{
    PlacementTerms Terms;
    // Has to agree with the stream that RunList picks for its lines, which also turns on Json.
    Terms.LinesOnErr = Options.Json;
    return Terms;
}
