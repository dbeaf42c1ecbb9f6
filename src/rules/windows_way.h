// Windows' way to a display: its displays by the monitor's own name, their
// modes as the program sees them (landscape sizes, rotation in degrees),
// and a change, every flag and field of the calls decided here.
#pragma once

#include <string>
#include <vector>

#include "vendor/adl_structures.h"
#include "platform/windows_display.h"

// One display as Windows' way finds it.
struct WindowsDisplay {
    std::string Monitor;  // the monitor's own name: what --match looks for
    std::string Device;   // the GDI device, \\.\DISPLAY1
    std::string Adapter;  // the adapter's name
};

// The displays on the desktop, and how they were found.
struct WindowsDesk {
    std::string Problem;                // USER32 could not be had; nothing else is set
    long ConfigAnswer = kErrorSuccess;  // the display configuration's answer
    bool ByConfig = false;              // the names came from the display configuration, not EnumDisplayDevicesW
    std::vector<WindowsDisplay> Displays;
};
WindowsDesk FindWindowsDisplays();

// A mode as the program compares it: an ADLMode's sizes (as the panel is
// set up, before rotation), depth, whole hertz and rotation in degrees.
ADLMode ProgramMode(const DeviceMode &Mode);

// What ChangeDisplaySettingsExW is handed for Mode: its sizes swapped for 90
// and 270 degrees, as Windows wants a rotated mode, with every field named.
DeviceMode RequestedMode(const ADLMode &Mode);

// The display's current mode; false when Windows gives none.
bool ReadWindowsMode(const std::string &Device, ADLMode &Mode);

// The display's modes, in Windows' order.
std::vector<ADLMode> ReadWindowsModes(const std::string &Device);

// The flags of the test that comes first, and of the change itself, which
// Windows keeps in its display settings to restore after a monitor's power
// cycle, a resume or a log-on.
constexpr unsigned long kTestFlags = kCdsTest;
constexpr unsigned long kChangeFlags = kCdsUpdateRegistry;

// A change of Device to Mode: tested, then made. The answer of the step
// that refused, or of the change; Tested is false when the test refused.
struct WindowsChange {
    long Answer = kDispChangeSuccessful;
    bool Tested = false;
    bool IsRefused() const { return Answer < 0; }
};
WindowsChange ChangeWindowsMode(const std::string &Device, const ADLMode &Mode);

// "DISP_CHANGE_BADMODE", or the number for an answer Windows does not name.
std::string DispChangeText(long Answer);
