/*
 * Makes the header's display calls through USER32, turning its UTF-8 text and plain records into
 * Windows' UTF-16 and DEVMODEW and back. The functions share one set of function pointers, filled
 * by whichever needs it first. OpenWindowsDisplay has to succeed before the device and mode
 * functions are used, for they call their pointers unchecked; QueryDisplayPaths checks its own
 * three and reports their absence itself.
 */
#include "platform/windows_display.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

namespace {

// The portable header spells these values out without windows.h; a wrong one stops the build here
// instead of reaching Windows as another flag.
static_assert(kDmDisplayOrientation == DM_DISPLAYORIENTATION && kDmBitsPerPel == DM_BITSPERPEL &&
                  kDmPelsWidth == DM_PELSWIDTH && kDmPelsHeight == DM_PELSHEIGHT &&
                  kDmDisplayFrequency == DM_DISPLAYFREQUENCY,
              "Windows' own DEVMODE fields");
static_assert(kCdsUpdateRegistry == CDS_UPDATEREGISTRY && kCdsTest == CDS_TEST &&
                  kEnumCurrentSettings == ENUM_CURRENT_SETTINGS && kQdcOnlyActivePaths == QDC_ONLY_ACTIVE_PATHS &&
                  kDisplayDeviceAttachedToDesktop == DISPLAY_DEVICE_ATTACHED_TO_DESKTOP,
              "Windows' own flags");
static_assert(kErrorNotSupported == ERROR_NOT_SUPPORTED && kDispChangeBadMode == DISP_CHANGE_BADMODE &&
                  kDispChangeRestart == DISP_CHANGE_RESTART && kDispChangeNotUpdated == DISP_CHANGE_NOTUPDATED &&
                  kDispChangeBadDualView == DISP_CHANGE_BADDUALVIEW,
              "Windows' own answers");

// USER32's display calls, loaded by the runs that take Windows' way alone;
// the display configuration's are absent before Windows 7.
struct DisplayCalls {
    // Declared first: members are initialised in the order of declaration, and each Find below
    // needs it.
    SystemLibrary User{"user32.dll"};
    decltype(&EnumDisplayDevicesW) Devices = User.Find<decltype(&EnumDisplayDevicesW)>("EnumDisplayDevicesW");
    decltype(&EnumDisplaySettingsExW) Settings = User.Find<decltype(&EnumDisplaySettingsExW)>("EnumDisplaySettingsExW");
    decltype(&ChangeDisplaySettingsExW) Change =
        User.Find<decltype(&ChangeDisplaySettingsExW)>("ChangeDisplaySettingsExW");
    // This pointer and the two after it may be null without failing OpenWindowsDisplay.
    LONG(WINAPI *Sizes)
    (UINT32, UINT32 *, UINT32 *) = User.Find<LONG(WINAPI *)(UINT32, UINT32 *, UINT32 *)>("GetDisplayConfigBufferSizes");
    LONG(WINAPI *Query)
    (UINT32, UINT32 *, DISPLAYCONFIG_PATH_INFO *, UINT32 *, DISPLAYCONFIG_MODE_INFO *, DISPLAYCONFIG_TOPOLOGY_ID *) =
        User.Find<LONG(WINAPI *)(UINT32, UINT32 *, DISPLAYCONFIG_PATH_INFO *, UINT32 *, DISPLAYCONFIG_MODE_INFO *,
                                 DISPLAYCONFIG_TOPOLOGY_ID *)>("QueryDisplayConfig");
    LONG(WINAPI *Info)
    (DISPLAYCONFIG_DEVICE_INFO_HEADER *) =
        User.Find<LONG(WINAPI *)(DISPLAYCONFIG_DEVICE_INFO_HEADER *)>("DisplayConfigGetDeviceInfo");
};

const DisplayCalls &Calls()
{
    // Built on the first call and only once, even when threads race; at namespace scope it would
    // load at every start.
    static const DisplayCalls Loaded;
    return Loaded;
}

DEVMODEW ModeRecord()
{
    // Windows tells the structure's version by dmSize; the zeroed dmDriverExtra says that no
    // driver data follows the record.
    DEVMODEW Record{};
    Record.dmSize = sizeof Record;
    return Record;
}

std::string TargetName(const DISPLAYCONFIG_PATH_INFO &Path)
{
    // The call gets only the header's address but fills the whole structure, so type and size must
    // describe that structure. A failed call gives an empty name, and the path stays listed.
    DISPLAYCONFIG_TARGET_DEVICE_NAME Name{};
    Name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    Name.header.size = sizeof Name;
    Name.header.adapterId = Path.targetInfo.adapterId;
    Name.header.id = Path.targetInfo.id;
    return Calls().Info(&Name.header) == ERROR_SUCCESS ? Utf8FromWide(Name.monitorFriendlyDeviceName) : std::string();
}

std::string SourceName(const DISPLAYCONFIG_PATH_INFO &Path)
{
    // Sources and targets are numbered apart, so the adapter and id come from sourceInfo here.
    DISPLAYCONFIG_SOURCE_DEVICE_NAME Name{};
    Name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    Name.header.size = sizeof Name;
    Name.header.adapterId = Path.sourceInfo.adapterId;
    Name.header.id = Path.sourceInfo.id;
    return Calls().Info(&Name.header) == ERROR_SUCCESS ? Utf8FromWide(Name.viewGdiDeviceName) : std::string();
}

}  // namespace

std::string OpenWindowsDisplay()
{
    const DisplayCalls &Loaded = Calls();
    if (Loaded.Devices == nullptr || Loaded.Settings == nullptr || Loaded.Change == nullptr) {
        return "user32.dll cannot be loaded from the system directory, or lacks a display call";
    }
    return std::string();
}

long QueryDisplayPaths(unsigned long Flags, std::vector<DisplayPath> &Paths)
{
    const DisplayCalls &Loaded = Calls();
    if (Loaded.Sizes == nullptr || Loaded.Query == nullptr || Loaded.Info == nullptr) {
        return ERROR_NOT_SUPPORTED;
    }
    std::vector<DISPLAYCONFIG_PATH_INFO> Found;
    std::vector<DISPLAYCONFIG_MODE_INFO> Modes;
    // Starts as the answer that asks for another try, so that the loop is entered; if the third
    // try still falls short, this error is returned.
    LONG Answer = ERROR_INSUFFICIENT_BUFFER;
    // The configuration may grow between the two calls: asked again then.
    for (int Tries = 0; Tries < 3 && Answer == ERROR_INSUFFICIENT_BUFFER; ++Tries) {
        UINT32 PathCount = 0;
        UINT32 ModeCount = 0;
        Answer = Loaded.Sizes(Flags, &PathCount, &ModeCount);
        if (Answer != ERROR_SUCCESS) {
            return Answer;
        }
        Found.resize(PathCount);
        Modes.resize(ModeCount);
        // The counts go in as room and come back as entries written. The topology must be null
        // unless Flags asks for the database's current one.
        Answer = Loaded.Query(Flags, &PathCount, Found.data(), &ModeCount, Modes.data(), nullptr);
        // With room for 4 paths and 2 written, this drops the 2 blank ones, which would otherwise
        // be looked up as paths.
        Found.resize(PathCount);
    }
    if (Answer != ERROR_SUCCESS) {
        return Answer;
    }
    // Appends, so what Paths held before stays; on an error it is left untouched.
    std::transform(Found.begin(), Found.end(), std::back_inserter(Paths), [](const DISPLAYCONFIG_PATH_INFO &Path) {
        return DisplayPath{TargetName(Path), SourceName(Path)};
    });
    return ERROR_SUCCESS;
}

bool EnumDisplayDevice(const std::string &Device, unsigned long Index, DisplayDevice &Found)
{
    DISPLAY_DEVICEW Record{};
    Record.cb = sizeof Record;
    const std::wstring Name = WideFromUtf8(Device);
    // A null device lists the adapters; an adapter's name lists its monitors. Callers count Index
    // up from 0 until this fails.
    if (Calls().Devices(Device.empty() ? nullptr : Name.c_str(), Index, &Record, 0) == FALSE) {
        return false;
    }
    Found = {Utf8FromWide(Record.DeviceName), Utf8FromWide(Record.DeviceString), Record.StateFlags};
    return true;
}

bool EnumDisplayMode(const std::string &Device, unsigned long ModeNumber, DeviceMode &Mode)
{
    DEVMODEW Record = ModeRecord();
    if (Calls().Settings(WideFromUtf8(Device).c_str(), ModeNumber, &Record, 0) == FALSE) {
        return false;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): the display's member of DEVMODE's union
    const DWORD Orientation = Record.dmDisplayOrientation;
    // In the order of DeviceMode's members: all are unsigned long, so a swapped pair would still
    // compile.
    Mode = {Record.dmFields,
            Record.dmPelsWidth,
            Record.dmPelsHeight,
            Record.dmBitsPerPel,
            Record.dmDisplayFrequency,
            Orientation};
    return true;
}

long ChangeDisplayMode(const std::string &Device, const DeviceMode &Mode, unsigned long Flags)
{
    DEVMODEW Record = ModeRecord();
    // Windows heeds only the members flagged here: 0x00180000 (kDmPelsWidth | kDmPelsHeight)
    // changes the size alone, whatever the other members hold.
    Record.dmFields = Mode.Fields;
    Record.dmPelsWidth = Mode.Width;
    Record.dmPelsHeight = Mode.Height;
    Record.dmBitsPerPel = Mode.Bits;
    Record.dmDisplayFrequency = Mode.Frequency;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): the display's member of DEVMODE's union
    Record.dmDisplayOrientation = Mode.Orientation;
    // With kCdsTest the mode is only tried, not set. The answer is passed on as it is: failures
    // are negative, but kDispChangeRestart is 1.
    return Calls().Change(WideFromUtf8(Device).c_str(), &Record, nullptr, Flags, nullptr);
}
