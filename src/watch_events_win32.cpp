#include "watch_events.h"

#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <deque>

#include "clock.h"
#include "owned_win32.h"
#include "wide_text_win32.h"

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

    bool Complete() const
    {
        return AddClass != nullptr && RemoveClass != nullptr && NewWindow != nullptr &&
               Destroy != nullptr && DefaultProcedure != nullptr && Peek != nullptr && Dispatch != nullptr &&
               Wait != nullptr && RegisterDevices != nullptr && UnregisterDevices != nullptr;
    }
};

const WindowCalls &Calls()
{
    static const WindowCalls Loaded;
    return Loaded;
}

std::string Failure(const char *Call)
{
    return std::string(Call) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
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
    return TRUE;
}

}  // namespace

struct WatchEvents::Listener {
    OwnedHandle Claim;  // the mapping that holds this watcher's process id
    OwnedHandle Stop;
    OwnedHandle ConsoleClosing;
    HWND Window = NULL;
    HDEVNOTIFY Devices = NULL;
    bool Sessions = false;
    bool ClassRegistered = false;
    std::deque<WatchEvent> Pending;

    Listener() = default;
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    Listener(Listener &&) = delete;
    Listener &operator=(Listener &&) = delete;
    ~Listener()
    {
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
        Listener *const Self = Current();
        const auto *const Device = Message == WM_DEVICECHANGE && WParam == DBT_DEVICEARRIVAL
                                       // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's own record
                                       ? reinterpret_cast<const DEV_BROADCAST_HDR *>(LParam)
                                       : nullptr;
        const WatchEvent Event = WindowMessageEvent(Message, WParam, Device != nullptr ? Device->dbch_devicetype : 0);
        if (Self != nullptr && Event != WatchEvent::Quiet) {
            Self->Pending.push_back(Event);
        }
        if (Message == WM_CLOSE) {
            return 0;  // the watcher ends on its own, not by the window's end
        }
        return Calls().DefaultProcedure(Window, Message, WParam, LParam);
    }
};

WatchEvents::WatchEvents() = default;

WatchEvents::~WatchEvents() = default;

namespace {

// The process id that this session's watcher keeps in its mapping, when
// one runs: unknown (~0) when it has not written it yet.
bool RunningWatcher(unsigned long &Process)
{
    const OwnedHandle Claim(OpenFileMappingW(FILE_MAP_READ, FALSE, WideFromUtf8(kWatcherName).c_str()));
    if (!Claim) {
        return false;
    }
    const MappedView View(MapViewOfFile(Claim.Get(), FILE_MAP_READ, 0, 0, sizeof(DWORD)));
    Process = View ? *static_cast<const volatile DWORD *>(View.Get()) : 0;
    Process = Process != 0 ? Process : ~0UL;
    return true;
}

// This session's watcher claimed: the mapping made, holding the process
// id; false with Other when another made it, with Problem otherwise.
bool ClaimSession(WatchEvents::Listener &Own, const LocalMemory<PSECURITY_DESCRIPTOR> &Descriptor,
                  unsigned long &Other, std::string &Problem)
{
    if (RunningWatcher(Other)) {
        return false;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    const HANDLE Made = CreateFileMappingW(INVALID_HANDLE_VALUE, &Attributes, PAGE_READWRITE, 0, sizeof(DWORD),
                                           WideFromUtf8(kWatcherName).c_str());
    const DWORD Error = GetLastError();
    Own.Claim = OwnedHandle(Made);
    // Made by another watcher since the look above, whose rights let this
    // one open it only to read, if at all.
    if (Error == ERROR_ALREADY_EXISTS || Error == ERROR_ACCESS_DENIED) {
        Other = ~0UL;
        return false;
    }
    if (!Own.Claim) {
        Problem = Failure("CreateFileMappingW");
        return false;
    }
    const MappedView View(MapViewOfFile(Own.Claim.Get(), FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (!View) {
        Problem = Failure("MapViewOfFile");
        return false;
    }
    *static_cast<volatile DWORD *>(View.Get()) = GetCurrentProcessId();
    return true;
}

bool MakeWindow(WatchEvents::Listener &Own, std::string &Problem)
{
    const WindowCalls &Call = Calls();
    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WatchEvents::Listener::Procedure;
    Class.hInstance = GetModuleHandleW(NULL);
    Class.lpszClassName = kWindowClass;
    Own.ClassRegistered = Call.AddClass(&Class) != 0;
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
    Own.Devices = Call.RegisterDevices(Own.Window, &Filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // Unlock and console connect: without WTSAPI32 or its service, only
    // those two are missed, and the task's triggers still start a pass.
    Own.Sessions = Call.RegisterSessions != nullptr && Call.UnregisterSessions != nullptr &&
                   Call.RegisterSessions(Own.Window, kNotifyForThisSession) != FALSE;
    return true;
}

}  // namespace

bool WatchEvents::Open(unsigned long &Other, std::string &Problem)
{
    Other = 0;
    if (!Calls().Complete()) {
        Problem = "user32.dll cannot be loaded from the system directory, or lacks a window call";
        return false;
    }
    const LocalMemory<PSECURITY_DESCRIPTOR> Descriptor = DescriptorFromSddl(WatcherSddl(ProcessTokenSid(TokenUser)));
    if (!Descriptor) {
        Problem = Failure("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return false;
    }
    auto Made = std::make_unique<Listener>();
    if (!ClaimSession(*Made, Descriptor, Other, Problem)) {
        return false;
    }
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, Descriptor.Get(), FALSE};
    Made->Stop = OwnedHandle(CreateEventW(&Attributes, FALSE, FALSE, WideFromUtf8(kWatcherStopName).c_str()));
    Made->ConsoleClosing = OwnedHandle(CreateEventW(NULL, TRUE, FALSE, NULL));
    if (!Made->Stop || !Made->ConsoleClosing) {
        Problem = Failure("CreateEventW");
        return false;
    }
    if (!MakeWindow(*Made, Problem)) {
        return false;
    }
    ConsoleClosingEvent() = Made->ConsoleClosing.Get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    Own = std::move(Made);
    return true;
}

WatchEvent WatchEvents::Next(unsigned long long Milliseconds)
{
    const WindowCalls &Call = Calls();
    const unsigned long long Start = MonotonicMilliseconds();
    for (;;) {
        MSG Message;
        while (Own->Pending.empty() && Call.Peek(&Message, NULL, 0, 0, PM_REMOVE)) {
            Call.Dispatch(&Message);
        }
        if (!Own->Pending.empty()) {
            const WatchEvent Event = Own->Pending.front();
            Own->Pending.pop_front();
            return Event;
        }
        const unsigned long long Passed = MonotonicMilliseconds() - Start;
        if (Milliseconds != kNoWait && Passed >= Milliseconds) {
            return WatchEvent::Quiet;
        }
        const DWORD Wait = Milliseconds == kNoWait ? INFINITE
                                                   : static_cast<DWORD>(std::min<unsigned long long>(
                                                         Milliseconds - Passed, INFINITE - 1));
        const HANDLE Handles[] = {Own->Stop.Get(), Own->ConsoleClosing.Get()};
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

WatcherStop StopWatcher(unsigned long Milliseconds)
{
    WatcherStop Stop;
    if (!RunningWatcher(Stop.Process)) {
        return Stop;
    }
    const OwnedHandle Process(OpenProcess(SYNCHRONIZE, FALSE, Stop.Process));
    const OwnedHandle Event(OpenEventW(EVENT_MODIFY_STATE, FALSE, WideFromUtf8(kWatcherStopName).c_str()));
    if (!Event || !SetEvent(Event.Get())) {
        Stop.What = WatcherStop::Failed;
        Stop.Problem = Failure(!Event ? "OpenEventW" : "SetEvent");
        return Stop;
    }
    const bool Ended = !Process || WaitForSingleObject(Process.Get(), Milliseconds) == WAIT_OBJECT_0;
    Stop.What = Ended ? WatcherStop::Stopped : WatcherStop::StillRunning;
    return Stop;
}
