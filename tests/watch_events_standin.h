// The watcher's events in the native test build: the events its test
// gives, each at a time after the watcher opened, played on the test
// clock; what the watcher waited for, and what watch --stop finds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "watch_events.h"

struct WatchEventsStandIn {
    struct Given {
        unsigned long long AtMilliseconds;  // after Open
        WatchEvent Event;
        std::function<void()> Before;  // what happens to the panel first, if anything
    };
    std::vector<Given> Events;  // in order of time
    unsigned long RunningWatcher = 0;  // another watcher's process id: Open refuses
    std::string OpenProblem;           // Open fails with it
    WatcherStop StopReply;

    // Each wait the watcher asked for, in milliseconds (kNoWait: for ever).
    std::vector<unsigned long long> Waits;
};

// The one stand-in of the process, reset by each test.
WatchEventsStandIn &WatchEventsState();
