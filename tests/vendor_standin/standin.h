// A stand-in for the vendor display library, driven by a scenario and keeping
// a journal of every call made into it. The same code runs in-process for the
// native tests and as a Windows DLL under Wine.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vendor/adl_sdk.h"
#include "rules/object_security.h"
#include "kx7modes/policy.h"
#include "platform/session.h"
#include "platform/task_scheduler.h"
#include "platform/windows_display.h"
#include "rules/watch_events.h"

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
    // Modes not ready yet (native only: the counts live in the process): the
    // first possible-mode queries fail with -1, then the next ones hand back
    // no modes, before the list answers as given.
    int iPossibleFailsFirst = 0;
    int iPossibleEmptyFirst = 0;
    int iSetResult = ADL_OK;
    // A change the library accepts shows in the current mode from the read
    // after this many reads; a negative number: never.
    int iReadsBeforeApplied = 0;
};

// Where the native programs say they run (the session stand-in).
struct SessionState {
    // A user's run at the console, session 1, unless the scenario says not.
    SessionInfo Where{1, 1, false, false, true, false};
    // How a run in the console session ends: started, with status 0.
    ConsoleRun Run{true, "", 0, false, 0, "", ""};
    // From this time on the run's clock (milliseconds; 0: never), someone
    // is logged on at the console.
    unsigned long long LogonAt = 0;
    // Its output ends with its status line, as a console run's does,
    // unless the ending is forged (ended, or written to, by another process).
    bool Forged = false;
    // What the Wine prefixes of the tests report (Windows 7 SP1), so that one
    // scenario fits every target.
    WindowsVersion Windows{6, 1, 7601};
};

// One display as Windows' display calls give it (native only).
struct WindowsMonitor {
    std::string Device = "\\\\.\\DISPLAY1";           // the GDI device
    std::string Monitor = "Display1";                 // the display configuration's name for it
    std::string PnpName = "Generic Non-PnP Monitor";  // EnumDisplayDevicesW's
    std::string Adapter = "Wine Adapter";
    std::vector<DeviceMode> Modes;
    DeviceMode Current;
    bool HasCurrent = true;
    long TestAnswer = 0;    // ChangeDisplaySettingsExW's with CDS_TEST
    long ChangeAnswer = 0;  // and without it
    // An accepted change shows from the read after this many; negative: never.
    int ReadsBeforeShown = 0;
};

// Windows' display calls for the native programs. A scenario that says
// nothing of them meets Wine's null display driver, as the Wine prefixes
// do, and no call is journalled; one that does meets its own desk, with
// every call journalled.
struct WindowsDesk {
    bool Declared = false;
    bool OwnDisplays = false;  // the scenario names the displays: the null driver's are gone
    bool Missing = false;      // USER32 or its display calls cannot be had
    long ConfigAnswer = 0;     // QueryDisplayConfig's
    std::vector<WindowsMonitor> Displays;
};

// Wine's null display driver's desk.
WindowsDesk NullDriverDesk();

// What kx7modes watch meets in the native programs. The watcher's stand-in
// takes it in place of its own state once a statement of it is declared,
// so that its unit tests keep setting that state themselves.
struct WatchScene {
    bool Declared = false;
    // An event At milliseconds after the watcher listens, on the test
    // clock; with Knocks, display KnockedDisplay is first in KnockedMode, as
    // another program or a driver left it.
    struct Event {
        unsigned long long At = 0;
        WatchEvent What = WatchEvent::Quiet;
        bool Knocks = false;
        int KnockedDisplay = 0;
        ADLMode KnockedMode{};
    };
    std::vector<Event> Events;  // in order of time
    // What is under one of the watcher's names before it starts.
    struct Object {
        std::string Name;
        std::string Kind;  // mapping, event, mutex or refused
        std::string OwnerSid;
        WatcherRecord Record;  // a mapping's
    };
    std::vector<Object> Objects;
    // A watcher that runs already, under its claim number Claim (0 for
    // Local\kx7mode-watch) in session Session, with a user there (the
    // other sessions' are what --all goes through).
    struct Watcher {
        int Claim = 0;
        unsigned long Session = 1;
        std::string LoggedOn;
        WatcherRecord Record;
        bool Gone = false;  // its process has ended: the claim is stale
    };
    std::vector<Watcher> Watchers;
    bool StopEnds = true;  // a watcher asked to stop ends within the wait
};

// The keyword of each event a scenario gives the watcher.
const std::vector<std::pair<std::string, WatchEvent>> &WatchEventWords();

// What Task Scheduler holds and answers in the native programs, once a
// statement of it is declared (its unit tests set the stand-in's own).
struct TaskScene {
    bool Declared = false;
    bool Registered = false;
    std::string RegisteredFolder;  // whose programs the registered task runs; empty: this program's folder
    SchedulerReply RegisterReply;
    SchedulerReply ReadReply;
    SchedulerReply DeleteReply;
};

struct Scenario {
    std::set<std::string> Files;               // library file names that load
    std::set<std::string> MissingEntryPoints;  // names the library does not export
    int iCreateResult = ADL_OK;
    int iCreateFailures = 0;  // the first calls of the create call that return -1
    // What the process the create call runs in does there (Wine: the run in
    // the console session that misbehaves): write this many bytes of lines
    // first, then go on, or never return, or end at once with a status.
    long lCreateFloods = 0;
    bool bCreateHangs = false;
    int iCreateExits = -1;          // -1: it does not
    int iLoadFailures = 0;          // the first loads that fail, whatever the file
    std::vector<int> ConnectAfter;  // by display: queries that report it not connected
    int iDestroyResult = ADL_OK;
    bool bAllocationFails = false;  // as if the callback returned null
    bool bKeepJournal = true;       // off for benchmarks, which call millions of times
    std::string Lock;               // how the change lock answers: "" (free, silent), free, busy, abandoned, refused
    SessionState Session;
    std::vector<SecuredObject> ProgramChain;  // the program's folder and above: none unless the scenario says
    SecurityDescription LogFolderSecurity{"S-1-5-18", false, {}};  // SYSTEM's, nobody else's, unless it says
    std::vector<PolicyViewRead> Policy;  // the policy's values in each view: none unless the scenario says
    ListReply DisplayInfoReply;
    std::vector<ADLDisplayInfo> Displays;
    std::map<int, DisplayModes> Modes;  // by display index
    WindowsDesk Windows = NullDriverDesk();
    WatchScene Watch;
    TaskScene Task;
};

// Starts afresh with Scenario and an empty journal.
void Reset(const Scenario &Scenario);

// How many times Reset was called: a stand-in with state of its own starts
// afresh when it changes.
int Resets();

// Every call made since the last Reset, one line each.
const std::vector<std::string> &Journal();

// Adds one line to the journal, for what the platform's stand-ins do.
void JournalNote(const std::string &Line);

// Records that the library was loaded from Folder as FileName, or unloaded.
void JournalAttach(const std::string &Folder, const std::string &FileName);
void JournalDetach(bool bByFreeLibrary);

// Puts display iDisplayIndex in Mode, as another program or a driver
// would: a change of the program's own that has not shown yet is gone.
void ReplaceCurrentMode(int iDisplayIndex, const ADLMode &Mode);

// The scenario in force, read on first use from the file that
// KX7_STANDIN_SCENARIO names unless Reset came first. When
// KX7_STANDIN_JOURNAL names a file, each journal line is appended to it too.
const Scenario &Current();

// Counts one attempt to load a library file: true while the scenario's
// first loads are to fail.
bool NextLoadFails();

// The exported entry points by name, for an in-process loader.
struct Export {
    const char *Name;
    void (*Address)(void);
};
const std::vector<Export> &Exports();

}  // namespace standin

// The entry points, with the vendor's names and conventions.
extern "C" {
#define ADL_LOCAL(Name, Type, Parameters) int Name Parameters;
#define ADL_FIELD(Name, Type, Rank, Parameters) int Name Parameters;
#include "vendor/adl_entry_points.def"
}
