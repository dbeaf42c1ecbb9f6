// The least program that does what kx7modes check (or apply on a panel in
// its mode) and list do through Windows' display calls: USER32 loaded from
// the system directory, the display configuration's paths and names, the
// adapters, and the current mode or every mode of the display whose
// monitor is Display1 (Wine's null display driver's). minimal_windows
// check|list is the yardstick for the whole kx7modes.exe process through
// Windows.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "yardstick.h"

namespace {

using SIZES = LONG(WINAPI *)(UINT32, UINT32 *, UINT32 *);
using QUERY = LONG(WINAPI *)(UINT32, UINT32 *, DISPLAYCONFIG_PATH_INFO *, UINT32 *, DISPLAYCONFIG_MODE_INFO *,
                             DISPLAYCONFIG_TOPOLOGY_ID *);
using INFO = LONG(WINAPI *)(DISPLAYCONFIG_DEVICE_INFO_HEADER *);
using DEVICES = BOOL(WINAPI *)(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD);
using SETTINGS = BOOL(WINAPI *)(LPCWSTR, DWORD, DEVMODEW *, DWORD);

// Before and After frame the mode, so one format serves both list and check. The orientation is a
// count of quarter turns: 1 prints as 90 and 3 as 270.
void PrintMode(const char *Before, const DEVMODEW &Mode, const char *After)
{
    std::printf("%s%lux%lux%lu@%lu rotation %lu%s\n",
                Before,
                Mode.dmPelsWidth,
                Mode.dmPelsHeight,
                Mode.dmBitsPerPel,
                Mode.dmDisplayFrequency,
                Mode.dmDisplayOrientation * 90,
                After);
}

}  // namespace

// Without "list" as the first argument, the run is a check. The exit status is 7 when USER32 can't
// be loaded and otherwise 0, whether or not the display is in the wanted mode.
int main(int argc, char *argv[])
{
    const bool bList = argc > 1 && std::strcmp(argv[1], "list") == 0;
    wchar_t Path[MAX_PATH];
    const UINT Length = GetSystemDirectoryW(Path, MAX_PATH);
    // Length leaves out the terminator, so the name is written over it: after 19 characters of
    // directory, the backslash lands at index 19.
    lstrcpyW(Path + Length, L"\\user32.dll");
    HMODULE User = LoadLibraryExW(Path, nullptr, 0);
    if (User == nullptr) {
        return 7;
    }
    UINT32 iPaths = 0;
    UINT32 iModes = 0;
    Entry<SIZES>(User, "GetDisplayConfigBufferSizes")(QDC_ONLY_ACTIVE_PATHS, &iPaths, &iModes);
    std::vector<DISPLAYCONFIG_PATH_INFO> Paths(iPaths);
    std::vector<DISPLAYCONFIG_MODE_INFO> Modes(iModes);
    // iPaths goes in as the room in the vector and comes back as the number of paths filled in,
    // which is the bound of the loop below. The topology pointer has to be null for a query of
    // active paths.
    Entry<QUERY>(User,
                 "QueryDisplayConfig")(QDC_ONLY_ACTIVE_PATHS, &iPaths, Paths.data(), &iModes, Modes.data(), nullptr);
    DISPLAY_DEVICEW Adapter{};
    // Windows reads the structure's size from cb, so it must be set before the call.
    Adapter.cb = sizeof Adapter;
    // Asks for adapter 0 only; its description is printed with every path.
    Entry<DEVICES>(User, "EnumDisplayDevicesW")(nullptr, 0, &Adapter, 0);
    for (UINT32 i = 0; i < iPaths; ++i) {
        DISPLAYCONFIG_TARGET_DEVICE_NAME Target{};
        // The header tells Windows which name is wanted, how large the structure is and which
        // target is meant. The type and size must agree with the structure that follows the
        // header, because the call gets only the header's address.
        Target.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME,
                         sizeof Target,
                         Paths[i].targetInfo.adapterId,
                         Paths[i].targetInfo.id};
        Entry<INFO>(User, "DisplayConfigGetDeviceInfo")(&Target.header);
        DISPLAYCONFIG_SOURCE_DEVICE_NAME Source{};
        // The source's GDI device name is what the settings calls below take to pick the display.
        Source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME,
                         sizeof Source,
                         Paths[i].sourceInfo.adapterId,
                         Paths[i].sourceInfo.id};
        Entry<INFO>(User, "DisplayConfigGetDeviceInfo")(&Source.header);
        std::printf("display %ls: %ls (adapter %ls)\n",
                    Source.viewGdiDeviceName,
                    Target.monitorFriendlyDeviceName,
                    Adapter.DeviceString);
        DEVMODEW Current{};
        Current.dmSize = sizeof Current;
        const SETTINGS Settings = Entry<SETTINGS>(User, "EnumDisplaySettingsExW");
        Settings(Source.viewGdiDeviceName, ENUM_CURRENT_SETTINGS, &Current, 0);
        if (bList) {
            DEVMODEW Mode{};
            Mode.dmSize = sizeof Mode;
            // Modes are numbered from 0, and the call returns FALSE past the last one, which ends
            // the loop.
            for (DWORD k = 0; Settings(Source.viewGdiDeviceName, k, &Mode, 0); ++k) {
                std::printf("  %lu: ", k);
                // Orientation is not compared, so a mode counts as current even if only its
                // rotation differs.
                const bool bCurrent =
                    Mode.dmPelsWidth == Current.dmPelsWidth && Mode.dmPelsHeight == Current.dmPelsHeight &&
                    Mode.dmBitsPerPel == Current.dmBitsPerPel && Mode.dmDisplayFrequency == Current.dmDisplayFrequency;
                PrintMode("", Mode, bCurrent ? " (current" : "");
            }
        } else if (std::wcsstr(Target.monitorFriendlyDeviceName, L"Display1") != nullptr) {
            // Here orientation does count: 1024x768x32@60 turned by 90 degrees is not in mode.
            const bool bInMode = Current.dmPelsWidth == 1024 && Current.dmPelsHeight == 768 &&
                                 Current.dmBitsPerPel == 32 && Current.dmDisplayFrequency == 60 &&
                                 Current.dmDisplayOrientation == DMDO_DEFAULT;
            PrintMode(bInMode ? "in mode " : "not in mode; display is in ", Current, "");
            // A check ends at the first matching monitor, while list goes through all the paths.
            break;
        }
    }
    FreeLibrary(User);
    return 0;
}
