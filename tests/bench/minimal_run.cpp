// The least program that does kx7mode's job: the same library calls and the
// same lines, with nothing of its own. It is the yardstick for the cost of
// the whole kx7mode.exe process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yardstick.h"

namespace {

// Maps a display type to the label that starts the composed name. The table's order is the
// mapping, so type 2 gives "LCD:", and the range test sends negative values and those above 5 to
// "Unknown:" before the array is indexed.
const char *Prefix(int iType)
{
    static const char *const Prefixes[] = {"CRT:", "TV:", "LCD:", "DFP:", "CV:", "Projector:"};
    return iType >= 0 && iType <= 5 ? Prefixes[iType] : "Unknown:";
}

// Returns the library's result for the set call, or -1 when no possible mode matches; main takes
// anything but 0 as failure.
int SetPanel(HMODULE Library, int iDisplay)
{
    int iNum = 0;
    ADLMode *lpCurrent = nullptr;
    ADLMode *lpPossible = nullptr;
    Entry<MODES_GET>(Library, "ADL_Display_Modes_Get")(0, iDisplay, &iNum, &lpCurrent);
    // Cleared so that the count of current modes can't be taken for the length of the possible
    // list.
    iNum = 0;
    Entry<POSSIBLEMODE_GET>(Library, "ADL_Display_PossibleMode_Get")(iDisplay, &iNum, &lpPossible);
    int iResult = -1;
    for (int i = 0; lpPossible != nullptr && i < iNum; ++i) {
        // A copy of the library's record, so fields not changed below go back as they were
        // reported.
        ADLMode Mode = lpPossible[i];
        if (Mode.iXRes == 800 && Mode.iYRes == 600 && Mode.iColourDepth == 32 && Mode.fRefreshRate == 61.0f) {
            Mode.iOrientation = 90;
            iResult = Entry<MODES_SET>(Library, "ADL_Display_Modes_Set")(0, iDisplay, 1, &Mode);
            std::puts("mode set");
            break;
        }
    }
    std::free(lpPossible);
    std::free(lpCurrent);
    return iResult;
}

}  // namespace

int main()
{
    HMODULE Library = LoadLibraryExA("atiadlxx.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Create is looked up only once the library has loaded, and only -1 stops the run.
    if (Library == nullptr || Entry<CREATE>(Library, "ADL_Main_Control_Create")(Alloc, 1) == -1) {
        std::printf("adl interface init error\n");
        return -1;
    }
    DISPLAYINFO_GET DisplayInfo = Entry<DISPLAYINFO_GET>(Library, "ADL_Display_DisplayInfo_Get");
    int iNum = 0;
    ADLDisplayInfo *lpInfo = nullptr;
    DisplayInfo(0, &iNum, &lpInfo, 0);
    // Shows the second record, index 1, so a list of one or none prints an empty name.
    std::printf("primary display: %.256s\n", iNum > 1 ? lpInfo[1].strDisplayName : "");
    std::fflush(stdout);
    std::free(lpInfo);
    iNum = 0;
    lpInfo = nullptr;
    DisplayInfo(0, &iNum, &lpInfo, 0);
    int iStatus = 0;
    bool bFound = false;
    for (int i = 0; i < iNum && !bFound; ++i) {
        if ((lpInfo[i].iDisplayInfoValue & 1) == 0) {
            continue;
        }
        char Name[600];
        // The longest result is 10 + 256 + 1 + 256 = 523 characters and a terminator, which fits
        // in 600.
        std::snprintf(Name,
                      sizeof Name,
                      "%s%.256s %.256s",
                      Prefix(lpInfo[i].iDisplayType),
                      lpInfo[i].strDisplayManufacturerName,
                      lpInfo[i].strDisplayName);
        std::printf("index: %ddisplay_name: %s\n", lpInfo[i].displayID.iDisplayLogicalIndex, Name);
        std::fflush(stdout);
        if (std::strstr(Name, "KX7_DISP") != nullptr) {
            bFound = true;
            if (SetPanel(Library, lpInfo[i].displayID.iDisplayLogicalIndex) != 0) {
                std::printf("adl interface Set mode error\n");
                iStatus = -1;
            }
        }
    }
    std::free(lpInfo);
    if (!bFound) {
        // A missing panel is reported but leaves the exit status at 0.
        std::printf("display KX7_DISP not found\n");
    }
    Entry<DESTROY>(Library, "ADL_Main_Control_Destroy")();
    FreeLibrary(Library);
    return iStatus;
}
