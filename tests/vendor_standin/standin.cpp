/*
 * Answers the display library's calls from one process-wide State, which holds the scenario, the
 * journal and the counters that let an answer change from one call to the next. Current reads the
 * scenario from the environment on first use, unless Reset has put one in place. A query journals
 * how it was called, picks its records from the scenario and returns them through HandBack, in
 * memory taken from the callback that the create call stored. A mode change waits in Pending until
 * enough reads of that display have passed, and then becomes part of the scenario itself, so later
 * reads find it there. No locking guards any of this.
 */
#include "standin.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "callback_call.h"
#include "scenario/language.h"

namespace standin {
namespace {

// Reset replaces the whole object, so a member added here starts afresh with each scenario unless
// Reset carries it over, as it does iResets.
struct State {
    Scenario Scene;
    bool bConfigured = false;
    bool bBroken = false;  // the scenario file could not be read
    std::vector<std::string> Lines;
    std::string JournalFile;
    std::string StateFile;  // where applied changes outlast the process, as a driver keeps them
    ADL_MAIN_MALLOC_CALLBACK Callback = nullptr;
    int iCreateCalls = 0;
    int iLoadAttempts = 0;
    int iDisplayQueries = 0;
    int iResets = 0;                     // for the stand-ins that keep state of their own
    std::map<int, int> PossibleQueries;  // by display
    // Accepted changes not yet shown in the current mode, by display, with
    // the reads still to come before they are.
    std::map<int, std::pair<ADLMode, int>> Pending;
};

// Never destroyed: the library is unloaded at process exit after static
// objects may already be gone, and that unload is journalled too.
State &TheState()
{
    static State *const lpState = new State;
    return *lpState;
}

// Does not load the scenario itself: until something has called Current, JournalFile is empty and
// a line is kept in memory only.
void Note(const std::string &Line)
{
    State &S = TheState();
    if (!S.Scene.bKeepJournal) {
        return;
    }
    S.Lines.push_back(Line);
    if (!S.JournalFile.empty()) {
        // Opened per line so that nothing is lost if the process dies.
        if (FILE *lpFile = std::fopen(S.JournalFile.c_str(), "ab")) {
            std::fputs((Line + "\n").c_str(), lpFile);
            std::fclose(lpFile);
        }
    }
}

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        throw std::runtime_error("cannot read " + Path);
    }
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void ConfigureFromEnvironment(State &S)
{
    // Set before anything can fail, so the environment is read once even when there is no scenario
    // or it cannot be parsed.
    S.bConfigured = true;
    // The journal's name is taken before the scenario is read, so that a scenario error still
    // reaches the journal file.
    if (const char *lpJournal = std::getenv("KX7_STANDIN_JOURNAL")) {
        S.JournalFile = lpJournal;
    }
    if (const char *lpState = std::getenv("KX7_STANDIN_STATE")) {
        S.StateFile = lpState;
    }
    const char *lpScenario = std::getenv("KX7_STANDIN_SCENARIO");
    if (lpScenario == nullptr) {
        return;
    }
    try {
        std::string Text = ReadFile(lpScenario);
        // The state file need not exist yet, as on a first run. Its text goes after the
        // scenario's, so the changes kept from earlier runs are parsed last.
        if (!S.StateFile.empty() && std::ifstream(S.StateFile)) {
            Text += ReadFile(S.StateFile);
        }
        S.Scene = scenario::ParseLibrary(Text, lpScenario);
    } catch (const std::exception &Error) {
        // The scene keeps its defaults, journal included, and every create call then returns
        // ADL_ERR, so a bad scenario cannot pass for a working library.
        S.bBroken = true;
        Note(std::string("scenario error: ") + Error.what());
    }
}

// Gives the shortest text that reads back as the same float, whatever the locale: 60.0f becomes
// "60" and 59.94f becomes "59.94".
std::string FloatText(float fValue)
{
    char Text[64];
    const std::to_chars_result Result = std::to_chars(Text, Text + sizeof Text, fValue);
    return std::string(Text, Result.ptr);
}

std::string ModeRecordText(const ADLMode &Mode)
{
    std::ostringstream Text;
    Text << "adapter=" << Mode.iAdapterIndex << " id=" << Mode.displayID.iDisplayLogicalIndex << ','
         << Mode.displayID.iDisplayPhysicalIndex << ',' << Mode.displayID.iDisplayLogicalAdapterIndex << ','
         << Mode.displayID.iDisplayPhysicalAdapterIndex << " xpos=" << Mode.iXPos << " ypos=" << Mode.iYPos
         << " x=" << Mode.iXRes << " y=" << Mode.iYRes << " bpp=" << Mode.iColourDepth
         << " hz=" << FloatText(Mode.fRefreshRate) << " orient=" << Mode.iOrientation << " flag=" << Mode.iModeFlag
         << " mask=" << Mode.iModeMask << " value=" << Mode.iModeValue;
    return Text.str();
}

// How the caller prepared a count and a list pointer before the call.
template <typename Record>
std::string ArgumentsText(const int *lpNum, Record *const *lppList)
{
    // Reads the count as the caller left it, so this has to run before HandBack overwrites it. A
    // zeroed count with a null list pointer gives "count=0 list=null".
    const std::string Count = lpNum != nullptr ? std::to_string(*lpNum) : "none";
    const std::string List = lppList == nullptr ? "none" : *lppList == nullptr ? "null" : "set";
    return "count=" + Count + " list=" + List;
}

// Tries the callback with a one-byte request, so a callback that counts its calls sees one from
// the create call itself. A wrong calling convention is reported ahead of whether memory came
// back.
std::string DescribeCallback(ADL_MAIN_MALLOC_CALLBACK Callback)
{
    if (Callback == nullptr) {
        return "null";
    }
    bool bPopped = false;
    void *lpProbe = CallAllocationCallback(Callback, 1, &bPopped);
    // Frees with the C runtime's free, so the callback has to allocate with the matching malloc.
    std::free(lpProbe);
    if (!bPopped) {
        return "keeps-argument";
    }
    return lpProbe != nullptr ? "allocates" : "no-memory";
}

// A copy of Records in memory from the caller's callback; null without one.
template <typename Record>
Record *AllocateList(const std::vector<Record> &Records)
{
    ADL_MAIN_MALLOC_CALLBACK Callback = TheState().Callback;
    if (Callback == nullptr) {
        return nullptr;
    }
    // Asks for at least one byte, so an empty list still comes back as a non-null pointer,
    // distinct from the null list of bNullList.
    const std::size_t iBytes = std::max<std::size_t>(1, Records.size() * sizeof(Record));
    bool bPopped = false;
    void *lpList = CallAllocationCallback(Callback, static_cast<int>(iBytes), &bPopped);
    // The callback is still called, and its memory released here, so the caller sees a request
    // followed by a null list.
    if (Current().bAllocationFails) {
        std::free(lpList);
        return nullptr;
    }
    if (lpList != nullptr && !Records.empty()) {
        std::memcpy(lpList, Records.data(), Records.size() * sizeof(Record));
    }
    return static_cast<Record *>(lpList);
}

// Count and list are set independently, and either pointer may be null. With two records and a
// reply that sets iCount to 5, the caller is told 5 but gets memory for two. A failed allocation
// changes neither the count nor the result.
template <typename Record>
int HandBack(const ListReply &Reply, const std::vector<Record> &Records, int *lpNum, Record **lppList)
{
    if (lpNum != nullptr) {
        *lpNum = Reply.bCountSet ? Reply.iCount : static_cast<int>(Records.size());
    }
    if (lppList != nullptr) {
        *lppList = Reply.bNullList ? nullptr : AllocateList(Records);
    }
    return Reply.iResult;
}

// A display the scenario does not mention gets the defaults: ADL_OK, no modes, and changes
// accepted that show at the next read. The lookup adds no entry to the map.
const DisplayModes &ModesOf(int iDisplayIndex)
{
    static const DisplayModes None;
    const std::map<int, DisplayModes> &Modes = Current().Modes;
    const auto Found = Modes.find(iDisplayIndex);
    return Found != Modes.end() ? Found->second : None;
}

// Appends the change to the state file, if there is one, as the statement
// that makes it the current mode of the next run.
void KeepChange(int iDisplayIndex, const ADLMode &Mode)
{
    const std::string &StateFile = TheState().StateFile;
    if (StateFile.empty()) {
        return;
    }
    // Appends, so after two changes the file holds both statements in the order they took effect.
    std::ofstream State(StateFile, std::ios::app | std::ios::binary);
    State << "now-current " << iDisplayIndex << " adapter=" << Mode.iAdapterIndex
          << " logical=" << Mode.displayID.iDisplayLogicalIndex << " physical=" << Mode.displayID.iDisplayPhysicalIndex
          << " ladapter=" << Mode.displayID.iDisplayLogicalAdapterIndex
          << " padapter=" << Mode.displayID.iDisplayPhysicalAdapterIndex << " xpos=" << Mode.iXPos
          << " ypos=" << Mode.iYPos << " x=" << Mode.iXRes << " y=" << Mode.iYRes << " bpp=" << Mode.iColourDepth
          << " hz=" << FloatText(Mode.fRefreshRate) << " orient=" << Mode.iOrientation << " flag=" << Mode.iModeFlag
          << " mask=" << Mode.iModeMask << " value=" << Mode.iModeValue << "\n";
}

// An accepted change shows in the current mode once its reads have passed.
void ShowPendingChange(int iDisplayIndex)
{
    State &S = TheState();
    const auto Found = S.Pending.find(iDisplayIndex);
    if (Found == S.Pending.end()) {
        return;
    }
    // Tests the count before lowering it. With iReadsBeforeApplied at 2, the first two reads find
    // 2 and 1 and still give the old mode, and the third finds 0 and shows the new one. At 0 the
    // very next read shows it.
    if (Found->second.second-- > 0) {
        return;
    }
    // Creates the display's entry if the scenario had none. Only the first record is replaced;
    // others in the list stay.
    std::vector<ADLMode> &Current = S.Scene.Modes[iDisplayIndex].CurrentModes;
    if (Current.empty()) {
        Current.push_back(Found->second.first);
    } else {
        Current[0] = Found->second.first;
    }
    // Written only now, so a change that no read ever reached does not survive into the next run.
    // The erase comes last because Found still supplies the mode here.
    KeepChange(iDisplayIndex, Found->second.first);
    S.Pending.erase(Found);
}

// For entry points that have to exist for lookup by name but have no scenario behind them: a call
// leaves a journal line and fails.
int NeverCalled(const char *lpName)
{
    Note(std::string(lpName) + " called");
    return ADL_ERR;
}

}  // namespace

WindowsDesk NullDriverDesk()
{
    WindowsMonitor Display;
    const unsigned long Fields =
        kDmPelsWidth | kDmPelsHeight | kDmBitsPerPel | kDmDisplayFrequency | kDmDisplayOrientation;
    // Two depths by three sizes give six modes, the 32-bit ones first, all at 60 Hz.
    for (const unsigned long Bits : {32UL, 16UL}) {
        for (const auto &Size : {std::pair<unsigned long, unsigned long>{640, 480}, {800, 600}, {1024, 768}}) {
            Display.Modes.push_back({Fields, Size.first, Size.second, Bits, 60, 0});
        }
    }
    Display.Current = {Fields, 1024, 768, 32, 60, 0};
    WindowsDesk Desk;
    Desk.Displays.push_back(Display);
    return Desk;
}

int Resets()
{
    return TheState().iResets;
}

// Also forgets the callback, pending changes and all query counts. NewScenario must not be the
// reference that Current returns, because the state is cleared before it is copied.
void Reset(const Scenario &NewScenario)
{
    State &S = TheState();
    const int iResets = S.iResets + 1;
    S = State();
    S.iResets = iResets;
    S.Scene = NewScenario;
    // Keeps Current from reading the environment over this scenario. JournalFile is empty after
    // the reset, so the journal then stays in memory.
    S.bConfigured = true;
}

const std::vector<std::string> &Journal()
{
    return TheState().Lines;
}

// The reference is to the live scenario: ReplaceCurrentMode and changes that come into effect show
// through it.
const Scenario &Current()
{
    State &S = TheState();
    if (!S.bConfigured) {
        ConfigureFromEnvironment(S);
    }
    return S.Scene;
}

void JournalNote(const std::string &Line)
{
    // Called for its effect: it loads the settings, so that the line also reaches the journal
    // file.
    Current();
    Note(Line);
}

void JournalAttach(const std::string &Folder, const std::string &FileName)
{
    Current();
    Note("attach " + Folder + "\\" + FileName);
}

// Each call uses up one attempt. With iLoadFailures at 2, the first two calls return true and the
// third returns false.
bool NextLoadFails()
{
    return TheState().iLoadAttempts++ < Current().iLoadFailures;
}

// Leaves the settings unread if nothing has loaded them, since this can run during process exit.
void JournalDetach(bool bByFreeLibrary)
{
    Note(bByFreeLibrary ? "detach FreeLibrary" : "detach exit");
}

// Expects the scenario to be loaded already, since a later first read of the environment could
// replace the map. Unlike a change made through ADL_Display_Modes_Set, this one is not written to
// the state file.
void ReplaceCurrentMode(int iDisplayIndex, const ADLMode &Mode)
{
    State &S = TheState();
    std::vector<ADLMode> &Modes = S.Scene.Modes[iDisplayIndex].CurrentModes;
    if (Modes.empty()) {
        Modes.push_back(Mode);
    } else {
        Modes[0] = Mode;
    }
    S.Pending.erase(iDisplayIndex);
}

const std::vector<std::pair<std::string, WatchEvent>> &WatchEventWords()
{
    static const std::vector<std::pair<std::string, WatchEvent>> Words = {
        {"display", WatchEvent::DisplayChanged},
        {"device", WatchEvent::DevicesChanged},
        {"monitor", WatchEvent::MonitorArrived},
        {"resume", WatchEvent::Resumed},
        {"unlock", WatchEvent::Unlocked},
        {"console-connect", WatchEvent::ConsoleConnected},
        {"stop", WatchEvent::StopAsked},
        {"close", WatchEvent::Closed},
        {"end-session", WatchEvent::SessionEnding},
        {"console-close", WatchEvent::ConsoleClosing},
        {"quiet", WatchEvent::Quiet},
    };
    return Words;
}

}  // namespace standin

using standin::Note;

namespace {

// Lines straight to the process's standard output, past any buffer.
void WriteOutput(const std::string &Text)
{
#if defined(_WIN32)
    DWORD Written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr);
#else
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fflush(stdout);
#endif
}

// What the scenario has the create call's process do besides answering.
void Misbehave(const standin::Scenario &Scene)
{
    const std::string Line = std::string(4095, 'x') + "\n";
    // Writes whole 4096-byte lines, so the amount is rounded up: 5000 asked for gives 8192
    // written.
    for (long lWritten = 0; lWritten < Scene.lCreateFloods; lWritten += static_cast<long>(Line.size())) {
        WriteOutput(Line);
    }
    // Zero is a real exit status here; only a negative value means carry on. _Exit skips exit
    // handlers and static destructors.
    if (Scene.iCreateExits >= 0) {
        std::_Exit(Scene.iCreateExits);
    }
#if defined(_WIN32)
    if (Scene.bCreateHangs) {
        // For a test that waits for the hang (wine/console_run_check.cpp).
        if (const HANDLE Hanging = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Local\\kx7mode-test-console-run")) {
            // Signalled before the endless sleep, as this thread does nothing more afterwards.
            SetEvent(Hanging);
            CloseHandle(Hanging);
        }
    }
    while (Scene.bCreateHangs) {
        Sleep(INFINITE);
    }
#endif
}

}  // namespace

extern "C" {

// The call is journalled before Misbehave, which may never return, so the journal shows it even
// when the process exits or hangs there. The callback is stored even if the call then fails.
int ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK Callback, int iEnumConnectedAdapters)
{
    const standin::Scenario &Scene = standin::Current();
    standin::State &S = standin::TheState();
    S.Callback = Callback;
    Note("ADL_Main_Control_Create callback=" + standin::DescribeCallback(Callback) + " " +
         std::to_string(iEnumConnectedAdapters));
    Misbehave(Scene);
    // Counts every call, so with iCreateFailures at 1 the first returns ADL_ERR and the second
    // gives the scenario's own result.
    const bool bFailsYet = S.iCreateCalls++ < Scene.iCreateFailures;
    return S.bBroken || bFailsYet ? ADL_ERR : Scene.iCreateResult;
}

int ADL_Main_Control_Destroy()
{
    Note("ADL_Main_Control_Destroy");
    // List queries after this hand back null lists, though their counts and results stay as the
    // scenario has them.
    standin::TheState().Callback = nullptr;
    return standin::Current().iDestroyResult;
}

int ADL_Display_DisplayInfo_Get(int iAdapterIndex, int *lpNumDisplays, ADLDisplayInfo **lppInfo, int iForceDetect)
{
    Note("ADL_Display_DisplayInfo_Get " + std::to_string(iAdapterIndex) + " " +
         standin::ArgumentsText(lpNumDisplays, lppInfo) + " " + std::to_string(iForceDetect));
    const standin::Scenario &Scene = standin::Current();
    // One counter serves all adapters. With ConnectAfter at 2 for a display, queries 0 and 1
    // report it not connected and query 2 gives it as declared.
    const int iQuery = standin::TheState().iDisplayQueries++;
    // Works on a copy, so clearing the connected bit does not alter the scenario for later
    // queries. The bit is never set here, so a display declared as not connected stays so.
    std::vector<ADLDisplayInfo> Displays = Scene.Displays;
    for (std::size_t k = 0; k < Displays.size() && k < Scene.ConnectAfter.size(); ++k) {
        if (iQuery < Scene.ConnectAfter[k]) {
            Displays[k].iDisplayInfoValue &= ~ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
        }
    }
    return standin::HandBack(Scene.DisplayInfoReply, Displays, lpNumDisplays, lppInfo);
}

int ADL_Display_Modes_Get(int iAdapterIndex, int iDisplayIndex, int *lpNumModes, ADLMode **lppModes)
{
    Note("ADL_Display_Modes_Get " + std::to_string(iAdapterIndex) + " " + std::to_string(iDisplayIndex) + " " +
         standin::ArgumentsText(lpNumModes, lppModes));
    // Has to come before the modes are looked up, so that the read which completes the wait
    // already returns the new mode. The adapter index is only journalled.
    standin::ShowPendingChange(iDisplayIndex);
    const standin::DisplayModes &Modes = standin::ModesOf(iDisplayIndex);
    return standin::HandBack(Modes.CurrentReply, Modes.CurrentModes, lpNumModes, lppModes);
}

int ADL_Display_PossibleMode_Get(int iAdapterIndex, int *lpNumModes, ADLMode **lppModes)
{
    Note("ADL_Display_PossibleMode_Get " + std::to_string(iAdapterIndex) + " " +
         standin::ArgumentsText(lpNumModes, lppModes));
    // This library keys its possible modes by the first argument.
    const standin::DisplayModes &Modes = standin::ModesOf(iAdapterIndex);
    const int iQuery = standin::TheState().PossibleQueries[iAdapterIndex]++;
    // With one failure and two empty answers set, query 0 fails, queries 1 and 2 are empty and
    // query 3 gives the list. A failing query hands back a null list but still reports the full
    // number of modes.
    if (iQuery < Modes.iPossibleFailsFirst) {
        return standin::HandBack(
            standin::ListReply{ADL_ERR, true, false, 0}, Modes.PossibleModes, lpNumModes, lppModes);
    }
    if (iQuery < Modes.iPossibleFailsFirst + Modes.iPossibleEmptyFirst) {
        // No modes yet, and a count that says so.
        return standin::HandBack(standin::ListReply{Modes.PossibleReply.iResult, false, true, 0},
                                 std::vector<ADLMode>(),
                                 lpNumModes,
                                 lppModes);
    }
    return standin::HandBack(Modes.PossibleReply, Modes.PossibleModes, lpNumModes, lppModes);
}

int ADL_Display_Modes_Set(int iAdapterIndex, int iDisplayIndex, int iNumModes, ADLMode *lpModes)
{
    Note("ADL_Display_Modes_Set " + std::to_string(iAdapterIndex) + " " + std::to_string(iDisplayIndex) + " " +
         std::to_string(iNumModes) + " " + (lpModes != nullptr ? standin::ModeRecordText(*lpModes) : "null"));
    const standin::DisplayModes &Modes = standin::ModesOf(iDisplayIndex);
    // Zero and positive results count as accepted. With a negative iReadsBeforeApplied the caller
    // is told the change succeeded, yet the current mode never changes. Only the first record is
    // used, whatever iNumModes says.
    if (Modes.iSetResult >= 0 && lpModes != nullptr && Modes.iReadsBeforeApplied >= 0) {
        // Replaces a change still waiting for this display and starts its count of reads again.
        standin::TheState().Pending[iDisplayIndex] = {*lpModes, Modes.iReadsBeforeApplied};
    }
    return Modes.iSetResult;
}

int ADL_Adapter_NumberOfAdapters_Get(int *)
{
    return standin::NeverCalled("ADL_Adapter_NumberOfAdapters_Get");
}

int ADL_Adapter_AdapterInfo_Get(LPAdapterInfo, int)
{
    return standin::NeverCalled("ADL_Adapter_AdapterInfo_Get");
}

int ADL_Adapter_Active_Get(int, int *)
{
    return standin::NeverCalled("ADL_Adapter_Active_Get");
}

int ADL_Display_ModeTimingOverride_Get(int, int, ADLDisplayMode *, ADLDisplayModeInfo *)
{
    return standin::NeverCalled("ADL_Display_ModeTimingOverride_Get");
}

int ADL_Display_ModeTimingOverride_Set(int, int, ADLDisplayModeInfo *, int)
{
    return standin::NeverCalled("ADL_Display_ModeTimingOverride_Set");
}

int ADL_Display_ModeTimingOverrideList_Get(int, int, int, ADLDisplayModeInfo *, int *)
{
    return standin::NeverCalled("ADL_Display_ModeTimingOverrideList_Get");
}

int ADL_Adapter_VideoBiosInfo_Get(int, ADLBiosInfo *)
{
    return standin::NeverCalled("ADL_Adapter_VideoBiosInfo_Get");
}

}  // extern "C"

namespace standin {

// Built from the same list that declares the entry points in the header, so a name added there
// needs a definition here to link. MissingEntryPoints is not applied to this table.
const std::vector<Export> &Exports()
{
    // Each address is cast back to its own type by whoever looks it up.
    static const std::vector<Export> Table = {
#define ADL_LOCAL(Name, Type, Parameters) {#Name, reinterpret_cast<void (*)(void)>(&Name)},
#define ADL_FIELD(Name, Type, Rank, Parameters) ADL_LOCAL(Name, Type, Parameters)
#include "vendor/adl_entry_points.def"
    };
    return Table;
}

}  // namespace standin
