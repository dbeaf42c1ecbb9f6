// ADLDisplay: the program's binding to the vendor display library.
#pragma once

#include <string>
#include <vector>

#include "adl_sdk.h"
#include "library_loader.h"

// One connected display.
struct DisplayDesc {
    std::string NameStr;  // type prefix, manufacturer name, " ", display name
    int DispIndex;        // logical index: the display index of later calls
};

// The library's entry points, with the signatures it exports.
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_LOCAL(Name, Type, Parameters) typedef int(*Type) Parameters;
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_FIELD(Name, Type, Rank, Parameters) typedef int(*Type) Parameters;
#include "adl_entry_points.def"

// Holds the loaded library, its entry points and the list of possible modes
// of the last mode query. Every operation returns ADL_OK on success, ADL_ERR
// or the library's own code otherwise.
class ADLDisplay {
public:
    ADLDisplay();
    ~ADLDisplay();
    // One object holds the library and the stored list.
    ADLDisplay(const ADLDisplay &) = delete;
    ADLDisplay &operator=(const ADLDisplay &) = delete;
    ADLDisplay(ADLDisplay &&) = delete;
    ADLDisplay &operator=(ADLDisplay &&) = delete;

    // Loads and starts the library. Repeated calls after success do nothing.
    int InitADL();

    // One text per possible mode of the display, in the library's order, and
    // the index of the current mode and of its rotation (0 to 3 for 0, 90,
    // 180 and 270 degrees). The out-parameters are written only when the
    // current mode is among the possible ones.
    int GetModes(int DisplayIdx, std::vector<std::string> &Modes, int *ActiveModeIdx, int *ActiveRotationIdx);

    // Replaces Displays with the connected displays of adapter 0. A query
    // that cannot be made gives ADL_ERR, one that fails its negative code.
    int GetDisplays(std::vector<DisplayDesc> &Displays);

    // The display name of the second display record; empty when there is none.
    std::string GetPrimaryDisplayName();

    // Sets entry ModeIndex of the last mode query's list, with Rotation in
    // degrees; ADL_ERR when that list is not DisplayIndex's.
    int SetMode(int DisplayIndex, int ModeIndex, int Rotation);

    // Whether InitADL found the entry point Name among those the object holds.
    bool HasEntryPoint(const char *Name) const;

    // The display's current mode: record 0 of the current-mode query.
    // ADL_ERR when the query cannot be made or returns no record, the
    // query's code when it fails.
    int GetCurrentMode(int DisplayIndex, ADLMode &Mode);

    // The display's possible modes, in the library's order; the stored list
    // becomes this query's, for SetMode by index. The result is the query's.
    int GetPossibleModes(int DisplayIndex, std::vector<ADLMode> &Modes);

    // Sets the first possible mode of exactly these values, with rotation in
    // degrees, and writes "mode set" when it hands one to the library.
    int SetMode(int DisplayIndex, int iXRes, int iYRes, int iColourDepth, int fRefreshRate, int rotation);

private:
    void ResolveEntryPoints();
    int QueryPossibleModes(int DisplayIndex);

    HINSTANCE ADLDLL;
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_FIELD(Name, Type, Rank, Parameters) Type Name = nullptr;
#include "adl_entry_points.def"
    LPADLMode lpADLModes;
    int iNumADLModes;      // records in lpADLModes, so that an index can be checked
    int iADLModesDisplay;  // the display whose query filled lpADLModes
    bool bCreated;     // the library was created; a held but failed one is not
};

// Equal width, height and depth and the same single-precision refresh rate,
// exactly: the test by which a possible mode is the current one. A NaN
// equals nothing.
bool IsSameMode(const ADLMode &Mode, const ADLMode &Other);

// 0, 90, 180 and 270 degrees are indices 0 to 3; any other angle counts as 0.
int RotationIndex(int iOrientation);

// The allocation callback handed to the library: malloc of iSize bytes.
void *__stdcall ADL_Main_Memory_Alloc(int iSize);

// Frees *lpBuffer when it is non-null and nulls it.
void ADL_Main_Memory_Free(void **lpBuffer);
