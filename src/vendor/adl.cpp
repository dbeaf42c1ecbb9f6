#include "vendor/adl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "vendor/output_lines.h"

namespace {

// Tried in this order: a 32-bit program on 64-bit Windows finds its library
// under the second name.
const char *const kLibraryFileNames[] = {"atiadlxx.dll", "atiadlxy.dll"};

// The length of a fixed text field of the library; a name that fills the
// whole field has no terminator and ends at the field's end.
std::size_t FieldLength(const char (&Field)[ADL_MAX_PATH])
{
    return static_cast<std::size_t>(std::find(std::begin(Field), std::end(Field), '\0') - std::begin(Field));
}

std::string FieldText(const char (&Field)[ADL_MAX_PATH])
{
    return std::string(Field, FieldLength(Field));
}

const char *TypePrefix(int DisplayType)
{
    switch (DisplayType) {
    case ADL_DT_MONITOR: return "CRT:";
    case ADL_DT_TELEVISION: return "TV:";
    case ADL_DT_LCD_PANEL: return "LCD:";
    case ADL_DT_DIGITAL_FLAT_PANEL: return "DFP:";
    case ADL_DT_COMPONENT_VIDEO: return "CV:";
    case ADL_DT_PROJECTOR: return "Projector:";
    default: return "Unknown:";
    }
}

bool IsConnected(const ADLDisplayInfo &Info)
{
    return (Info.iDisplayInfoValue & ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED) != 0;
}

// Built in place: one allocation per display.
std::string ComposedName(const ADLDisplayInfo &Info)
{
    const char *const Prefix = TypePrefix(Info.iDisplayType);
    const std::size_t MakerLength = FieldLength(Info.strDisplayManufacturerName);
    const std::size_t NameLength = FieldLength(Info.strDisplayName);
    std::string Name;
    Name.reserve(std::char_traits<char>::length(Prefix) + MakerLength + 1 + NameLength);
    Name.append(Prefix)
        .append(Info.strDisplayManufacturerName, MakerLength)
        .append(1, ' ')
        .append(Info.strDisplayName, NameLength);
    return Name;
}

template <typename EntryPointType>
void Resolve(HINSTANCE Library, EntryPointType &Field, const char *Name)
{
    Field = FindLibraryEntryPointAs<EntryPointType>(Library, Name);
}

}  // namespace

bool HasModeValues(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, double RefreshRate)
{
    return Mode.iXRes == iXRes && Mode.iYRes == iYRes && Mode.iColourDepth == iColourDepth &&
           static_cast<double>(Mode.fRefreshRate) == RefreshRate;
}

bool IsInMode(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, double RefreshRate, int iOrientation)
{
    return HasModeValues(Mode, iXRes, iYRes, iColourDepth, RefreshRate) && Mode.iOrientation == iOrientation;
}

int CurrentModeIndex(const ADLMode *Modes, int Count, const ADLMode &Current)
{
    int Index = -1;
    // Not stopping at a match: the last matching entry wins.
    for (int k = 0; k < Count; ++k) {
        if (HasModeValues(Modes[k], Current.iXRes, Current.iYRes, Current.iColourDepth, Current.fRefreshRate)) {
            Index = k;
        }
    }
    return Index;
}

std::string ModeListText(const ADLMode &Mode)
{
    char ModeStr[256];
    // The longest text is under 100 characters: it is never cut.
    static_cast<void>(std::snprintf(ModeStr,
                                    sizeof ModeStr,
                                    "%dx%d %d bpp %.0f Hz ",
                                    Mode.iXRes,
                                    Mode.iYRes,
                                    Mode.iColourDepth,
                                    static_cast<double>(Mode.fRefreshRate)));
    return ModeStr;
}

int RotationIndex(int iOrientation)
{
    switch (iOrientation) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

void *__stdcall ADL_Main_Memory_Alloc(int iSize)
{
    return std::malloc(static_cast<std::size_t>(iSize));
}

void ADL_Main_Memory_Free(void **lpBuffer)
{
    if (*lpBuffer != nullptr) {
        std::free(*lpBuffer);
        *lpBuffer = nullptr;
    }
}

ADLDisplay::ADLDisplay() : ADLDLL(nullptr), StoredModesDisplay(0), Created(false) {}

ADLDisplay::~ADLDisplay()
{
    if (ADLDLL != nullptr) {
        const ADL_MAIN_CONTROL_DESTROY ADL_Main_Control_Destroy =
            FindLibraryEntryPointAs<ADL_MAIN_CONTROL_DESTROY>(ADLDLL, "ADL_Main_Control_Destroy");
        if (ADL_Main_Control_Destroy != nullptr) {
            ADL_Main_Control_Destroy();
        }
        UnloadLibrary(ADLDLL);
    }
}

int ADLDisplay::InitADL()
{
    if (ADLDLL != nullptr) {
        // A library that is held but could not be created stays unusable.
        return Created ? ADL_OK : ADL_ERR;
    }
    for (const char *FileName : kLibraryFileNames) {
        unsigned long Error = 0;
        ADLDLL = LoadSystemLibrary(FileName, &Error);
        if (ADLDLL != nullptr) {
            break;
        }
        Failures.push_back({FileName, Error});
    }
    if (ADLDLL == nullptr) {
        return ADL_ERR;
    }
    const ADL_MAIN_CONTROL_CREATE ADL_Main_Control_Create =
        FindLibraryEntryPointAs<ADL_MAIN_CONTROL_CREATE>(ADLDLL, "ADL_Main_Control_Create");
    if (ADL_Main_Control_Create == nullptr) {
        return ADL_ERR;
    }
    CreateCalled = true;
    CreateCode = ADL_Main_Control_Create(ADL_Main_Memory_Alloc, 1);
    // Only ADL_ERR means the library is unusable; its other codes are warnings.
    if (CreateCode == ADL_ERR) {
        return ADL_ERR;
    }
    Created = true;
    ResolveEntryPoints();
    return ADL_OK;
}

void ADLDisplay::ResolveEntryPoints()
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a term of a sum
#define ADL_FIELD(Name, Type, Rank, Parameters) +1
    constexpr int kNumFields = 0
#include "vendor/adl_entry_points.def"
        ;
    for (int Position = 0; Position < kNumFields; ++Position) {
        switch (Position) {
#define ADL_FIELD(Name, Type, Rank, Parameters)                                                                        \
    case Rank:                                                                                                         \
        Resolve(ADLDLL, Name, #Name);                                                                                  \
        break;
#include "vendor/adl_entry_points.def"
        default: break;
        }
    }
}

// Replaces the stored list with the display's possible modes.
int ADLDisplay::StorePossibleModes(int DisplayIndex)
{
    lpADLModes.Reset();
    StoredModesDisplay = DisplayIndex;
    return QueryPossibleModes(DisplayIndex, lpADLModes);
}

int ADLDisplay::QueryDisplayInfo(LibraryList<ADLDisplayInfo> &Infos) const
{
    if (ADLDLL == nullptr || ADL_Display_DisplayInfo_Get == nullptr) {
        return ADL_ERR;
    }
    return ADL_Display_DisplayInfo_Get(0, Infos.CountSlot(), Infos.ListSlot(), 0);  // adapter 0, cached information
}

int ADLDisplay::QueryCurrentModes(int DisplayIndex, LibraryList<ADLMode> &Modes) const
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr) {
        return ADL_ERR;
    }
    return ADL_Display_Modes_Get(0, DisplayIndex, Modes.CountSlot(), Modes.ListSlot());
}

int ADLDisplay::ReadCurrentMode(int DisplayIndex, ADLMode &Mode, int &QueryCode) const
{
    LibraryList<ADLMode> CurModes;
    const int ADL_Err = QueryCurrentModes(DisplayIndex, CurModes);
    QueryCode = ADL_Err;
    if (ADL_Err < 0) {
        return ADL_Err;
    }
    if (CurModes.Size() == 0) {
        return ADL_ERR;
    }
    Mode = CurModes[0];
    return ADL_OK;
}

int ADLDisplay::QueryPossibleModes(int DisplayIndex, LibraryList<ADLMode> &Modes) const
{
    if (ADLDLL == nullptr || ADL_Display_PossibleMode_Get == nullptr) {
        return ADL_ERR;
    }
    // The display index goes where the other queries take the adapter index.
    return ADL_Display_PossibleMode_Get(DisplayIndex, Modes.CountSlot(), Modes.ListSlot());
}

int ADLDisplay::SetDisplayMode(int DisplayIndex, ADLMode &Mode) const
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Set == nullptr) {
        return ADL_ERR;
    }
    return ADL_Display_Modes_Set(0, DisplayIndex, 1, &Mode);
}

int ADLDisplay::ReadModeListing(int DisplayIdx, ModeListing &Listing) const
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr || ADL_Display_PossibleMode_Get == nullptr) {
        return ADL_ERR;
    }
    // The current mode's code is not looked at: a missing one only marks none.
    LibraryList<ADLMode> CurModes;
    static_cast<void>(QueryCurrentModes(DisplayIdx, CurModes));
    const int ADL_Err = QueryPossibleModes(DisplayIdx, Listing.Modes);
    if (CurModes.Size() > 0) {
        Listing.CurrentIndex = CurrentModeIndex(Listing.Modes.begin(), Listing.Modes.Size(), CurModes[0]);
        Listing.CurrentOrientation = CurModes[0].iOrientation;
    }
    return ADL_Err;
}

int ADLDisplay::GetModes(int DisplayIdx, std::vector<std::string> &Modes, int *ActiveModeIdx, int *ActiveRotationIdx)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr || ADL_Display_PossibleMode_Get == nullptr) {
        return ADL_ERR;
    }
    Modes.clear();
    lpADLModes.Reset();
    StoredModesDisplay = DisplayIdx;
    ModeListing Listing;
    const int ADL_Err = ReadModeListing(DisplayIdx, Listing);
    std::transform(Listing.Modes.begin(), Listing.Modes.end(), std::back_inserter(Modes), ModeListText);
    if (Listing.CurrentIndex >= 0) {
        *ActiveModeIdx = Listing.CurrentIndex;
        *ActiveRotationIdx = RotationIndex(Listing.CurrentOrientation);
    }
    lpADLModes = std::move(Listing.Modes);
    return ADL_Err;
}

bool ADLDisplay::HasEntryPoint(ADLEntryPoint EntryPoint) const
{
    switch (EntryPoint) {
// NOLINTBEGIN(bugprone-macro-parentheses): it pastes a statement
// clang-format would join the include to the macro's last line.
// clang-format off
#define ADL_FIELD(Name, Type, Rank, Parameters) \
    case ADLEntryPoint::Name: return Name != nullptr;
#include "vendor/adl_entry_points.def"
        // clang-format on
        // NOLINTEND(bugprone-macro-parentheses)
    }
    return false;
}

const char *ADLDisplay::FirstMissing(EntryPointSet Needed) const
{
// NOLINTBEGIN(bugprone-macro-parentheses): it pastes a statement
#define ADL_FIELD(Name, Type, Rank, Parameters)                                                                        \
    if (Needed.Holds(ADLEntryPoint::Name) && !HasEntryPoint(ADLEntryPoint::Name)) {                                    \
        return #Name;                                                                                                  \
    }
#include "vendor/adl_entry_points.def"
    // NOLINTEND(bugprone-macro-parentheses)
    return nullptr;
}

const char *EntryPointName(ADLEntryPoint EntryPoint)
{
    static const char *const Names[] = {
#define ADL_FIELD(Name, Type, Rank, Parameters) #Name,
#include "vendor/adl_entry_points.def"
    };
    return Names[static_cast<unsigned>(EntryPoint)];
}

int ADLDisplay::GetDisplays(std::vector<DisplayDesc> &Displays)
{
    int QueryCode = ADL_OK;
    return ReadDisplays(Displays, QueryCode);
}

int ADLDisplay::ReadDisplays(std::vector<DisplayDesc> &Displays, int &QueryCode)
{
    if (ADLDLL == nullptr || ADL_Display_DisplayInfo_Get == nullptr) {
        QueryCode = ADL_ERR;
        return ADL_ERR;
    }
    Displays.clear();
    LibraryList<ADLDisplayInfo> Infos;
    const int ADL_Err = QueryDisplayInfo(Infos);
    QueryCode = ADL_Err;
    // A failed query is no empty desk: its list, if any, is not read; nor
    // is a list that was promised and not handed back.
    if (ADL_Err < 0) {
        return ADL_Err;
    }
    if (Infos.IsMissing()) {
        return ADL_ERR;
    }
    for (const ADLDisplayInfo &Info : Infos) {
        if (IsConnected(Info)) {
            Displays.push_back(DisplayDesc{ComposedName(Info), Info.displayID.iDisplayLogicalIndex});
        }
    }
    return ADL_OK;
}

std::string ADLDisplay::GetPrimaryDisplayName()
{
    LibraryList<ADLDisplayInfo> Infos;
    static_cast<void>(QueryDisplayInfo(Infos));  // the name is all the caller asks for
    // The primary display is the second record, connected or not.
    return Infos.Size() >= 2 ? FieldText(Infos[1].strDisplayName) : std::string();
}

int ADLDisplay::SetMode(int DisplayIndex, int ModeIndex, int Rotation)
{
    if (DisplayIndex != StoredModesDisplay || ModeIndex < 0 || ModeIndex >= lpADLModes.Size()) {
        return ADL_ERR;
    }
    ADLMode &StoredMode = lpADLModes[ModeIndex];
    // The new orientation stays in the stored entry whatever the library says.
    StoredMode.iOrientation = Rotation;
    return SetDisplayMode(DisplayIndex, StoredMode);
}

int ADLDisplay::SetMode(int DisplayIndex, int iXRes, int iYRes, int iColourDepth, int fRefreshRate, int rotation)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr || ADL_Display_PossibleMode_Get == nullptr ||
        ADL_Display_Modes_Set == nullptr) {
        return ADL_ERR;
    }
    // The current mode is asked for as the library expects before a change;
    // none of its values is used.
    LibraryList<ADLMode> CurModes;
    static_cast<void>(QueryCurrentModes(DisplayIndex, CurModes));
    const int ADL_Err = StorePossibleModes(DisplayIndex);
    const ADLMode *const End = lpADLModes.end();
    const ADLMode *const Found =
        std::find_if(static_cast<const ADLMode *>(lpADLModes.begin()), End, [&](const ADLMode &Mode) {
            return HasModeValues(Mode, iXRes, iYRes, iColourDepth, fRefreshRate);
        });
    if (Found == End) {
        // No such mode: nothing was changed, which is no success.
        return ADL_Err == ADL_OK ? ADL_ERR : ADL_Err;
    }
    ADLMode NewMode = *Found;
    NewMode.iOrientation = rotation;
    const int ADL_SetErr = SetDisplayMode(DisplayIndex, NewMode);
    std::puts(kModeSetLine);
    return ADL_SetErr;
}
