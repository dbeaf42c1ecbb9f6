#include "adl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Tried in this order: a 32-bit program on 64-bit Windows finds its library
// under the second name.
const char *const LibraryFileNames[] = {"atiadlxx.dll", "atiadlxy.dll"};

// The records of a list that the library returned: none when the list is
// null or its count is not positive.
int UsableCount(const void *lpList, int iNum)
{
    return lpList != nullptr && iNum > 0 ? iNum : 0;
}

// A list that the library allocated through ADL_Main_Memory_Alloc for one
// operation; released with free when the operation ends.
template <typename Record>
class ReturnedList {
public:
    ReturnedList(Record *lpRecords, int iNum) : lpRecords(lpRecords), iNumRecords(UsableCount(lpRecords, iNum)) {}
    ~ReturnedList() { std::free(lpRecords); }
    ReturnedList(const ReturnedList &) = delete;
    ReturnedList &operator=(const ReturnedList &) = delete;
    ReturnedList(ReturnedList &&) = delete;
    ReturnedList &operator=(ReturnedList &&) = delete;

    int Count() const { return iNumRecords; }
    const Record &operator[](int i) const { return lpRecords[i]; }

private:
    Record *lpRecords;
    int iNumRecords;
};

ReturnedList<ADLDisplayInfo> QueryDisplayInfo(ADL_DISPLAY_DISPLAYINFO_GET Query, int &ADL_Err)
{
    int iNumDisp = 0;
    LPADLDisplayInfo disp = nullptr;
    ADL_Err = Query(0, &iNumDisp, &disp, 0);  // adapter 0, cached information
    return ReturnedList<ADLDisplayInfo>(disp, iNumDisp);
}

ReturnedList<ADLMode> QueryCurrentModes(ADL_DISPLAY_MODES_GET Query, int DisplayIndex, int &ADL_Err)
{
    int iNumModes = 0;
    LPADLMode lpADLCurMode = nullptr;
    ADL_Err = Query(0, DisplayIndex, &iNumModes, &lpADLCurMode);
    return ReturnedList<ADLMode>(lpADLCurMode, iNumModes);
}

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

const char *TypePrefix(int iDisplayType)
{
    switch (iDisplayType) {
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
    const std::size_t iMakerLength = FieldLength(Info.strDisplayManufacturerName);
    const std::size_t iNameLength = FieldLength(Info.strDisplayName);
    std::string Name;
    Name.reserve(std::char_traits<char>::length(Prefix) + iMakerLength + 1 + iNameLength);
    Name.append(Prefix)
        .append(Info.strDisplayManufacturerName, iMakerLength)
        .append(1, ' ')
        .append(Info.strDisplayName, iNameLength);
    return Name;
}

// Exact values on both sides: every int and every float is exact as a double,
// and a NaN equals nothing.
bool IsRequestedMode(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, int fRefreshRate)
{
    return Mode.iXRes == iXRes && Mode.iYRes == iYRes && Mode.iColourDepth == iColourDepth &&
           static_cast<double>(Mode.fRefreshRate) == static_cast<double>(fRefreshRate);
}

std::string ModeText(const ADLMode &Mode)
{
    char ModeStr[256];
    // The longest text is under 100 characters: it is never cut.
    static_cast<void>(std::snprintf(ModeStr, sizeof ModeStr, "%dx%d %d bpp %.0f Hz ", Mode.iXRes, Mode.iYRes,
                                    Mode.iColourDepth, static_cast<double>(Mode.fRefreshRate)));
    return ModeStr;
}

template <typename EntryPointType>
void Resolve(HINSTANCE Library, EntryPointType &Field, const char *Name)
{
    Field = FindLibraryEntryPointAs<EntryPointType>(Library, Name);
}

}  // namespace

bool IsSameMode(const ADLMode &Mode, const ADLMode &Other)
{
    return Mode.iXRes == Other.iXRes && Mode.iYRes == Other.iYRes && Mode.iColourDepth == Other.iColourDepth &&
           Mode.fRefreshRate == Other.fRefreshRate;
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

ADLDisplay::ADLDisplay() : ADLDLL(nullptr), lpADLModes(nullptr), iNumADLModes(0), iADLModesDisplay(0), bCreated(false)
{
}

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
    std::free(lpADLModes);
}

int ADLDisplay::InitADL()
{
    if (ADLDLL != nullptr) {
        // A library that is held but could not be created stays unusable.
        return bCreated ? ADL_OK : ADL_ERR;
    }
    for (const char *FileName : LibraryFileNames) {
        ADLDLL = LoadSystemLibrary(FileName);
        if (ADLDLL != nullptr) {
            break;
        }
    }
    if (ADLDLL == nullptr) {
        return ADL_ERR;
    }
    const ADL_MAIN_CONTROL_CREATE ADL_Main_Control_Create =
        FindLibraryEntryPointAs<ADL_MAIN_CONTROL_CREATE>(ADLDLL, "ADL_Main_Control_Create");
    // Only ADL_ERR means the library is unusable; its other codes are warnings.
    if (ADL_Main_Control_Create == nullptr || ADL_Main_Control_Create(ADL_Main_Memory_Alloc, 1) == ADL_ERR) {
        return ADL_ERR;
    }
    bCreated = true;
    ResolveEntryPoints();
    return ADL_OK;
}

void ADLDisplay::ResolveEntryPoints()
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): it pastes a term of a sum
#define ADL_FIELD(Name, Type, Rank, Parameters) +1
    constexpr int iNumFields = 0
#include "adl_entry_points.def"
        ;
    for (int iRank = 0; iRank < iNumFields; ++iRank) {
        switch (iRank) {
#define ADL_FIELD(Name, Type, Rank, Parameters) \
    case Rank: Resolve(ADLDLL, Name, #Name); break;
#include "adl_entry_points.def"
        default: break;
        }
    }
}

// Replaces the stored list with the display's possible modes.
int ADLDisplay::QueryPossibleModes(int DisplayIndex)
{
    std::free(lpADLModes);
    lpADLModes = nullptr;
    iNumADLModes = 0;
    iADLModesDisplay = DisplayIndex;
    int iNumModes = 0;
    // The display index goes where the other queries take the adapter index.
    const int ADL_Err = ADL_Display_PossibleMode_Get(DisplayIndex, &iNumModes, &lpADLModes);
    iNumADLModes = UsableCount(lpADLModes, iNumModes);
    return ADL_Err;
}

int ADLDisplay::GetModes(int DisplayIdx, std::vector<std::string> &Modes, int *ActiveModeIdx, int *ActiveRotationIdx)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr || ADL_Display_PossibleMode_Get == nullptr) {
        return ADL_ERR;
    }
    Modes.clear();
    int ADL_CurErr = ADL_OK;  // not looked at: a missing current mode only marks none
    const ReturnedList<ADLMode> CurModes = QueryCurrentModes(ADL_Display_Modes_Get, DisplayIdx, ADL_CurErr);
    const int ADL_Err = QueryPossibleModes(DisplayIdx);
    for (int i = 0; i < iNumADLModes; ++i) {
        Modes.push_back(ModeText(lpADLModes[i]));
        // Not stopping at a match: the last matching entry wins.
        if (CurModes.Count() > 0 && IsSameMode(lpADLModes[i], CurModes[0])) {
            *ActiveModeIdx = i;
            *ActiveRotationIdx = RotationIndex(CurModes[0].iOrientation);
        }
    }
    return ADL_Err;
}

bool ADLDisplay::HasEntryPoint(const char *Name) const
{
    const std::string Wanted = Name;
// NOLINTBEGIN(bugprone-macro-parentheses): it pastes a statement
#define ADL_FIELD(Name, Type, Rank, Parameters) \
    if (Wanted == #Name) {                      \
        return Name != nullptr;                 \
    }
#include "adl_entry_points.def"
    // NOLINTEND(bugprone-macro-parentheses)
    return false;
}

int ADLDisplay::GetCurrentMode(int DisplayIndex, ADLMode &Mode)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr) {
        return ADL_ERR;
    }
    int ADL_Err = ADL_OK;
    const ReturnedList<ADLMode> CurModes = QueryCurrentModes(ADL_Display_Modes_Get, DisplayIndex, ADL_Err);
    if (ADL_Err < 0) {
        return ADL_Err;
    }
    if (CurModes.Count() == 0) {
        return ADL_ERR;
    }
    Mode = CurModes[0];
    return ADL_OK;
}

int ADLDisplay::GetPossibleModes(int DisplayIndex, std::vector<ADLMode> &Modes)
{
    if (ADLDLL == nullptr || ADL_Display_PossibleMode_Get == nullptr) {
        return ADL_ERR;
    }
    const int ADL_Err = QueryPossibleModes(DisplayIndex);
    Modes.assign(lpADLModes, lpADLModes + iNumADLModes);
    return ADL_Err;
}

int ADLDisplay::GetDisplays(std::vector<DisplayDesc> &Displays)
{
    if (ADLDLL == nullptr || ADL_Display_DisplayInfo_Get == nullptr) {
        return ADL_ERR;
    }
    Displays.clear();
    int ADL_Err = ADL_OK;
    const ReturnedList<ADLDisplayInfo> Infos = QueryDisplayInfo(ADL_Display_DisplayInfo_Get, ADL_Err);
    // A failed query is no empty desk: its list, if any, is not read.
    if (ADL_Err < 0) {
        return ADL_Err;
    }
    for (int i = 0; i < Infos.Count(); ++i) {
        if (IsConnected(Infos[i])) {
            Displays.push_back(DisplayDesc{ComposedName(Infos[i]), Infos[i].displayID.iDisplayLogicalIndex});
        }
    }
    return ADL_OK;
}

std::string ADLDisplay::GetPrimaryDisplayName()
{
    if (ADLDLL == nullptr || ADL_Display_DisplayInfo_Get == nullptr) {
        return std::string();
    }
    int ADL_Err = ADL_OK;  // the name is all the caller asks for
    const ReturnedList<ADLDisplayInfo> Infos = QueryDisplayInfo(ADL_Display_DisplayInfo_Get, ADL_Err);
    // The primary display is the second record, connected or not.
    return Infos.Count() >= 2 ? FieldText(Infos[1].strDisplayName) : std::string();
}

int ADLDisplay::SetMode(int DisplayIndex, int ModeIndex, int Rotation)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Set == nullptr || DisplayIndex != iADLModesDisplay || ModeIndex < 0 ||
        ModeIndex >= iNumADLModes) {
        return ADL_ERR;
    }
    ADLMode &StoredMode = lpADLModes[ModeIndex];
    // The new orientation stays in the stored entry whatever the library says.
    StoredMode.iOrientation = Rotation;
    return ADL_Display_Modes_Set(0, DisplayIndex, 1, &StoredMode);
}

int ADLDisplay::SetMode(int DisplayIndex, int iXRes, int iYRes, int iColourDepth, int fRefreshRate, int rotation)
{
    if (ADLDLL == nullptr || ADL_Display_Modes_Get == nullptr || ADL_Display_PossibleMode_Get == nullptr ||
        ADL_Display_Modes_Set == nullptr) {
        return ADL_ERR;
    }
    // The current mode is asked for as the library expects before a change;
    // none of its values is used.
    int ADL_CurErr = ADL_OK;
    const ReturnedList<ADLMode> CurModes = QueryCurrentModes(ADL_Display_Modes_Get, DisplayIndex, ADL_CurErr);
    const int ADL_Err = QueryPossibleModes(DisplayIndex);
    for (int i = 0; i < iNumADLModes; ++i) {
        if (IsRequestedMode(lpADLModes[i], iXRes, iYRes, iColourDepth, fRefreshRate)) {
            ADLMode NewMode = lpADLModes[i];
            NewMode.iOrientation = rotation;
            const int ADL_SetErr = ADL_Display_Modes_Set(0, DisplayIndex, 1, &NewMode);
            std::puts("mode set");
            return ADL_SetErr;
        }
    }
    // No such mode: nothing was changed, which is no success.
    return ADL_Err == ADL_OK ? ADL_ERR : ADL_Err;
}
