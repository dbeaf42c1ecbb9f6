// ADLDisplay: the program's binding to the vendor display library.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "vendor/adl_sdk.h"
#include "platform/library_loader.h"
#include "platform/pinned.h"

// One connected display.
struct DisplayDesc {
    std::string NameStr;  // type prefix, manufacturer name, " ", display name
    int DispIndex;        // logical index: the display index of later calls
};

// The library's entry points, with the signatures it exports.
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_LOCAL(Name, Type, Parameters) using Type = int(*) Parameters;
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_FIELD(Name, Type, Rank, Parameters) using Type = int(*) Parameters;
#include "vendor/adl_entry_points.def"

// The entry points that ADLDisplay holds in its fields, in their order.
enum class ADLEntryPoint : unsigned {
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes an enumerator
#define ADL_FIELD(Name, Type, Rank, Parameters) Name,
#include "vendor/adl_entry_points.def"
};
constexpr unsigned kHeldEntryPoints = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a term of the sum
#define ADL_FIELD(Name, Type, Rank, Parameters) +1
#include "vendor/adl_entry_points.def"
    ;
static_assert(kHeldEntryPoints <= 32, "an EntryPointSet holds one bit per entry point");

// The name the library exports an entry point by.
const char *EntryPointName(ADLEntryPoint EntryPoint);

// Entry points that a form of the program cannot do without, fixed when it
// is compiled.
class EntryPointSet {
public:
    constexpr EntryPointSet() = default;
    constexpr EntryPointSet(std::initializer_list<ADLEntryPoint> EntryPoints)
    {
        for (const ADLEntryPoint EntryPoint : EntryPoints) {
            // cppcheck-suppress useStlAlgorithm ; std::accumulate is not constexpr before C++20
            Bits |= Bit(EntryPoint);
        }
    }
    constexpr bool Holds(ADLEntryPoint EntryPoint) const { return (Bits & Bit(EntryPoint)) != 0; }

private:
    static constexpr unsigned Bit(ADLEntryPoint EntryPoint) { return 1U << static_cast<unsigned>(EntryPoint); }
    unsigned Bits = 0;
};

// A list that the library allocated through ADL_Main_Memory_Alloc, with its
// count; its one owner releases it with free, and may hand it on to another.
// A null list, or a count below 1, holds no records.
template <typename Record>
class LibraryList {
public:
    LibraryList() = default;
    ~LibraryList() { std::free(Records); }
    LibraryList(const LibraryList &) = delete;
    LibraryList &operator=(const LibraryList &) = delete;
    LibraryList(LibraryList &&Other) noexcept : Records(Other.Records), Count(Other.Count)
    {
        Other.Records = nullptr;
        Other.Count = 0;
    }
    LibraryList &operator=(LibraryList &&Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Records = Other.Records;
            Count = Other.Count;
            Other.Records = nullptr;
            Other.Count = 0;
        }
        return *this;
    }

    // Where a query writes the list and its count, as the library expects
    // them before a call: null and 0. A list held so far is released.
    Record **ListSlot()
    {
        Reset();
        return &Records;
    }
    int *CountSlot() { return &Count; }

    int Size() const { return Records != nullptr && Count > 0 ? Count : 0; }
    // Records promised but not handed back: a count above 0 with no list,
    // as when the allocation callback could give none.
    bool IsMissing() const { return Records == nullptr && Count > 0; }
    Record *begin() const { return Records; }
    Record *end() const { return Records + Size(); }
    Record &operator[](int Index) const { return Records[Index]; }

    // Releases the list: it holds no records after.
    void Reset()
    {
        std::free(Records);
        Records = nullptr;
        Count = 0;
    }

private:
    Record *Records = nullptr;
    int Count = 0;
};

// A display's possible modes and which of them is its current mode, read as
// the mode list reads them: the current-mode query's code is not looked at,
// and its first record, if any, is the current mode.
struct ModeListing {
    LibraryList<ADLMode> Modes;
    int CurrentIndex = -1;       // the last possible mode equal to the current one; -1 for none
    int CurrentOrientation = 0;  // the current mode's iOrientation, when CurrentIndex is set
};

// A library file that could not be loaded, and Windows' error.
struct LibraryLoadFailure {
    const char *FileName;
    unsigned long Error;
};

// Holds the loaded library, its entry points and the list of possible modes
// of the last mode query. Every operation returns ADL_OK on success, ADL_ERR
// or the library's own code otherwise.
class ADLDisplay {
public:
    ADLDisplay();
    ~ADLDisplay();
    // One object holds the library and the stored list.
    KX7_PINNED(ADLDisplay);

    // Loads and starts the library. Repeated calls after success do nothing.
    int InitADL();

    // What the last InitADL met: whether a library file loaded, whether its
    // create call was made, and the code that call returned, exactly.
    bool IsLoaded() const { return ADLDLL != nullptr; }
    HINSTANCE LoadedLibrary() const { return ADLDLL; }
    bool CreateWasCalled() const { return CreateCalled; }
    int CreateResult() const { return CreateCode; }
    // Each file that could not be loaded, in the order tried.
    const std::vector<LibraryLoadFailure> &LoadFailures() const { return Failures; }

    // One text per possible mode of the display, in the library's order, and
    // the index of the current mode and of its rotation (0 to 3 for 0, 90,
    // 180 and 270 degrees). The out-parameters are written only when the
    // current mode is among the possible ones.
    int GetModes(int DisplayIdx, std::vector<std::string> &Modes, int *ActiveModeIdx, int *ActiveRotationIdx);

    // Replaces Displays with the connected displays of adapter 0. A query
    // that cannot be made, or that promises records and hands back no list,
    // gives ADL_ERR, one that fails its negative code.
    int GetDisplays(std::vector<DisplayDesc> &Displays);

    // GetDisplays, with the display query's own code in QueryCode.
    int ReadDisplays(std::vector<DisplayDesc> &Displays, int &QueryCode);

    // The display name of the second display record; empty when there is none.
    std::string GetPrimaryDisplayName();

    // Sets entry ModeIndex of the last mode query's list, with Rotation in
    // degrees; ADL_ERR when that list is not DisplayIndex's.
    int SetMode(int DisplayIndex, int ModeIndex, int Rotation);

    // Sets the first possible mode of exactly these values, with rotation in
    // degrees, and writes "mode set" when it hands one to the library.
    int SetMode(int DisplayIndex, int iXRes, int iYRes, int iColourDepth, int fRefreshRate, int rotation);

    // Whether InitADL found the entry point.
    bool HasEntryPoint(ADLEntryPoint EntryPoint) const;

    // The first entry point of Needed, in the fields' order, that InitADL
    // did not find; null when it found them all.
    const char *FirstMissing(EntryPointSet Needed) const;

    // The typed queries beneath the operations above, and the one way to the
    // library's display calls: each asks the library once, keeps nothing in
    // the object, and returns the library's code, or ADL_ERR when the library
    // or the entry point is missing.

    // The display's current-mode list; record 0 is its current mode.
    int QueryCurrentModes(int DisplayIndex, LibraryList<ADLMode> &Modes) const;

    // The display's possible modes and its current one among them, as
    // GetModes lists them; the result is the possible-mode query's, or
    // ADL_ERR when the library lacks either query.
    int ReadModeListing(int DisplayIdx, ModeListing &Listing) const;

    // Record 0 of the current-mode list: ADL_ERR when there is none, the
    // query's code when it fails; the query's own code in QueryCode.
    int ReadCurrentMode(int DisplayIndex, ADLMode &Mode, int &QueryCode) const;

    // The display's possible modes, in the library's order.
    int QueryPossibleModes(int DisplayIndex, LibraryList<ADLMode> &Modes) const;

    // Hands the one record Mode to the library as the display's new mode.
    int SetDisplayMode(int DisplayIndex, ADLMode &Mode) const;

private:
    void ResolveEntryPoints();
    int QueryDisplayInfo(LibraryList<ADLDisplayInfo> &Infos) const;
    int StorePossibleModes(int DisplayIndex);

    HINSTANCE ADLDLL;
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a declaration
#define ADL_FIELD(Name, Type, Rank, Parameters) Type Name = nullptr;
#include "vendor/adl_entry_points.def"
    LibraryList<ADLMode> lpADLModes;
    int StoredModesDisplay;  // the display whose query filled lpADLModes
    bool Created;            // the library was created; a held but failed one is not
    bool CreateCalled = false;
    int CreateCode = ADL_OK;
    std::vector<LibraryLoadFailure> Failures;
};

// Equal width, height and depth, and a refresh rate of exactly RefreshRate:
// every int and every float is exact as a double, so the whole number of the
// fixed run and a record's float go through the same rule. A NaN equals
// nothing.
bool HasModeValues(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, double RefreshRate);

// HasModeValues, and the rotation iOrientation in degrees too.
bool IsInMode(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, double RefreshRate, int iOrientation);

// The index among the Count records of Modes of the current mode Current, by HasModeValues: the
// last entry that equals it, or -1 when none does.
int CurrentModeIndex(const ADLMode *Modes, int Count, const ADLMode &Current);

// The text by which the mode list shows a mode: "800x600 32 bpp 60 Hz ".
std::string ModeListText(const ADLMode &Mode);

// 0, 90, 180 and 270 degrees are indices 0 to 3; any other angle counts as 0.
int RotationIndex(int iOrientation);

// The allocation callback handed to the library: malloc of iSize bytes.
void *__stdcall ADL_Main_Memory_Alloc(int iSize);

// Frees *lpBuffer when it is non-null and nulls it.
void ADL_Main_Memory_Free(void **lpBuffer);
