/*
 * Turns window messages, a named stop event and console closing into the WatchEvent values that
 * Next hands out one at a time, and keeps a session to one watcher through a named claim. The
 * claim is a small shared mapping holding the watcher's process id and start time, which other
 * processes read to tell whether that watcher still runs. MakeClaim, MakeStopEvent and Listen each
 * fill part of the Listener, and Next needs the handles of the last two before it can wait. The
 * window belongs to the thread that calls Listen, so Next must run on that same thread. Stopping a
 * watcher from outside takes its record first, then AskToStop, then WatcherEnds.
 */
#include "watch_events.h"

#include <windows.h>
#include <aclapi.h>
#include <dbt.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "owned_win32.h"
#include "wide_text_win32.h"
#include "windows_error.h"

namespace {

// The k constants must equal the Windows macros, because Procedure passes raw message numbers on
// to WindowMessageEvent. A difference stops the build here.
static_assert(kWmDisplayChange == WM_DISPLAYCHANGE && kWmDeviceChange == WM_DEVICECHANGE &&
                  kWmPowerBroadcast == WM_POWERBROADCAST && kWmClose == WM_CLOSE && kWmEndSession == WM_ENDSESSION,
              "Windows' own messages");
static_assert(kDevNodesChanged == DBT_DEVNODES_CHANGED && kDeviceArrival == DBT_DEVICEARRIVAL &&
                  kDeviceInterface == DBT_DEVTYP_DEVICEINTERFACE,
              "Windows' own device events");
static_assert(kResumeSuspend == PBT_APMRESUMESUSPEND && kResumeAutomatic == PBT_APMRESUMEAUTOMATIC,
              "Windows' own power events");

// WTSAPI32's, for the session messages: not in every SDK's headers alike.
constexpr DWORD kNotifyForThisSession = 0;  // NOTIFY_FOR_THIS_SESSION

// GUID_DEVINTERFACE_MONITOR.
constexpr GUID kMonitorInterface = {0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

constexpr wchar_t kWindowClass[] = L"kx7mode watcher";

// USER32 and WTSAPI32, loaded for the watcher alone.
struct WindowCalls {
    // The libraries must stay declared above the pointers: members are initialised in declaration
    // order, and each initialiser below looks its function up in one of them.
    SystemLibrary User{"user32.dll"};
    SystemLibrary Wts{"wtsapi32.dll"};
    decltype(&RegisterClassExW) AddClass = User.Find<decltype(&RegisterClassExW)>("RegisterClassExW");
    decltype(&UnregisterClassW) RemoveClass = User.Find<decltype(&UnregisterClassW)>("UnregisterClassW");
    decltype(&CreateWindowExW) NewWindow = User.Find<decltype(&CreateWindowExW)>("CreateWindowExW");
    decltype(&DestroyWindow) Destroy = User.Find<decltype(&DestroyWindow)>("DestroyWindow");
    decltype(&DefWindowProcW) DefaultProcedure = User.Find<decltype(&DefWindowProcW)>("DefWindowProcW");
    decltype(&PeekMessageW) Peek = User.Find<decltype(&PeekMessageW)>("PeekMessageW");
    decltype(&DispatchMessageW) Dispatch = User.Find<decltype(&DispatchMessageW)>("DispatchMessageW");
    decltype(&MsgWaitForMultipleObjects) Wait =
        User.Find<decltype(&MsgWaitForMultipleObjects)>("MsgWaitForMultipleObjects");
    decltype(&RegisterDeviceNotificationW) RegisterDevices =
        User.Find<decltype(&RegisterDeviceNotificationW)>("RegisterDeviceNotificationW");
    decltype(&UnregisterDeviceNotification) UnregisterDevices =
        User.Find<decltype(&UnregisterDeviceNotification)>("UnregisterDeviceNotification");
    BOOL(WINAPI *RegisterSessions)(HWND, DWORD) =
        Wts.Find<BOOL(WINAPI *)(HWND, DWORD)>("WTSRegisterSessionNotification");
    BOOL(WINAPI *UnregisterSessions)(HWND) = Wts.Find<BOOL(WINAPI *)(HWND)>("WTSUnRegisterSessionNotification");

    // The two session calls are left out on purpose: MakeWindow tests them itself and goes on
    // without them, while a null in any pointer tested here makes Listen fail.
    bool Complete() const
    {
        return AddClass != nullptr && RemoveClass != nullptr && NewWindow != nullptr &&
               Destroy != nullptr && DefaultProcedure != nullptr && Peek != nullptr && Dispatch != nullptr &&
               Wait != nullptr && RegisterDevices != nullptr && UnregisterDevices != nullptr;
    }
};

const WindowCalls &Calls()
{
    // Loaded on the first call and kept until the process exits, so the pointers are still good
    // when a Listener is destroyed.
    static const WindowCalls Loaded;
    return Loaded;
}

// Reads the thread's last error, so it has to come straight after the call that failed, before
// another Windows call can overwrite the code.
std::string Failure(const char *Call)
{
    return std::string(Call) + " failed (" + WindowsError(GetLastError()) + ")";
}

// Set by the console's handler thread; the watcher waits on it too.
HANDLE &ConsoleClosingEvent()
{
    static HANDLE Event = NULL;
    return Event;
}

BOOL WINAPI OnConsoleControl(DWORD Kind)
{
    static_cast<void>(Kind);
    SetEvent(ConsoleClosingEvent());
    // TRUE marks the event as handled for each Kind, so the default handler, which would end the
    // process at once on Ctrl+C, does not run. The watcher learns of it through the event instead.
    return TRUE;
}

}  // namespace

struct WatchEvents::Listener {
    // Members are destroyed in reverse order after the destructor's body, so the claim goes last.
    // While a watcher is shutting down its claim outlives its stop event, and a successor that
    // gets the claim does not meet the old event.
    OwnedHandle Claim;  // the mapping that holds this watcher's record
    OwnedHandle Stop;   // this watcher's own stop event
    OwnedHandle ConsoleClosing;
    HWND Window = NULL;
    HDEVNOTIFY Devices = NULL;
    // Sessions and ClassRegistered record which steps of MakeWindow succeeded, so that the
    // destructor undoes just those, even after a failure halfway.
    bool Sessions = false;
    bool ClassRegistered = false;
    // Filled by Procedure and emptied by Next, oldest first. Both run on the window's thread, so
    // it needs no lock.
    std::deque<WatchEvent> Pending;

    Listener() = default;
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    Listener(Listener &&) = delete;
    Listener &operator=(Listener &&) = delete;
    ~Listener()
    {
        // The teardown order matters. The console handler goes first, while its event is still
        // open; Current is cleared before the window is destroyed, so the messages of its
        // destruction queue nothing; both registrations end while the window exists; and the class
        // goes last, since Windows refuses to unregister a class that still has a window.
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        if (Current() == this) {
            Current() = nullptr;
        }
        if (Devices != NULL) {
            Calls().UnregisterDevices(Devices);
        }
        if (Sessions) {
            Calls().UnregisterSessions(Window);
        }
        if (Window != NULL) {
            Calls().Destroy(Window);
        }
        if (ClassRegistered) {
            Calls().RemoveClass(kWindowClass, GetModuleHandleW(NULL));
        }
    }

    // The process's one listener, which its window's messages go to (the
    // window's own data calls differ between 32 and 64 bits).
    static Listener *&Current()
    {
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set by Open, read by the procedure
        static Listener *Listening = nullptr;
        return Listening;
    }

    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
    {
        // Null when no listener is set, in which case messages still get their default handling
        // but queue no event.
        Listener *const Self = Current();
        // LParam is read as a pointer for a device arrival alone. Other device changes, such as
        // DBT_DEVNODES_CHANGED, carry no record there, so they pass on a device type of 0.
        const auto *const Device = Message == WM_DEVICECHANGE && WParam == DBT_DEVICEARRIVAL
                                       // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's own record
                                       ? reinterpret_cast<const DEV_BROADCAST_HDR *>(LParam)
                                       : nullptr;
        const WatchEvent Event = WindowMessageEvent(Message, WParam, Device != nullptr ? Device->dbch_devicetype : 0);
        if (Self != nullptr && Event != WatchEvent::Quiet) {
            Self->Pending.push_back(Event);
        }
        // The default procedure would destroy the window on WM_CLOSE. Any event for the message
        // has already been queued above, so Next still reports it.
        if (Message == WM_CLOSE) {
            return 0;  // the watcher ends on its own, not by the window's end
        }
        return Calls().DefaultProcedure(Window, Message, WParam, LParam);
    }
};

WatchEvents::WatchEvents() : Own(std::make_unique<Listener>()) {}

// Defined here rather than in the header because unique_ptr can delete a Listener only where its
// full definition is visible.
WatchEvents::~WatchEvents() = default;

namespace {

// The look right joins READ_CONTROL, which OwnerOf needs to read the owner, with SECTION_MAP_READ,
// which RecordIn needs to map the record.
static_assert(kClaimLookAccess == (READ_CONTROL | SECTION_MAP_READ | SECTION_QUERY) &&
                  kClaimReadAccess == FILE_MAP_READ && kClaimWriteAccess == FILE_MAP_WRITE && kClaimProtection == PAGE_READWRITE &&
                  kStopAskAccess == EVENT_MODIFY_STATE,
              "Windows' own rights");
static_assert(kProcessLookAccess[0] == (SYNCHRONIZE | 0x1000) &&  // PROCESS_QUERY_LIMITED_INFORMATION
                  kProcessLookAccess[1] == (SYNCHRONIZE | PROCESS_QUERY_INFORMATION),
              "Windows' own rights");

// Name's object as made or opened: another kind of object under the name
// fails either with ERROR_INVALID_HANDLE.
NamedObject Unmade(DWORD Error)
{
    NamedObject Object;
    Object.What = Error == ERROR_INVALID_HANDLE ? NamedObject::OtherKind : NamedObject::Refused;
    Object.Error = Error;
    return Object;
}

// Gives an empty string when the owner cannot be read. Owner points into Descriptor's memory, so
// the text has to be made before Descriptor goes out of scope.
std::string OwnerOf(HANDLE Object)
{
    PSID Owner = NULL;
    LocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    if (GetSecurityInfo(Object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, NULL, NULL, NULL,
                        Descriptor.Out()) != ERROR_SUCCESS) {
        return std::string();
    }
    return SidText(Owner);
}

// If the view cannot be mapped, the record keeps its default values. The reads are volatile
// because another process writes this memory.
WatcherRecord RecordIn(HANDLE Claim)
{
    WatcherRecord Record;
    const MappedView View(MapViewOfFile(Claim, kClaimReadAccess, 0, 0, kClaimBytes));
    if (View) {
        const auto *const Held = static_cast<const volatile unsigned long long *>(View.Get());
        Record.Process = Held[0];
        Record.Started = Held[1];
    }
    return Record;
}

// The creation time as one 64-bit number: a high part of 1 and a low part of 5 give 4294967301.
// Paired with the process id it tells a process from a later one that was given the same id. Gives
// 0 when the times cannot be read.
unsigned long long StartOf(HANDLE Process)
{
    FILETIME Created = {};
    FILETIME Ended = {};
    FILETIME Kernel = {};
    FILETIME User = {};
    if (!GetProcessTimes(Process, &Created, &Ended, &Kernel, &User)) {
        return 0;
    }
    return (static_cast<unsigned long long>(Created.dwHighDateTime) << 32) | Created.dwLowDateTime;
}

// The process Record names, opened, or none when it has ended or its id
// is another process's now.
OwnedHandle ProcessOf(const WatcherRecord &Record)
{
    // Process ids have 32 bits, while the record's field has 64. Without this test the cast below
    // would turn 0x100000004 into 4 and open an unrelated process.
    if (Record.Process > 0xFFFFFFFFULL) {
        return OwnedHandle();
    }
    // The next access right is tried only when the process could not be opened with the one
    // before. Once it opens, the start time decides, and a mismatch ends the search because other
    // rights would reach the same process.
    for (const unsigned long Access : kProcessLookAccess) {
        OwnedHandle Process(OpenProcess(Access, FALSE, static_cast<DWORD>(Record.Process)));
        if (Process && StartOf(Process.Get()) == Record.Started) {
            return Process;
        }
        if (Process) {
            break;  // the id is another process's now
        }
    }
    return OwnedHandle();
}

// On failure it leaves what was already made in Own, where the destructor finds and undoes it.
bool MakeWindow(WatchEvents::Listener &Own, std::string &Problem)
{
    const WindowCalls &Call = Calls();
    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WatchEvents::Listener::Procedure;
    Class.hInstance = GetModuleHandleW(NULL);
    Class.lpszClassName = kWindowClass;
    Own.ClassRegistered = Call.AddClass(&Class) != 0;
    // Set before the window is made, because CreateWindowExW already calls Procedure while it
    // runs.
    WatchEvents::Listener::Current() = &Own;
    if (!Own.ClassRegistered) {
        Problem = Failure("RegisterClassExW");
        return false;
    }
    // Top-level and never shown: WM_DISPLAYCHANGE is sent to top-level
    // windows only, which a message-only window is not.
    Own.Window = Call.NewWindow(0, kWindowClass, kWindowClass, WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                                   Class.hInstance, NULL);
    if (Own.Window == NULL) {
        Problem = Failure("CreateWindowExW");
        return false;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W Filter = {};
    Filter.dbcc_size = sizeof Filter;
    Filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    Filter.dbcc_classguid = kMonitorInterface;
    // A NULL result does not fail the watcher. Top-level windows receive DBT_DEVNODES_CHANGED
    // without registering, and the destructor skips a NULL registration.
    Own.Devices = Call.RegisterDevices(Own.Window, &Filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // Unlock and console connect: without WTSAPI32 or its service, only
    // those two are missed, and the task's triggers still start a pass.
    Own.Sessions = Call.RegisterSessions != nullptr && Call.UnregisterSessions != nullptr &&
                   Call.RegisterSessions(Own.Window, kNotifyForThisSession) != FALSE;
    return true;
}

}  // namespace

NamedObject LookAtClaim(const std::string &Name)
{
    // Opens the mapping but never creates it. The handle is held just for this look, since an open
    // handle keeps the name alive even after its watcher has ended.
    const OwnedHandle Claim(OpenFileMappingW(kClaimLookAccess, FALSE, WideFromUtf8(Name).c_str()));
    if (!Claim) {
        const DWORD Error = GetLastError();
        return Error == ERROR_FILE_NOT_FOUND ? NamedObject() : Unmade(Error);
    }
    NamedObject Found;
    Found.What = NamedObject::Found;
    Found.OwnerSid = OwnerOf(Claim.Get());
    Found.Record = RecordIn(Claim.Get());
    return Found;
}

// Makes the claim and keeps it in Own. A result of Found carries neither owner nor record here,
// unlike the one from LookAtClaim, so a caller that needs them has to look again.
NamedObject MakeClaim(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(Sddl);
    if (!Descriptor) {
        return Unmade(GetLastError());
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    // INVALID_HANDLE_VALUE backs the mapping with the paging file, so it starts out zeroed and
    // disappears with its last handle. A watcher that crashes therefore leaves no claim behind.
    OwnedHandle Made(CreateFileMappingW(INVALID_HANDLE_VALUE, &Attributes, kClaimProtection, 0, kClaimBytes,
                                        WideFromUtf8(Name).c_str()));
    const DWORD Error = GetLastError();
    // Made by another process since the look, whose rights may let this
    // one open it only to read, if at all.
    if (Error == ERROR_ALREADY_EXISTS || (!Made && Error == ERROR_ACCESS_DENIED)) {
        NamedObject Found;
        Found.What = NamedObject::Found;
        return Found;
    }
    if (!Made) {
        return Unmade(Error);
    }
    const MappedView View(MapViewOfFile(Made.Get(), kClaimWriteAccess, 0, 0, kClaimBytes));
    if (!View) {
        return Unmade(GetLastError());
    }
    auto *const Held = static_cast<volatile unsigned long long *>(View.Get());
    // The start time is written before the id, and RecordIn reads the id first. Until these writes
    // the record names process 0, which OpenProcess refuses.
    Held[1] = StartOf(GetCurrentProcess());
    Held[0] = GetCurrentProcessId();
    // Own takes the handle only once the record is written, so a failed mapping above leaves Own
    // without a claim.
    Own.Claim = std::move(Made);
    NamedObject Claim;
    Claim.What = NamedObject::Made;
    return Claim;
}

void DropClaim(WatchEvents::Listener &Own)
{
    Own.Claim.Reset();
}

NamedObject MakeStopEvent(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(Sddl);
    if (!Descriptor) {
        return Unmade(GetLastError());
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    // Auto-reset and initially unset: a request made while Next is not waiting stays set until the
    // next wait, which then consumes it.
    OwnedHandle Made(CreateEventW(&Attributes, FALSE, FALSE, WideFromUtf8(Name).c_str()));
    const DWORD Error = GetLastError();
    if (!Made) {
        return Unmade(Error);
    }
    // CreateEventW opens an existing event and still returns a handle, so only the error code
    // tells the two apart. Own.Stop stays empty then, and the owner is reported instead.
    if (Error == ERROR_ALREADY_EXISTS) {
        NamedObject Found;
        Found.What = NamedObject::Found;
        Found.OwnerSid = OwnerOf(Made.Get());
        return Found;
    }
    Own.Stop = std::move(Made);
    NamedObject Stop;
    Stop.What = NamedObject::Made;
    return Stop;
}

bool Listen(WatchEvents::Listener &Own, std::string &Problem)
{
    // Comes first because MakeWindow and Next call through these pointers without testing them
    // again.
    if (!Calls().Complete()) {
        Problem = "user32.dll cannot be loaded from the system directory, or lacks a window call";
        return false;
    }
    // Manual-reset, unlike the stop event: once the console is closing, later waits see it too.
    Own.ConsoleClosing = OwnedHandle(CreateEventW(NULL, TRUE, FALSE, NULL));
    if (!Own.ConsoleClosing) {
        Problem = Failure("CreateEventW");
        return false;
    }
    if (!MakeWindow(Own, Problem)) {
        return false;
    }
    // The event is stored before the handler is installed, so the handler's thread does not find a
    // NULL handle.
    ConsoleClosingEvent() = Own.ConsoleClosing.Get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return true;
}

// A process handle becomes signalled when its process ends, so a zero wait that times out means it
// is still running.
bool WatcherRuns(const WatcherRecord &Record)
{
    const OwnedHandle Process = ProcessOf(Record);
    return Process && WaitForSingleObject(Process.Get(), 0) == WAIT_TIMEOUT;
}

bool AskToStop(const std::string &Name, std::string &Problem)
{
    // Let go at once, so that a watcher started after this one's end finds
    // no stop event of its name.
    const OwnedHandle Event(OpenEventW(kStopAskAccess, FALSE, WideFromUtf8(Name).c_str()));
    if (!Event || !SetEvent(Event.Get())) {
        Problem = Failure(!Event ? "OpenEventW" : "SetEvent");
        return false;
    }
    return true;
}

// Record has to be read before the watcher is asked to stop, as it vanishes with the claim. No
// matching process counts as ended; a wait that times out gives false.
bool WatcherEnds(const WatcherRecord &Record, unsigned long Milliseconds)
{
    const OwnedHandle Process = ProcessOf(Record);
    return !Process || WaitForSingleObject(Process.Get(), Milliseconds) == WAIT_OBJECT_0;
}

std::vector<std::string> WatcherUserSids()
{
    return RunningUserSids();
}

WatchEvent WatchEvents::Next(unsigned long long Milliseconds)
{
    const WindowCalls &Call = Calls();
    const unsigned long long Start = MonotonicMilliseconds();
    for (;;) {
        MSG Message;
        // PeekMessageW itself delivers sent messages such as WM_DISPLAYCHANGE to Procedure and may
        // then return FALSE, so Pending is tested after the loop as well. Reaching the wait only
        // with the queue drained matters, because that wait wakes for new input and not for
        // messages already seen.
        while (Own->Pending.empty() && Call.Peek(&Message, NULL, 0, 0, PM_REMOVE)) {
            Call.Dispatch(&Message);
        }
        if (!Own->Pending.empty()) {
            const WatchEvent Event = Own->Pending.front();
            Own->Pending.pop_front();
            return Event;
        }
        const unsigned long long Passed = MonotonicMilliseconds() - Start;
        // Tested after the queue, so a wait of 0 still picks up a message that has already
        // arrived.
        if (Milliseconds != kNoWait && Passed >= Milliseconds) {
            return WatchEvent::Quiet;
        }
        // With 1000 asked for and 300 passed, it waits 700. A longer remainder is capped at
        // INFINITE - 1, which keeps it from meaning forever, and the loop then waits for the rest.
        const DWORD Wait = Milliseconds == kNoWait ? INFINITE
                                                   : static_cast<DWORD>(std::min<unsigned long long>(
                                                         Milliseconds - Passed, INFINITE - 1));
        const HANDLE Handles[] = {Own->Stop.Get(), Own->ConsoleClosing.Get()};
        // When both handles are set the lower index wins, so a stop request is reported before
        // console closing. Input or a timeout matches none of the tests below and goes round the
        // loop again.
        const DWORD Woken = Call.Wait(2, Handles, FALSE, Wait, QS_ALLINPUT);
        if (Woken == WAIT_OBJECT_0) {
            return WatchEvent::StopAsked;
        }
        if (Woken == WAIT_OBJECT_0 + 1) {
            return WatchEvent::ConsoleClosing;
        }
        if (Woken == WAIT_FAILED) {
            return WatchEvent::ConsoleClosing;  // nothing more can be waited for
        }
    }
}
