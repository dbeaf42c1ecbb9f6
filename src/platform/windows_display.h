// Windows' own display configuration, the second way to a display beside
// the vendor library: the calls alone, each passing through what portable
// code (windows_way.cpp) decided. windows_display_win32.cpp makes them
// through USER32, loaded from the system directory on the runs that take
// this way; the native tests answer from the scenario.
#pragma once

#include <string>
#include <vector>

// DEVMODE's fields, ChangeDisplaySettingsEx's flags and answers, and the
// errors the display configuration gives, with Windows' values.
constexpr unsigned long kDmDisplayOrientation = 0x00000080;
constexpr unsigned long kDmBitsPerPel = 0x00040000;
constexpr unsigned long kDmPelsWidth = 0x00080000;
constexpr unsigned long kDmPelsHeight = 0x00100000;
constexpr unsigned long kDmDisplayFrequency = 0x00400000;
constexpr unsigned long kCdsUpdateRegistry = 0x00000001;
constexpr unsigned long kCdsTest = 0x00000002;
constexpr unsigned long kEnumCurrentSettings = 0xFFFFFFFFUL;
constexpr unsigned long kQdcOnlyActivePaths = 0x00000002;
constexpr unsigned long kDisplayDeviceAttachedToDesktop = 0x00000001;
constexpr long kErrorSuccess = 0;
constexpr long kErrorNotSupported = 50;
constexpr long kDispChangeSuccessful = 0;
constexpr long kDispChangeRestart = 1;
constexpr long kDispChangeFailed = -1;
constexpr long kDispChangeBadMode = -2;
constexpr long kDispChangeNotUpdated = -3;
constexpr long kDispChangeBadFlags = -4;
constexpr long kDispChangeBadParam = -5;
constexpr long kDispChangeBadDualView = -6;

// One path of the display configuration: the monitor's own name (its EDID
// name) and the GDI device it shows, in UTF-8.
struct DisplayPath {
    std::string Monitor;
    std::string Device;
};

// One record of EnumDisplayDevicesW: DeviceName, DeviceString, StateFlags.
struct DisplayDevice {
    std::string Name;
    std::string Text;
    unsigned long State = 0;
};

// DEVMODE's display fields.
struct DeviceMode {
    unsigned long Fields = 0;
    unsigned long Width = 0;
    unsigned long Height = 0;
    unsigned long Bits = 0;
    unsigned long Frequency = 0;
    unsigned long Orientation = 0;  // DMDO_DEFAULT, _90, _180, _270: 0 to 3
};

// Loads the calls once; empty when they are there, otherwise why not.
std::string OpenWindowsDisplay();

// The active paths (QueryDisplayConfig with Flags, and the names of each
// through DisplayConfigGetDeviceInfo): kErrorSuccess, the error of a call,
// or kErrorNotSupported where Windows lacks the calls.
long QueryDisplayPaths(unsigned long Flags, std::vector<DisplayPath> &Paths);

// EnumDisplayDevicesW of Device (empty: the adapters) at Index; false when
// there is none.
bool EnumDisplayDevice(const std::string &Device, unsigned long Index, DisplayDevice &Found);

// EnumDisplaySettingsExW of Device at ModeNumber (kEnumCurrentSettings: the
// current mode); false when there is none.
bool EnumDisplayMode(const std::string &Device, unsigned long ModeNumber, DeviceMode &Mode);

// ChangeDisplaySettingsExW of Device to Mode with Flags: a DISP_CHANGE_* answer.
long ChangeDisplayMode(const std::string &Device, const DeviceMode &Mode, unsigned long Flags);
