/*
 * Lets one process watch for display, device, power, session and stop events, and lets others find
 * it, question it and end it. A named mapping records which process is watching and a named event
 * asks it to stop. Window messages reach Listener::Procedure, which queues events in Pending, and
 * WatchEvents::Next hands them out singly, waiting on the stop and console events in between.
 * Listen and MakeStopEvent must succeed before Next is called, and Next must run on Listen's
 * thread, because a window's messages go to the thread that made it.
 */
#include "rules/watch_events.h"

#include <windows.h>
#include <dbt.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"
#include "rules/windows_error.h"

namespace {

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
    // The libraries come first because the members below are initialized from them, in declaration
    // order.
    SystemLibrary User{"user32.dll"};
    SystemLibrary Wts{"wtsapi32.dll"};
    decltype(&RegisterClassExW) AddClass = User.Find<decltype(&RegisterClassExW)>("RegisterClassExW");
    RemoveWindowClass RemoveClass = WindowClassRelease(User, GetModuleHandleW(nullptr));
    decltype(&CreateWindowExW) NewWindow = User.Find<decltype(&CreateWindowExW)>("CreateWindowExW");
    ReleaseWith<HWND, BOOL> Destroy = WindowRelease(User);
    decltype(&DefWindowProcW) DefaultProcedure = User.Find<decltype(&DefWindowProcW)>("DefWindowProcW");
    decltype(&PeekMessageW) Peek = User.Find<decltype(&PeekMessageW)>("PeekMessageW");
    decltype(&DispatchMessageW) Dispatch = User.Find<decltype(&DispatchMessageW)>("DispatchMessageW");
    decltype(&MsgWaitForMultipleObjects) Wait =
        User.Find<decltype(&MsgWaitForMultipleObjects)>("MsgWaitForMultipleObjects");
    decltype(&RegisterDeviceNotificationW) RegisterDevices =
        User.Find<decltype(&RegisterDeviceNotificationW)>("RegisterDeviceNotificationW");
    ReleaseWith<HDEVNOTIFY, BOOL> UnregisterDevices = DeviceNotificationsRelease(User);
    BOOL(WINAPI *RegisterSessions)
    (HWND, DWORD) = Wts.Find<BOOL(WINAPI *)(HWND, DWORD)>("WTSRegisterSessionNotification");
    ReleaseWith<HWND, BOOL> UnregisterSessions = SessionNotificationsRelease(Wts);
    decltype(&WTSEnumerateSessionsW) ListSessions = Wts.Find<decltype(&WTSEnumerateSessionsW)>("WTSEnumerateSessionsW");
    decltype(&WTSQuerySessionInformationW) AskSession =
        Wts.Find<decltype(&WTSQuerySessionInformationW)>("WTSQuerySessionInformationW");
    ReleaseWith<PVOID, void> FreeWts{Wts.Find<void(WINAPI *)(PVOID)>("WTSFreeMemory")};

    // WTSAPI32's calls are left out on purpose: a watcher can run without them, and MakeWindow and
    // LoggedOnSessions test for the ones they use.
    bool Complete() const
    {
        return AddClass != nullptr && RemoveClass.Call != nullptr && NewWindow != nullptr && Destroy.Call != nullptr &&
               DefaultProcedure != nullptr && Peek != nullptr && Dispatch != nullptr && Wait != nullptr &&
               RegisterDevices != nullptr && UnregisterDevices.Call != nullptr;
    }
};

const WindowCalls &Calls()
{
    static const WindowCalls Loaded;
    return Loaded;
}

// Reads the calling thread's last error, so it belongs right after the call that failed; another
// Windows call in between could replace the code.
std::string Failure(const char *Call)
{
    return std::string(Call) + " failed (" + WindowsError(GetLastError()) + ")";
}

// Set by the console's handler thread; the watcher waits on it too. Kept to
// the process's end, so that the handler never sets a closed handle.
OwnedHandle &ConsoleClosingEvent()
{
    static OwnedHandle Event;
    return Event;
}

BOOL WINAPI OnConsoleControl(DWORD Kind)
{
    static_cast<void>(Kind);
    // Windows runs this handler on a thread of its own, so it only sets the event and leaves the
    // ending to the thread in Next. For Ctrl+C and Ctrl+Break, returning TRUE keeps the default
    // handler from ending the process first.
    SetEvent(ConsoleClosingEvent().Get());
    return TRUE;
}

}  // namespace

// What one watcher holds open. The claim's name lasts as long as a handle to it does, so keeping
// Claim here is what keeps the watcher visible to others. Procedure fills Pending and Next empties
// it on the same thread, so it needs no lock.
struct WatchEvents::Listener {
    OwnedHandle Claim;  // the mapping that holds this watcher's record
    OwnedHandle Stop;   // this watcher's own stop event
    std::deque<WatchEvent> Pending;
    // Let go in the reverse order: the console handler, the notifications,
    // the window, its class.
    WindowClass RegisteredClass;
    OwnedWindow Window;
    SessionNotifications Sessions;
    DeviceNotifications Devices;
    ConsoleHandler Handler;

    Listener() = default;
    KX7_PINNED(Listener);
    ~Listener()
    {
        // This runs before the members are destroyed, so the messages that arrive while the window
        // is being destroyed find no listener and queue nothing. The comparison leaves alone a
        // listener that has since taken this one's place.
        if (Current() == this) {
            Current() = nullptr;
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

    // Runs from Dispatch for posted messages, but Windows also calls it straight from inside Peek
    // or window creation for sent ones. Pending can therefore grow without Peek returning a
    // message.
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
    {
        Listener *const Self = Current();
        // LParam is a pointer to a device record only for some device events; for a message such
        // as DBT_DEVNODES_CHANGED there is none to read. So the type is taken for arrivals alone,
        // and 0 is passed for the rest.
        const auto *const Device = Message == WM_DEVICECHANGE && WParam == DBT_DEVICEARRIVAL
                                       // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's own record
                                       ? reinterpret_cast<const DEV_BROADCAST_HDR *>(LParam)
                                       : nullptr;
        const WatchEvent Event = WindowMessageEvent(Message, WParam, Device != nullptr ? Device->dbch_devicetype : 0);
        if (Self != nullptr && Event != WatchEvent::Quiet) {
            Self->Pending.push_back(Event);
        }
        // The default procedure would destroy the window at WM_CLOSE, while the listener's Window
        // still owns the handle.
        if (Message == WM_CLOSE) {
            return 0;  // the watcher ends on its own, not by the window's end
        }
        return Calls().DefaultProcedure(Window, Message, WParam, LParam);
    }
};

WatchEvents::WatchEvents() : Own(std::make_unique<Listener>()) {}

// Defined here, where Listener is complete, because std::unique_ptr needs the whole type to delete
// it.
WatchEvents::~WatchEvents() = default;

namespace {

static_assert(kClaimLookAccess == (READ_CONTROL | SECTION_MAP_READ | SECTION_QUERY) &&
                  kClaimReadAccess == FILE_MAP_READ && kClaimWriteAccess == FILE_MAP_WRITE &&
                  kClaimProtection == PAGE_READWRITE && kStopAskAccess == EVENT_MODIFY_STATE,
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

WatcherRecord RecordIn(HANDLE Claim)
{
    WatcherRecord Record;
    // If the view can't be mapped, the record stays as it was constructed. kClaimBytes must not
    // exceed the record's size, or the copy would run past it.
    const MappedView View(MapViewOfFile(Claim, kClaimReadAccess, 0, 0, kClaimBytes));
    if (View) {
        std::memcpy(&Record, View.Get(), kClaimBytes);
    }
    return Record;
}

// The creation time as one 64-bit number, or 0 when it can't be read: a high part of 1 and a low
// part of 5 give 4294967301. Windows reuses process ids, so the id together with this time is what
// identifies a process.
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
    // A process id has 32 bits. Without this check the cast below would cut 0x100000004 down to 4
    // and look at an unrelated process.
    if (Record.Process > 0xFFFFFFFFULL) {
        return OwnedHandle();
    }
    // The limited right is tried first; the fuller one is for systems that don't know it. Both
    // include SYNCHRONIZE, so WatcherRuns and WatcherEnds can wait on the handle returned.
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

bool MakeWindow(WatchEvents::Listener &Own, std::string &Problem)
{
    const WindowCalls &Call = Calls();
    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WatchEvents::Listener::Procedure;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.lpszClassName = kWindowClass;
    // A failed registration leaves the owner empty, so the class is only unregistered if this call
    // registered it.
    Own.RegisteredClass = WindowClass(Call.AddClass(&Class) != 0 ? kWindowClass : nullptr, Call.RemoveClass);
    // Set before the window is made, since Windows already calls the procedure during
    // CreateWindowExW.
    WatchEvents::Listener::Current() = &Own;
    if (!Own.RegisteredClass) {
        Problem = Failure("RegisterClassExW");
        return false;
    }
    // Top-level and never shown: WM_DISPLAYCHANGE is sent to top-level
    // windows only, which a message-only window is not.
    Own.Window = OwnedWindow(
        Call.NewWindow(
            0, kWindowClass, kWindowClass, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, Class.hInstance, nullptr),
        Call.Destroy);
    if (!Own.Window) {
        Problem = Failure("CreateWindowExW");
        return false;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W Filter = {};
    Filter.dbcc_size = sizeof Filter;
    Filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    Filter.dbcc_classguid = kMonitorInterface;
    // This asks for the arrival of monitors alone. The result isn't tested: if it is null the
    // window still works, and only these arrivals go unreported.
    Own.Devices = DeviceNotifications(Call.RegisterDevices(Own.Window.Get(), &Filter, DEVICE_NOTIFY_WINDOW_HANDLE),
                                      Call.UnregisterDevices);
    // Unlock and console connect: without WTSAPI32 or its service, only
    // those two are missed, and the task's triggers still start a pass.
    const bool Sessions = Call.RegisterSessions != nullptr && Call.UnregisterSessions.Call != nullptr &&
                          Call.RegisterSessions(Own.Window.Get(), kNotifyForThisSession) != FALSE;
    // The window handle doubles as the token for unregistering, so it is stored only when the
    // registration was made.
    Own.Sessions = SessionNotifications(Sessions ? Own.Window.Get() : nullptr, Call.UnregisterSessions);
    return true;
}

}  // namespace

NamedObject LookAtClaim(const std::string &Name)
{
    // Closed again on return, so that a look doesn't keep the name alive after its watcher has
    // gone.
    const OwnedHandle Claim(OpenFileMappingW(kClaimLookAccess, FALSE, WideFromUtf8(Name).c_str()));
    if (!Claim) {
        const DWORD Error = GetLastError();
        // A name that nobody holds is no error: it comes back as a plain NamedObject with no error
        // code set.
        return Error == ERROR_FILE_NOT_FOUND ? NamedObject() : Unmade(Error);
    }
    NamedObject Found;
    Found.What = NamedObject::Found;
    Found.OwnerSid = OwnerSidOf(Claim.Get(), SE_KERNEL_OBJECT);
    Found.Record = RecordIn(Claim.Get());
    return Found;
}

NamedObject MakeClaim(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(Sddl);
    if (!Descriptor) {
        return Unmade(GetLastError());
    }
    // The FALSE keeps the handle from being inherited; a child process holding it would keep the
    // claim alive after the watcher.
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    OwnedHandle Made(CreateFileMappingW(
        INVALID_HANDLE_VALUE, &Attributes, kClaimProtection, 0, kClaimBytes, WideFromUtf8(Name).c_str()));
    // Read at once, and on success too: when the name exists already, the call still returns a
    // handle, to the other mapping, and only this code tells. That handle is closed on return, so
    // this process doesn't prolong another's claim. Neither the owner nor the record is filled in
    // for this case.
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
    // The start goes in first and the id last. A new mapping is all zero, so until the id is there
    // the record names process 0, which ProcessOf can't open, and not a process with the wrong
    // start. The volatile keeps the compiler from swapping the two stores.
    Held[1] = StartOf(GetCurrentProcess());
    Held[0] = GetCurrentProcessId();
    // Kept only once the record is written; on the failures above the handle closes and the name
    // goes with it.
    Own.Claim = std::move(Made);
    NamedObject Claim;
    Claim.What = NamedObject::Made;
    return Claim;
}

// Own must already hold the claim from MakeClaim. The process and start in Record are ignored, so
// a caller needn't fill them in. If the view can't be mapped, the update is dropped and the old
// record stays.
void WriteRecord(WatchEvents::Listener &Own, const WatcherRecord &Record)
{
    const MappedView View(MapViewOfFile(Own.Claim.Get(), kClaimWriteAccess, 0, 0, kClaimBytes));
    if (View) {
        constexpr std::size_t kKept = offsetof(WatcherRecord, Passes);  // the process and its start stay
        std::memcpy(static_cast<char *>(View.Get()) + kKept,
                    reinterpret_cast<const char *>(&Record) + kKept,
                    kClaimBytes - kKept);
    }
}

void DropClaim(WatchEvents::Listener &Own)
{
    // Closing the last handle removes the name, after which another process can make the claim.
    Own.Claim.Reset();
}

NamedObject MakeStopEvent(WatchEvents::Listener &Own, const std::string &Name, const std::string &Sddl)
{
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(Sddl);
    if (!Descriptor) {
        return Unmade(GetLastError());
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    // Auto-reset and not yet set: one SetEvent ends one wait, and a request made while the watcher
    // is busy stays until its next wait.
    OwnedHandle Made(CreateEventW(&Attributes, FALSE, FALSE, WideFromUtf8(Name).c_str()));
    const DWORD Error = GetLastError();
    if (!Made) {
        return Unmade(Error);
    }
    // The event belongs to someone else, so its handle is closed on return and Own.Stop stays
    // empty. The owner is reported for the caller to judge by.
    if (Error == ERROR_ALREADY_EXISTS) {
        NamedObject Found;
        Found.What = NamedObject::Found;
        Found.OwnerSid = OwnerSidOf(Made.Get(), SE_KERNEL_OBJECT);
        return Found;
    }
    Own.Stop = std::move(Made);
    NamedObject Stop;
    Stop.What = NamedObject::Made;
    return Stop;
}

bool Listen(WatchEvents::Listener &Own, std::string &Problem)
{
    if (!Calls().Complete()) {
        Problem = "user32.dll cannot be loaded from the system directory, or lacks a window call";
        return false;
    }
    // Manual reset, so once the console closes, later waits see it too. It has to exist before the
    // handler is installed below, because the handler sets it without looking.
    ConsoleClosingEvent() = OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ConsoleClosingEvent()) {
        Problem = Failure("CreateEventW");
        return false;
    }
    if (!MakeWindow(Own, Problem)) {
        return false;
    }
    // Installed last, so a failure above leaves no handler behind. If Windows refuses it,
    // listening still succeeds, without console events.
    Own.Handler = ConsoleHandler(SetConsoleCtrlHandler(OnConsoleControl, TRUE) ? OnConsoleControl : nullptr);
    return true;
}

bool WatcherRuns(const WatcherRecord &Record)
{
    const OwnedHandle Process = ProcessOf(Record);
    // Opening the process doesn't prove that it runs, since an ended one can be opened while
    // somebody holds a handle to it. A process handle is signalled at its end, so a zero wait that
    // times out means it is still running.
    return Process && WaitForSingleObject(Process.Get(), 0) == WAIT_TIMEOUT;
}

bool WatcherRunsIn(const WatcherRecord &Record, unsigned long Session)
{
    DWORD Its = 0;
    // The order counts: WatcherRuns has already turned down ids above 32 bits, so the cast loses
    // nothing.
    return WatcherRuns(Record) && ProcessIdToSessionId(static_cast<DWORD>(Record.Process), &Its) && Its == Session;
}

std::vector<SessionWatcher> LoggedOnSessions()
{
    using WtsMemory = Owned<PVOID, ReleaseWith<PVOID, void>>;
    const WindowCalls &Call = Calls();
    std::vector<SessionWatcher> Sessions;
    PWTS_SESSION_INFOW Listed = nullptr;
    DWORD Count = 0;
    // A missing call or a failed listing gives an empty list, the same as when nobody is logged
    // on.
    if (Call.ListSessions == nullptr || Call.AskSession == nullptr || Call.FreeWts.Call == nullptr ||
        !Call.ListSessions(WTS_CURRENT_SERVER_HANDLE, 0, kSessionListVersion, &Listed, &Count)) {
        return Sessions;
    }
    // Owns the whole array to the end of the function, as the loop reads from it throughout.
    const WtsMemory List(Listed, Call.FreeWts);
    for (DWORD Each = 0; Each < Count; ++Each) {
        if (!IsUsersSession(Listed[Each].State)) {
            continue;
        }
        std::string Names[2];
        const WTS_INFO_CLASS Asked[2] = {WTSDomainName, WTSUserName};
        for (int Part = 0; Part < 2; ++Part) {
            LPWSTR Text = nullptr;
            DWORD Bytes = 0;
            if (Call.AskSession(WTS_CURRENT_SERVER_HANDLE, Listed[Each].SessionId, Asked[Part], &Text, &Bytes)) {
                const WtsMemory Held(Text, Call.FreeWts);
                Names[Part] = Utf8FromWide(Text);
            }
        }
        if (!Names[1].empty()) {
            SessionWatcher Session;
            Session.Session = Listed[Each].SessionId;
            Session.LoggedOn = Names[0].empty() ? Names[1] : Names[0] + "\\" + Names[1];
            Sessions.push_back(Session);
        }
    }
    return Sessions;
}

bool AskToStop(const std::string &Name, std::string &Problem)
{
    // Let go at once, so that a watcher started after this one's end finds
    // no stop event of its name.
    const OwnedHandle Event(OpenEventW(kStopAskAccess, FALSE, WideFromUtf8(Name).c_str()));
    // Success means the request was delivered, not that the watcher has ended; WatcherEnds waits
    // for that.
    if (!Event || !SetEvent(Event.Get())) {
        Problem = Failure(!Event ? "OpenEventW" : "SetEvent");
        return false;
    }
    return true;
}

bool WatcherEnds(const WatcherRecord &Record, unsigned long Milliseconds)
{
    const OwnedHandle Process = ProcessOf(Record);
    // When ProcessOf finds no process, that counts as ended and returns without waiting. False
    // means that the time ran out or the wait failed.
    return !Process || WaitForSingleObject(Process.Get(), Milliseconds) == WAIT_OBJECT_0;
}

std::vector<std::string> WatcherUserSids()
{
    return RunningUserSids();
}

namespace {

HANDLE WaitedHandle(const WatchEvents::Listener &Own, WatchEvent Event)
{
    // Anything other than StopAsked gets the console's event, so a new entry in kWaitedEvents
    // needs its own case here.
    return Event == WatchEvent::StopAsked ? Own.Stop.Get() : ConsoleClosingEvent().Get();
}

}  // namespace

WatchEvent WatchEvents::Next(unsigned long long Milliseconds)
{
    const WindowCalls &Call = Calls();
    const unsigned long long Start = MonotonicMilliseconds();
    for (;;) {
        MSG Message;
        // Stops at the first queued event and leaves later messages in Windows' queue for the next
        // call. Pending is tested again after the loop because a sent message may have filled it
        // while Peek itself returned nothing.
        while (Own->Pending.empty() && Call.Peek(&Message, nullptr, 0, 0, PM_REMOVE)) {
            Call.Dispatch(&Message);
        }
        if (!Own->Pending.empty()) {
            const WatchEvent Event = Own->Pending.front();
            Own->Pending.pop_front();
            return Event;
        }
        const unsigned long long Passed = MonotonicMilliseconds() - Start;
        // With Milliseconds at 0 this returns after the messages are handled, before the wait on
        // the handles below.
        if (Milliseconds != kNoWait && Passed >= Milliseconds) {
            return WatchEvent::Quiet;
        }
        // INFINITE is 0xFFFFFFFF, so a long finite wait is held one below it and the loop waits
        // again for the rest. For 5000000000 the first wait is 4294967294, and about 705032706 are
        // left for the second.
        const DWORD Wait = Milliseconds == kNoWait
                               ? INFINITE
                               : static_cast<DWORD>(std::min<unsigned long long>(Milliseconds - Passed, INFINITE - 1));
        HANDLE Handles[kWaitedCount];
        // Handles keeps the order of kWaitedEvents, so the index that ended the wait also picks
        // the event to return.
        std::transform(std::begin(kWaitedEvents), std::end(kWaitedEvents), Handles, [this](WatchEvent Event) {
            return WaitedHandle(*Own, Event);
        });
        // Any one handle or any new input ends the wait. Messages that Peek has already seen
        // wouldn't, which is why the queue is drained first. Waking for input, or at the time
        // limit, matches neither test below and goes round the loop again.
        const DWORD Woken = Call.Wait(kWaitedCount, Handles, FALSE, Wait, QS_ALLINPUT);
        if (Woken >= WAIT_OBJECT_0 && Woken < WAIT_OBJECT_0 + kWaitedCount) {
            return kWaitedEvents[Woken - WAIT_OBJECT_0];
        }
        // Looping on would fail again at once and spin, so the watcher is told to end.
        if (Woken == WAIT_FAILED) {
            return WatchEvent::ConsoleClosing;  // nothing more can be waited for
        }
    }
}
