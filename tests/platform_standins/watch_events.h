// The watcher's events in the native test build: the events its test
// gives, each at a time after the watcher started listening, played on the
// test clock; the session's named objects and the processes that run, as
// the test makes them; what the watcher waited for, made and asked.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rules/watch_events.h"

struct WatchEventsStandIn {
    struct Given {
        unsigned long long AtMilliseconds;  // after Listen
        WatchEvent Event;
        std::function<void()> Before;  // what happens to the panel first, if anything
    };
    std::vector<Given> Events;  // in order of time

    // An object under one of the watcher's names.
    struct Object {
        enum Kind { Mapping, Event, Mutex, Unopenable };
        Kind What = Mapping;
        std::string OwnerSid;
        WatcherRecord Record;  // a mapping's
    };
    std::map<std::string, Object> Objects;
    std::vector<WatcherRecord> Running;                     // the processes that run, besides this one
    std::map<unsigned long long, unsigned long> SessionOf;  // a running process's session, when not 1
    std::vector<SessionWatcher> LoggedOn;                   // the sessions with a user, as Windows lists them
    WatcherRecord Self = {1234, 132000000000000000ULL};
    std::vector<std::string> UserSids = {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1001"};
    std::string ListenProblem;  // Listen fails with it
    bool StopEnds = true;       // a watcher asked to stop ends within the wait

    // Each object the watcher made, with its SDDL, in order; each stop
    // event watch --stop set; each wait the watcher asked for, in
    // milliseconds (kNoWait: for ever).
    std::vector<std::pair<std::string, std::string>> Made;
    std::vector<std::string> Asked;
    std::vector<unsigned long long> Waits;
};

// The one stand-in of the process, reset by each test.
WatchEventsStandIn &WatchEventsState();
