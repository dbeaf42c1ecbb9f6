/*
 * Gives one report line per session that SeeWatchers returns, in the same order: a session whose
 * watcher runs is only reported, and for the others Task Scheduler is asked to start the task
 * there. A failed start becomes a warning line, so the sessions after it still get their turn.
 */
#include "kx7modes/task_sessions.h"

#include <algorithm>
#include <iterator>

#include "platform/task_scheduler.h"
#include "rules/watch_events.h"
#include "rules/windows_error.h"

namespace {

// Gives "session 2 (NAME)", or just "session 2" when LoggedOn is empty.
std::string SessionName(const SessionWatcher &Each)
{
    const std::string Session = "session " + std::to_string(Each.Session);
    return Each.LoggedOn.empty() ? Session : Session + " (" + Each.LoggedOn + ")";
}

// The HRESULT, and Windows' text for it when it has one.
std::string ReplyError(long Code)
{
    // A failing HRESULT is negative as a long; the cast keeps its 32 bits, so -2147024891 is
    // looked up as 0x80070005.
    const std::string Words = OneLine(WindowsErrorText(static_cast<unsigned long>(Code)));
    return Words.empty() ? HresultText(Code) : HresultText(Code) + " (" + Words + ")";
}

SessionStartLine StartIn(const std::string &Name, const SessionWatcher &Each)
{
    if (Each.Runs) {
        return {false,
                "a watcher runs in " + SessionName(Each) + " already: process " + std::to_string(Each.Record.Process)};
    }
    const SchedulerReply Reply = StartTaskNow(Name, kTaskRunInSession, Each.Session);
    // An empty FailedCall is what counts as success here; Code is read only after a failure.
    if (!Reply.FailedCall.empty()) {
        return {true,
                "kx7modes: warning: cannot start the task \\" + Name + " in " + SessionName(Each) + ": " +
                    Reply.FailedCall + " failed with " + ReplyError(Reply.Code) + "; its watcher starts at the " +
                    "next log-on, unlock or connect"};
    }
    return {false, "started the watcher in " + SessionName(Each) + " through the task \\" + Name};
}

}  // namespace

std::vector<SessionStartLine> StartInUsersSessions(const std::string &Name)
{
    // Every session's: install runs as SYSTEM or as an administrator.
    const std::vector<SessionWatcher> Sessions = SeeWatchers(true);
    std::vector<SessionStartLine> Lines;
    std::transform(Sessions.begin(), Sessions.end(), std::back_inserter(Lines), [&Name](const SessionWatcher &Each) {
        return StartIn(Name, Each);
    });
    return Lines;
}
