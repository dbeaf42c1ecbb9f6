// The least program that does what kx7modes check (or apply on a panel in
// its mode) and list do with the library: the same library calls and
// lines of the same kind, with nothing of its own. minimal_modes check|list
// is the yardstick for the cost of the whole kx7modes.exe process;
// minimal_modes check COUNT makes the check COUNT times, as a watcher's
// passes do, saying "first" after the first and "last" after the last and
// waiting each time for a line on standard input, so that its memory can
// be read then. Built with KX7_PRIVILEGED_CHECKS, as checked_modes.exe, it
// first makes the checks of a privileged run, each once.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yardstick.h"

#if defined(KX7_PRIVILEGED_CHECKS)
#include "privileged_checks.h"
#endif

namespace {

void PrintMode(const char *Before, const ADLMode &Mode, const char *After)
{
    std::printf("%s%dx%dx%d@%g rotation %d%s\n",
                Before,
                Mode.iXRes,
                Mode.iYRes,
                Mode.iColourDepth,
                static_cast<double>(Mode.fRefreshRate),
                Mode.iOrientation,
                After);
}

// check: the panel's current mode against 800x600x32@61 rotated by 90.
void Check(HMODULE Library, int iDisplay)
{
    int iNum = 0;
    ADLMode *lpCurrent = nullptr;
    Entry<MODES_GET>(Library, "ADL_Display_Modes_Get")(0, iDisplay, &iNum, &lpCurrent);
    if (lpCurrent != nullptr && iNum > 0) {
        const ADLMode &Mode = lpCurrent[0];
        const bool bInMode = Mode.iXRes == 800 && Mode.iYRes == 600 && Mode.iColourDepth == 32 &&
                             Mode.fRefreshRate == 61.0f && Mode.iOrientation == 90;
        PrintMode(bInMode ? "in mode " : "not in mode; display is in ", Mode, "");
    }
    std::free(lpCurrent);
}

// list: every possible mode, the current one marked.
void List(HMODULE Library, int iDisplay)
{
    int iNum = 0;
    ADLMode *lpCurrent = nullptr;
    Entry<MODES_GET>(Library, "ADL_Display_Modes_Get")(0, iDisplay, &iNum, &lpCurrent);
    int iPossible = 0;
    ADLMode *lpPossible = nullptr;
    Entry<POSSIBLEMODE_GET>(Library, "ADL_Display_PossibleMode_Get")(iDisplay, &iPossible, &lpPossible);
    for (int i = 0; lpPossible != nullptr && i < iPossible; ++i) {
        const bool bCurrent =
            lpCurrent != nullptr && iNum > 0 && std::memcmp(&lpPossible[i], lpCurrent, sizeof *lpCurrent) == 0;
        std::printf("  %d: ", i);
        PrintMode("", lpPossible[i], bCurrent ? " (current)" : "");
    }
    std::free(lpPossible);
    std::free(lpCurrent);
}

}  // namespace

int Run(bool bList)
{
    HMODULE Library = LoadLibraryExA("atiadlxx.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (Library == nullptr || Entry<CREATE>(Library, "ADL_Main_Control_Create")(Alloc, 1) == -1) {
        std::printf("adl interface init error\n");
        return 7;
    }
    int iNum = 0;
    ADLDisplayInfo *lpInfo = nullptr;
    Entry<DISPLAYINFO_GET>(Library, "ADL_Display_DisplayInfo_Get")(0, &iNum, &lpInfo, 0);
    for (int i = 0; lpInfo != nullptr && i < iNum; ++i) {
        if ((lpInfo[i].iDisplayInfoValue & 1) == 0) {
            continue;
        }
        const int iDisplay = lpInfo[i].displayID.iDisplayLogicalIndex;
        std::printf("index: %ddisplay_name: %.256s %.256s\n",
                    iDisplay,
                    lpInfo[i].strDisplayManufacturerName,
                    lpInfo[i].strDisplayName);
        if (bList) {
            List(Library, iDisplay);
        } else if (std::strstr(lpInfo[i].strDisplayName, "KX7_DISP") != nullptr) {
            Check(Library, iDisplay);
            break;
        }
    }
    std::free(lpInfo);
    Entry<DESTROY>(Library, "ADL_Main_Control_Destroy")();
    FreeLibrary(Library);
    return 0;
}

void Pause(const char *Where)
{
    std::printf("%s\n", Where);
    std::fflush(stdout);
    static_cast<void>(std::getchar());
}

int main(int argc, char *argv[])
{
    const bool bList = argc > 1 && std::strcmp(argv[1], "list") == 0;
#if defined(KX7_PRIVILEGED_CHECKS)
    PrivilegedChecks(argc > 1 ? argv[1] : "check");
#endif
    if (argc < 3) {
        return Run(bList);
    }
    const long lCount = std::strtol(argv[2], nullptr, 10);
    for (long k = 0; k < lCount; ++k) {
        const int iResult = Run(bList);
        if (iResult != 0) {
            return iResult;
        }
        if (k == 0 || k == lCount - 1) {
            Pause(k == 0 ? "first" : "last");
        }
    }
    return 0;
}
