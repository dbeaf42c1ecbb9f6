// Windows' display calls for the native programs, answered from the
// scenario's desk. A change shows in the current mode of this process
// alone, once its reads have passed.
#include "platform/windows_display.h"

#include <map>
#include <sstream>
#include <utility>

#include "vendor_standin/standin.h"

namespace {

// A change that was accepted, and how many more reads of the current mode still give the old one.
struct Shown {
    DeviceMode Mode;
    int ReadsLeft = 0;  // negative: never shown
};

// The changes made since the scenario was set.
std::map<std::string, Shown> &Changes()
{
    static std::map<std::string, Shown> Made;
    static int Scenario = standin::Resets();
    // Changes of an earlier scenario are dropped at the first use after a reset, so no caller has
    // to clear them.
    if (Scenario != standin::Resets()) {
        Made.clear();
        Scenario = standin::Resets();
    }
    return Made;
}

const standin::WindowsDesk &Desk()
{
    return standin::Current().Windows;
}

// Only a desk of the scenario's own is journalled: the Wine programs meet
// the real null driver, which keeps no journal.
void Note(const std::string &Line)
{
    if (Desk().Declared) {
        standin::JournalNote(Line);
    }
}

std::string ModeText(const DeviceMode &Mode)
{
    // The stream stays in hexadecimal until told otherwise, so std::dec must come before the
    // sizes.
    std::ostringstream Text;
    Text << "fields=0x" << std::hex << Mode.Fields << std::dec << " " << Mode.Width << "x" << Mode.Height
         << " bpp=" << Mode.Bits << " hz=" << Mode.Frequency << " orient=" << Mode.Orientation;
    return Text.str();
}

// Sizes as the display stands upright: Windows gives a turned mode's swapped.
std::pair<unsigned long, unsigned long> Upright(const DeviceMode &Mode)
{
    // An odd orientation is a quarter turn: 1080x1920 with orientation 1 becomes 1920x1080, the
    // same as the upright mode.
    return Mode.Orientation % 2 == 1 ? std::make_pair(Mode.Height, Mode.Width)
                                     : std::make_pair(Mode.Width, Mode.Height);
}

bool SameMode(const DeviceMode &A, const DeviceMode &B)
{
    // The orientation itself is not compared, so a turned mode matches the upright entry of the
    // same size, depth and frequency.
    return Upright(A) == Upright(B) && A.Bits == B.Bits && A.Frequency == B.Frequency;
}

// The pointer leads into the scenario's own list and is null for an unknown device, which callers
// must test.
const standin::WindowsMonitor *Find(const std::string &Device)
{
    for (const standin::WindowsMonitor &Display : Desk().Displays) {
        if (Display.Device == Device) {
            return &Display;
        }
    }
    return nullptr;
}

}  // namespace

std::string OpenWindowsDisplay()
{
    if (Desk().Missing) {
        Note("user32 cannot be had");
        return "user32.dll cannot be loaded from the system directory, or lacks a display call";
    }
    return std::string();
}

long QueryDisplayPaths(unsigned long Flags, std::vector<DisplayPath> &Paths)
{
    std::ostringstream Line;
    Line << "QueryDisplayConfig flags=0x" << std::hex << Flags << std::dec << " -> " << Desk().ConfigAnswer;
    Note(Line.str());
    // On a failing answer Paths is left as it came; on success the displays are added behind
    // whatever it held.
    if (Desk().ConfigAnswer != kErrorSuccess) {
        return Desk().ConfigAnswer;
    }
    for (const standin::WindowsMonitor &Display : Desk().Displays) {
        Paths.push_back({Display.Monitor, Display.Device});
    }
    return kErrorSuccess;
}

bool EnumDisplayDevice(const std::string &Device, unsigned long Index, DisplayDevice &Found)
{
    const std::vector<standin::WindowsMonitor> &Displays = Desk().Displays;
    // The two levels of EnumDisplayDevices: without a device, Index goes through the adapters;
    // with one, it goes through that adapter's monitors, of which there is just one, at index 0.
    if (Device.empty()) {
        if (Index >= Displays.size()) {
            return false;
        }
        Found = {Displays[Index].Device, Displays[Index].Adapter, kDisplayDeviceAttachedToDesktop};
        return true;
    }
    const standin::WindowsMonitor *Display = Find(Device);
    if (Display == nullptr || Index > 0) {
        return false;
    }
    Found = {Device + "\\Monitor0", Display->PnpName, kDisplayDeviceAttachedToDesktop};
    return true;
}

bool EnumDisplayMode(const std::string &Device, unsigned long ModeNumber, DeviceMode &Mode)
{
    const standin::WindowsMonitor *Display = Find(Device);
    if (Display == nullptr) {
        return false;
    }
    // A number picks an entry of the mode list, and the first number past its end returns false,
    // which is how a caller finds the end.
    if (ModeNumber != kEnumCurrentSettings) {
        if (ModeNumber >= Display->Modes.size()) {
            return false;
        }
        Mode = Display->Modes[ModeNumber];
        return true;
    }
    const auto Change = Changes().find(Device);
    // A change is shown once its count is 0. With a count of 2, two reads give the old mode and
    // take it to 1 and 0, and the third gives the new one. A negative count is not lowered and so
    // is not shown.
    if (Change != Changes().end() && Change->second.ReadsLeft == 0) {
        Mode = Change->second.Mode;
        return true;
    }
    if (Change != Changes().end() && Change->second.ReadsLeft > 0) {
        --Change->second.ReadsLeft;
    }
    Mode = Display->Current;
    // False for a display without a current mode, although Mode has been filled; a change that is
    // shown returns true before this line.
    return Display->HasCurrent;
}

long ChangeDisplayMode(const std::string &Device, const DeviceMode &Mode, unsigned long Flags)
{
    const standin::WindowsMonitor *Display = Find(Device);
    long Answer = kDispChangeBadParam;
    if (Display != nullptr) {
        bool Offered = false;
        for (const DeviceMode &Each : Display->Modes) {
            Offered = Offered || SameMode(Each, Mode);
        }
        // A test is answered from the mode list: a mode not offered is a bad mode, an offered one
        // gets the prepared answer. A real change gets its prepared answer without a look at the
        // list, so a scenario can let the two disagree.
        Answer = (Flags & kCdsTest) != 0 ? (Offered ? Display->TestAnswer : kDispChangeBadMode) : Display->ChangeAnswer;
    }
    std::ostringstream Line;
    Line << "ChangeDisplaySettingsExW " << Device << " " << ModeText(Mode) << " flags=0x" << std::hex << Flags
         << std::dec << " -> " << Answer;
    Note(Line.str());
    // A test changes nothing. An answer below 0 is a failure in Windows' numbering, while a
    // positive one still counts as a change. A second change replaces the first and starts its
    // count of reads anew.
    if ((Flags & kCdsTest) == 0 && Answer >= 0 && Display != nullptr) {
        Changes()[Device] = {Mode, Display->ReadsBeforeShown};
    }
    return Answer;
}
