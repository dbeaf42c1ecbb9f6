/*
 * Builds an event's record from its ID and the run's strings, then hands it to WriteEvent; the ID
 * alone settles the type.
 */
#include "rules/event_log.h"

#include "rules/log_file.h"

EventType TypeOfEvent(EventId Id)
{
    switch (Id) {
    case EventId::ModeSet:
    case EventId::ChangesResume:
    case EventId::WatcherStarted:
    case EventId::WatcherEnded: return EventType::Information;
    case EventId::NoPanel:
    case EventId::ChangesHeld:
    case EventId::LogRefused: return EventType::Warning;
    case EventId::ChangeFailed:
    // Leaves the switch for the final return, so an ID with no case also counts as an error.
    case EventId::CannotWatch: break;
    }
    return EventType::Error;
}

LoggedEvent MakeEvent(EventId Id, const std::string &Line, const std::string &Way, const std::string &Mode)
{
    const std::string Sid = LogUserSid();
    // An empty SID is written as "unknown" rather than left blank.
    return {Id,
            TypeOfEvent(Id),
            {Line, Sid.empty() ? std::string("unknown") : Sid, std::to_string(EventSessionId()), Way, Mode}};
}

void ReportRunEvent(EventId Id, const std::string &Line, const std::string &Way, const std::string &Mode)
{
    WriteEvent(MakeEvent(Id, Line, Way, Mode));
}
