/*
 * Finds the displays on the desktop, translates between Windows' modes and the program's, and
 * reads or changes the mode of one display. FindWindowsDisplays calls OpenWindowsDisplay before it
 * asks for anything else, and the device names it returns are what the reading and changing
 * functions take. ProgramMode serves both reads, and RequestedMode turns a mode back for the
 * change.
 */
#include "rules/windows_way.h"

#include <algorithm>

namespace {

// Windows heeds only the members that the field mask names, so a member added to the request needs
// its flag here too.
constexpr unsigned long kModeFields =
    kDmPelsWidth | kDmPelsHeight | kDmBitsPerPel | kDmDisplayFrequency | kDmDisplayOrientation;

// Orientation counts quarter turns: 1 is 90 degrees and 3 is 270, the two that swap width and
// height.
bool IsSideways(unsigned long Orientation)
{
    return Orientation == 1 || Orientation == 3;
}

// The attached adapters, each named by its first monitor's record.
std::vector<WindowsDisplay> AttachedAdapters()
{
    std::vector<WindowsDisplay> Adapters;
    DisplayDevice Adapter;
    for (unsigned long Index = 0; EnumDisplayDevice(std::string(), Index, Adapter); ++Index) {
        if ((Adapter.State & kDisplayDeviceAttachedToDesktop) == 0) {
            continue;
        }
        DisplayDevice Monitor;
        // Only monitor 0 is asked for. An adapter without one stays in the list with an empty
        // monitor name, so its device can still be found.
        const bool HasMonitor = EnumDisplayDevice(Adapter.Name, 0, Monitor);
        Adapters.push_back({HasMonitor ? Monitor.Text : std::string(), Adapter.Name, Adapter.Text});
    }
    return Adapters;
}

}  // namespace

WindowsDesk FindWindowsDisplays()
{
    WindowsDesk Desk;
    Desk.Problem = OpenWindowsDisplay();
    if (!Desk.Problem.empty()) {
        return Desk;
    }
    // Read before the display configuration, as this list is both the fallback when that query
    // fails and the source of adapter names and missing monitor names below.
    Desk.Displays = AttachedAdapters();
    std::vector<DisplayPath> Paths;
    Desk.ConfigAnswer = QueryDisplayPaths(kQdcOnlyActivePaths, Paths);
    if (Desk.ConfigAnswer != kErrorSuccess) {
        return Desk;  // XP, Vista, or no WDDM driver: the names of EnumDisplayDevicesW
    }
    Desk.ByConfig = true;
    std::vector<WindowsDisplay> Named;
    for (const DisplayPath &Path : Paths) {
        const auto Adapter = std::find_if(Desk.Displays.begin(),
                                          Desk.Displays.end(),
                                          [&Path](const WindowsDisplay &Each) { return Each.Device == Path.Device; });
        // A path may name a device that is not in the list; then Adapter is end() and must not be
        // dereferenced.
        const bool Known = Adapter != Desk.Displays.end();
        // A monitor without a name of its own (no EDID name) keeps its driver's.
        const std::string Monitor = Path.Monitor.empty() && Known ? Adapter->Monitor : Path.Monitor;
        Named.push_back({Monitor, Path.Device, Known ? Adapter->Adapter : std::string()});
    }
    // The paths now decide the list: an adapter without an active path drops out, and two paths
    // with one device give two entries.
    Desk.Displays = Named;
    return Desk;
}

ADLMode ProgramMode(const DeviceMode &Mode)
{
    ADLMode Program{};
    const bool Sideways = IsSideways(Mode.Orientation);
    // Undoes Windows' swap: 600 x 800 with orientation 1 becomes 800 x 600 at 90 degrees.
    Program.iXRes = static_cast<int>(Sideways ? Mode.Height : Mode.Width);
    Program.iYRes = static_cast<int>(Sideways ? Mode.Width : Mode.Height);
    Program.iColourDepth = static_cast<int>(Mode.Bits);
    Program.fRefreshRate = static_cast<float>(Mode.Frequency);
    Program.iOrientation = static_cast<int>(Mode.Orientation % 4 * 90);
    return Program;
}

DeviceMode RequestedMode(const ADLMode &Mode)
{
    DeviceMode Request;
    // Whole division back to quarter turns, 270 giving 3; degrees between two quarter turns are
    // rounded down.
    const auto Orientation = static_cast<unsigned long>(Mode.iOrientation / 90);
    const bool Sideways = IsSideways(Orientation);
    Request.Fields = kModeFields;
    Request.Width = static_cast<unsigned long>(Sideways ? Mode.iYRes : Mode.iXRes);
    Request.Height = static_cast<unsigned long>(Sideways ? Mode.iXRes : Mode.iYRes);
    Request.Bits = static_cast<unsigned long>(Mode.iColourDepth);
    // A rate Windows gave, as a float: within a DWORD whatever it was.
    Request.Frequency = static_cast<unsigned long>(std::min(static_cast<double>(Mode.fRefreshRate), 4294967295.0));
    Request.Orientation = Orientation;
    return Request;
}

bool ReadWindowsMode(const std::string &Device, ADLMode &Mode)
{
    DeviceMode Current;
    // On failure Mode keeps what the caller had in it.
    if (!EnumDisplayMode(Device, kEnumCurrentSettings, Current)) {
        return false;
    }
    Mode = ProgramMode(Current);
    return true;
}

std::vector<ADLMode> ReadWindowsModes(const std::string &Device)
{
    std::vector<ADLMode> Modes;
    DeviceMode Mode;
    for (unsigned long Number = 0; EnumDisplayMode(Device, Number, Mode); ++Number) {
        // The sizes are turned back by the mode's own orientation first; clearing the rotation
        // before that would leave a sideways mode's sizes swapped.
        ADLMode Offered = ProgramMode(Mode);
        Offered.iOrientation = 0;  // a mode is offered in any rotation
        Modes.push_back(Offered);
    }
    return Modes;
}

WindowsChange ChangeWindowsMode(const std::string &Device, const ADLMode &Mode)
{
    const DeviceMode Request = RequestedMode(Mode);
    WindowsChange Change;
    Change.Answer = ChangeDisplayMode(Device, Request, kTestFlags);
    // Only negative answers refuse, so DISP_CHANGE_RESTART, which is 1, counts as accepted. After
    // a refused test the display has not been touched.
    if (Change.IsRefused()) {
        return Change;
    }
    Change.Tested = true;
    // Overwrites the test's answer, so a refusal with Tested true came from the change itself.
    Change.Answer = ChangeDisplayMode(Device, Request, kChangeFlags);
    return Change;
}

std::string DispChangeText(long Answer)
{
    switch (Answer) {
    case kDispChangeSuccessful: return "DISP_CHANGE_SUCCESSFUL";
    case kDispChangeRestart: return "DISP_CHANGE_RESTART";
    case kDispChangeFailed: return "DISP_CHANGE_FAILED";
    case kDispChangeBadMode: return "DISP_CHANGE_BADMODE";
    case kDispChangeNotUpdated: return "DISP_CHANGE_NOTUPDATED";
    case kDispChangeBadFlags: return "DISP_CHANGE_BADFLAGS";
    case kDispChangeBadParam: return "DISP_CHANGE_BADPARAM";
    case kDispChangeBadDualView: return "DISP_CHANGE_BADDUALVIEW";
    default: return "answer " + std::to_string(Answer);
    }
}
