// After task install: the task started at once in each session that has a
// user and no watcher yet, so that a watcher runs there now, not from the
// user's next log-on, unlock or connect. Task Scheduler starts it as that
// session's user; this program never starts a process there itself.
#pragma once

#include <string>
#include <vector>

// A line of what was started, or a warning for a session where it could
// not be; a warning never fails the install.
struct SessionStartLine {
    bool Warning = false;
    std::string Text;
};

// Starts the task Name in each session with a user (never the services'
// session 0, which has none), passing over those whose watcher runs.
std::vector<SessionStartLine> StartInUsersSessions(const std::string &Name);
