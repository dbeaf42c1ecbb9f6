/*
 * Writes events to Windows' event log and registers the source they are written under. The
 * assertions hold the portable constants to Windows' values when the program is built, so the
 * functions below can cast or pass them on unchanged. WriteEvent opens the source anew for each
 * event, while WriteEventSource writes the registry values that tell Windows where the source's
 * message texts are.
 */
#include "rules/event_log.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "event_messages.h"
#include "platform/win32/owned_win32.h"
#include "platform/win32/wide_text_win32.h"

static_assert(static_cast<unsigned short>(EventType::Error) == EVENTLOG_ERROR_TYPE &&
                  static_cast<unsigned short>(EventType::Warning) == EVENTLOG_WARNING_TYPE &&
                  static_cast<unsigned short>(EventType::Information) == EVENTLOG_INFORMATION_TYPE,
              "the event types are Windows' own");
static_assert(kEventTypesSupported == (EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE),
              "the source writes the three types");
static_assert(kEventSourceKeyAccess == KEY_SET_VALUE && kEventSourceKeyOptions == REG_OPTION_NON_VOLATILE,
              "the key is opened as decided");
// The message table holds each event's ID as event_log.h gives it.
static_assert(static_cast<DWORD>(EventId::ModeSet) == KX7_EVENT_MODE_SET &&
                  static_cast<DWORD>(EventId::ChangeFailed) == KX7_EVENT_CHANGE_FAILED &&
                  static_cast<DWORD>(EventId::NoPanel) == KX7_EVENT_NO_PANEL &&
                  static_cast<DWORD>(EventId::ChangesHeld) == KX7_EVENT_CHANGES_HELD &&
                  static_cast<DWORD>(EventId::ChangesResume) == KX7_EVENT_CHANGES_RESUME &&
                  static_cast<DWORD>(EventId::WatcherStarted) == KX7_EVENT_WATCHER_STARTED &&
                  static_cast<DWORD>(EventId::WatcherEnded) == KX7_EVENT_WATCHER_ENDED &&
                  static_cast<DWORD>(EventId::CannotWatch) == KX7_EVENT_CANNOT_WATCH &&
                  static_cast<DWORD>(EventId::LogRefused) == KX7_EVENT_LOG_REFUSED,
              "event_messages.mc and event_log.h agree");

// Returns nothing: when the source cannot be opened the event is dropped, and the caller is not
// told.
void WriteEvent(const LoggedEvent &Event)
{
    const EventSource Source(RegisterEventSourceW(nullptr, WideFromUtf8(kEventSourceName).c_str()));
    if (!Source) {
        return;
    }
    // Strings only points into Wide, so Wide is filled first and lives until ReportEventW returns.
    // It has its full size from the start, because growing could move the texts and leave the
    // pointers behind.
    std::vector<std::wstring> Wide(Event.Strings.size());
    std::transform(Event.Strings.begin(), Event.Strings.end(), Wide.begin(), WideFromUtf8);
    std::vector<LPCWSTR> Strings(Wide.size());
    std::transform(Wide.begin(), Wide.end(), Strings.begin(), [](const std::wstring &Text) { return Text.c_str(); });
    ReportEventW(Source.Get(),
                 static_cast<WORD>(Event.Type),
                 kEventCategory,
                 static_cast<DWORD>(Event.Id),
                 nullptr,
                 static_cast<WORD>(Strings.size()),
                 0,
                 Strings.data(),
                 nullptr);
}

// Gives 0 when Windows cannot tell, which reads the same as session 0.
unsigned long EventSessionId()
{
    DWORD Session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &Session) ? Session : 0;
}

// Returns the first Windows error, or 0 when both values are written. Nothing is undone on
// failure: the key stays, and so does a message file already written when TypesSupported fails.
unsigned long WriteEventSource(const EventSourceValues &Values)
{
    OwnedKey Key;
    LSTATUS Result = RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                     WideFromUtf8(kEventSourceKey).c_str(),
                                     0,
                                     nullptr,
                                     kEventSourceKeyOptions,
                                     kEventSourceKeyAccess,
                                     nullptr,
                                     Key.Out(),
                                     nullptr);
    if (Result != ERROR_SUCCESS) {
        return static_cast<unsigned long>(Result);
    }
    const std::wstring File = WideFromUtf8(Values.MessageFile);
    // The size is in bytes and takes in the final null: a path of 10 characters gives (10 + 1) * 2
    // = 22. REG_EXPAND_SZ lets the path hold variables such as %SystemRoot%.
    Result = RegSetValueExW(Key.Get(),
                            L"EventMessageFile",
                            0,
                            REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE *>(File.c_str()),
                            static_cast<DWORD>(File.size() + 1) * static_cast<DWORD>(sizeof(wchar_t)));
    if (Result != ERROR_SUCCESS) {
        return static_cast<unsigned long>(Result);
    }
    // A DWORD of its own, so that the address and size passed are those of a REG_DWORD's four
    // bytes.
    const DWORD Types = Values.TypesSupported;
    Result = RegSetValueExW(
        Key.Get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&Types), sizeof(Types));
    return static_cast<unsigned long>(Result);
}
