// What kx7modes watch waits for, and the one watcher of a session.
// watch_events_win32.cpp listens with a hidden top-level window of its own
// class (WM_DISPLAYCHANGE reaches top-level windows only), registered for
// monitor arrivals and for session changes, and a named event in the
// session's namespace for watch --stop; USER32 and WTSAPI32 are loaded
// for it alone. The native test build's stand-in plays the events its
// test gives, on the test clock.
#pragma once

#include <memory>
#include <string>

#include "watch_rules.h"

class WatchEvents {
public:
    WatchEvents();
    ~WatchEvents();
    WatchEvents(const WatchEvents &) = delete;
    WatchEvents &operator=(const WatchEvents &) = delete;
    WatchEvents(WatchEvents &&) = delete;
    WatchEvents &operator=(WatchEvents &&) = delete;

    // Claims this session's watcher and starts listening. False with Other
    // (the running watcher's process id) when another runs, or with
    // Problem when Windows refused.
    bool Open(unsigned long &Other, std::string &Problem);

    // The next event, waited for up to Milliseconds (kNoWait: as long as it
    // takes) without using the processor; Quiet when none came.
    WatchEvent Next(unsigned long long Milliseconds);

    struct Listener;

private:
    std::unique_ptr<Listener> Own;
};

// What watch --stop found.
struct WatcherStop {
    enum Kind { Stopped, NoWatcher, StillRunning, Failed };
    Kind What = NoWatcher;
    unsigned long Process = 0;  // the watcher's process id
    std::string Problem;        // Failed: why
};

// Asks this session's watcher to end and waits up to Milliseconds for it.
WatcherStop StopWatcher(unsigned long Milliseconds);
