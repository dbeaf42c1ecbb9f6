/*
 * Holds events and source registrations in file-wide lists that live as long as the process;
 * callers read them by reference, so a later write or Clear shows through.
 */
#include "platform_standins/event_log.h"

#include "vendor_standin/standin.h"

namespace {

std::vector<LoggedEvent> Events;
std::vector<EventSourceValues> Sources;
unsigned long SourceError = 0;

}  // namespace

namespace standin_events {

const std::vector<LoggedEvent> &Written()
{
    return Events;
}

const std::vector<EventSourceValues> &Registered()
{
    return Sources;
}

void Clear(unsigned long RegistrationError)
{
    Events.clear();
    Sources.clear();
    SourceError = RegistrationError;
}

}  // namespace standin_events

void WriteEvent(const LoggedEvent &Event)
{
    Events.push_back(Event);
}

unsigned long EventSessionId()
{
    return standin::Current().Session.Where.ProcessSession;
}

unsigned long WriteEventSource(const EventSourceValues &Values)
{
    // A failing registration leaves no record, and the error persists until Clear is called again:
    // after Clear(5), each call returns 5 and adds nothing.
    if (SourceError == 0) {
        Sources.push_back(Values);
    }
    return SourceError;
}
