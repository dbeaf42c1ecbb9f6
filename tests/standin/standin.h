// A stand-in for the vendor display library, driven by a scenario and keeping
// a journal of every call made into it. The same code runs in-process for the
// native tests and as a Windows DLL under Wine.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "adl_sdk.h"

namespace standin {

// How one list query answers.
struct ListReply {
    int iResult = ADL_OK;
    bool bNullList = false;  // hands back no list
    bool bCountSet = false;  // reports iCount instead of the number of records
    int iCount = 0;
};

// What the library knows of one display index.
struct DisplayModes {
    ListReply CurrentReply;
    std::vector<ADLMode> CurrentModes;
    ListReply PossibleReply;
    std::vector<ADLMode> PossibleModes;
    int iSetResult = ADL_OK;
};

struct Scenario {
    std::set<std::string> Files;               // library file names that load
    std::set<std::string> MissingEntryPoints;  // names the library does not export
    int iCreateResult = ADL_OK;
    int iDestroyResult = ADL_OK;
    bool bAllocationFails = false;  // as if the callback returned null
    bool bKeepJournal = true;       // off for benchmarks, which call millions of times
    ListReply DisplayInfoReply;
    std::vector<ADLDisplayInfo> Displays;
    std::map<int, DisplayModes> Modes;  // by display index
};

// Parses the scenario's text form; throws std::runtime_error naming the line.
Scenario ParseScenario(const std::string &Text);

// Starts afresh with Scenario and an empty journal.
void Reset(const Scenario &Scenario);

// Every call made since the last Reset, one line each.
const std::vector<std::string> &Journal();

// Records that the library was loaded from Folder as FileName, or unloaded.
void JournalAttach(const std::string &Folder, const std::string &FileName);
void JournalDetach(bool bByFreeLibrary);

// The scenario in force, read on first use from the file that
// KX7_STANDIN_SCENARIO names unless Reset came first. When
// KX7_STANDIN_JOURNAL names a file, each journal line is appended to it too.
const Scenario &Current();

// The exported entry points by name, for an in-process loader.
struct Export {
    const char *Name;
    void (*Address)(void);
};
const std::vector<Export> &Exports();

}  // namespace standin

// The entry points, with the vendor's names and conventions.
extern "C" {
int ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK Callback, int iEnumConnectedAdapters);
int ADL_Main_Control_Destroy();
int ADL_Adapter_NumberOfAdapters_Get(int *lpNumAdapters);
int ADL_Adapter_AdapterInfo_Get(LPAdapterInfo lpInfo, int iInputSize);
int ADL_Adapter_Active_Get(int iAdapterIndex, int *lpStatus);
int ADL_Display_DisplayInfo_Get(int iAdapterIndex, int *lpNumDisplays, ADLDisplayInfo **lppInfo, int iForceDetect);
int ADL_Display_Modes_Get(int iAdapterIndex, int iDisplayIndex, int *lpNumModes, ADLMode **lppModes);
int ADL_Display_Modes_Set(int iAdapterIndex, int iDisplayIndex, int iNumModes, ADLMode *lpModes);
int ADL_Display_ModeTimingOverride_Get(int iAdapterIndex, int iDisplayIndex, ADLDisplayMode *lpModeIn,
                                       ADLDisplayModeInfo *lpModeInfoOut);
int ADL_Display_ModeTimingOverride_Set(int iAdapterIndex, int iDisplayIndex, ADLDisplayModeInfo *lpMode,
                                       int iForceUpdate);
int ADL_Display_ModeTimingOverrideList_Get(int iAdapterIndex, int iDisplayIndex, int iMaxNumOfOverrides,
                                           ADLDisplayModeInfo *lpModeInfoList, int *lpNumOfOverrides);
int ADL_Adapter_VideoBiosInfo_Get(int iAdapterIndex, ADLBiosInfo *lpBiosInfo);
int ADL_Display_PossibleMode_Get(int iAdapterIndex, int *lpNumModes, ADLMode **lppModes);
}
