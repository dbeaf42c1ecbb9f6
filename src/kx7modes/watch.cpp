#include "kx7modes/watch.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "kx7modes/options.h"
#include "kx7modes/policy.h"
#include "platform/clock.h"
#include "rules/event_log.h"
#include "kx7modes/unattended.h"
#include "rules/run_log.h"
#include "platform/session.h"
#include "platform/text_encoding.h"
#include "rules/watch_events.h"

namespace {

constexpr unsigned long kStopWaitMilliseconds = 10000;

int Status(WatchStatus Value)
{
    return static_cast<int>(Value);
}

// SYSTEM and the administrators see and stop every session's watcher with
// --all; anyone else, only the one of their own session.
bool Everywhere(const WatchOptions &Options)
{
    const SessionInfo Where = CurrentSession();
    return Options.All && (Where.System || Where.Administrator);
}

int StopWatching(const WatchOptions &Options, const ModesRun &Io)
{
    int Result = Status(WatchStatus::Ended);
    for (const WatcherStop &Stop : StopWatchers(Everywhere(Options), kStopWaitMilliseconds)) {
        const std::string Process = std::to_string(Stop.Process);
        const std::string Where = " in session " + std::to_string(Stop.Session);
        switch (Stop.What) {
        case WatcherStop::Stopped: Io.Out << "stopped watcher " << Process << Where << std::endl; break;
        case WatcherStop::NoWatcher: Io.Out << "no watcher runs" << Where << std::endl; break;
        case WatcherStop::StillRunning:
            Io.Err << "kx7modes: watcher " << Process << Where << " was asked to stop and still runs after "
                   << kStopWaitMilliseconds / 1000 << " s" << std::endl;
            Result = Status(WatchStatus::CannotListen);
            break;
        case WatcherStop::Failed:
            Io.Err << "kx7modes: cannot ask watcher " << Process << Where << " to stop: " << Stop.Problem << std::endl;
            Result = Status(WatchStatus::CannotListen);
            break;
        }
    }
    return Result;
}

nlohmann::ordered_json TextOrNull(const char *Text)
{
    return Text[0] == '\0' ? nlohmann::ordered_json() : nlohmann::ordered_json(Text);
}

nlohmann::ordered_json WatcherJson(const SessionWatcher &Each)
{
    nlohmann::ordered_json Session = {{"session", Each.Session}, {"logged_on", TextOrNull(Each.LoggedOn.c_str())}};
    if (!Each.Runs) {
        Session["watcher"] = nullptr;
        return Session;
    }
    const WatcherRecord &Record = Each.Record;
    Session["watcher"] = {{"process", Record.Process},
                          {"user", Record.User},
                          {"since", TextOrNull(Record.Since)},
                          {"passes", Record.Passes},
                          {"changes", Record.Changes},
                          {"last_change", TextOrNull(Record.LastChange)},
                          {"held_until", TextOrNull(Record.HeldUntil)}};
    return Session;
}

std::string WatcherLine(const SessionWatcher &Each)
{
    std::string Line = "session " + std::to_string(Each.Session);
    if (!Each.LoggedOn.empty()) {
        Line += " (" + Each.LoggedOn + ")";
    }
    if (!Each.Runs) {
        return Line + ": no watcher";
    }
    const WatcherRecord &Record = Each.Record;
    Line += ": watcher " + std::to_string(Record.Process) + " of " + Record.User + ", since " + Record.Since + ", " +
            std::to_string(Record.Passes) + " passes, " + std::to_string(Record.Changes) + " changes, ";
    Line += Record.LastChange[0] == '\0' ? std::string("no change") : std::string("last change ") + Record.LastChange;
    Line += Record.HeldUntil[0] == '\0' ? std::string(", changes not held back")
                                        : std::string(", changes held back until ") + Record.HeldUntil;
    return Line;
}

// One line per session (or one JSON document); 1 when a session with a
// user has no watcher.
int ShowStatus(const WatchOptions &Options, const ModesRun &Io)
{
    const std::vector<SessionWatcher> Sessions = SeeWatchers(Everywhere(Options));
    const bool Missing =
        std::any_of(Sessions.begin(), Sessions.end(), [](const SessionWatcher &Each) { return !Each.Runs; });
    if (Options.Json) {
        nlohmann::ordered_json List = nlohmann::ordered_json::array();
        std::transform(Sessions.begin(), Sessions.end(), std::back_inserter(List), WatcherJson);
        // A claim's texts are its maker's: bytes that are not UTF-8 are replaced.
        Io.Out << nlohmann::ordered_json{{"sessions", List}}.dump(
                      2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
               << std::endl;
    } else {
        for (const SessionWatcher &Each : Sessions) {
            Io.Out << Utf8ToSystemText(WatcherLine(Each)) << std::endl;
        }
    }
    return Status(Missing ? WatchStatus::WatcherMissing : WatchStatus::Ended);
}

// One watcher's run: its rules, its log, and the passes it makes.
class Watcher {
public:
    Watcher(const WatchOptions &Options, const ModesRun &Io)
        : Options(Options), Io(Io),
          Schedule(1000ULL * static_cast<unsigned>(Options.SettleSeconds),
                   1000ULL * static_cast<unsigned>(Options.EverySeconds), MonotonicMilliseconds())
    {
    }

    // Claims the session's watcher, saying what it found, and runs.
    int Start(WatchEvents &Events)
    {
        const WatchClaim Claim = Events.Open();
        for (const std::string &Found : Claim.Found) {
            Say(Found);
        }
        switch (Claim.What) {
        case WatchClaim::OtherWatcher:
            Say("a watcher runs in session " + std::to_string(CurrentSession().ProcessSession) + " already: process " +
                std::to_string(Claim.Other));
            return Status(WatchStatus::Ended);
        case WatchClaim::Failed:
            Io.Err << "kx7modes: cannot watch: " << Claim.Problem << std::endl;
            Note("cannot watch: " + Claim.Problem + ", status -1");
            Report(EventId::CannotWatch, "cannot watch: " + Claim.Problem + ", status -1");
            return Status(WatchStatus::CannotListen);
        case WatchClaim::Watching: break;
        }
        return Run(Events);
    }

private:
    int Run(WatchEvents &Events)
    {
        Listening = &Events;
        const std::string Watching = "watching, settle " + std::to_string(Options.SettleSeconds) + " s, every " +
                                     std::to_string(Options.EverySeconds) + " s, mode " + WantedModeHeading(Options);
        Note(Watching);
        Report(EventId::WatcherStarted, Watching);
        Pass("start", Options.WaitSeconds);
        for (;;) {
            if (EndsWatcher(Ending)) {
                const std::string Ended = std::string("ended on ") + WatchEventName(Ending) + ", status 0";
                Say(Ended);
                Report(EventId::WatcherEnded, Ended);
                return Status(WatchStatus::Ended);
            }
            const unsigned long long Now = MonotonicMilliseconds();
            if (Storm.Resumes(Now)) {
                Tally.HeldUntil.clear();
                Listening->Publish(Tally);
                Say("changes resume");
                Report(EventId::ChangesResume, "changes resume");
            }
            if (const char *Cause = Schedule.Due(Now)) {
                Pass(Cause, 0);
                continue;
            }
            unsigned long long Wait = Schedule.Wait(Now);
            if (!Storm.MayChange(Now)) {
                Wait = std::min(Wait, Storm.Until() - Now);
            }
            Noted(Events.Next(Wait));
        }
    }

    // An event: one that ends the watcher is kept for the loop, whatever
    // wait it came in; another is noted for the schedule.
    void Noted(WatchEvent Event)
    {
        if (EndsWatcher(Event)) {
            Ending = Event;
            return;
        }
        Schedule.Noted(Event, MonotonicMilliseconds());
    }

    // A pass's pause (between tries, for the change lock), waiting on the
    // watcher's events: false, at once, on one that ends the watcher. The
    // others are noted once the pass is over.
    bool Pause(unsigned long Milliseconds)
    {
        const unsigned long long Until = MonotonicMilliseconds() + Milliseconds;
        for (unsigned long long Now = MonotonicMilliseconds(); Now < Until; Now = MonotonicMilliseconds()) {
            const WatchEvent Event = Listening->Next(Until - Now);
            if (EndsWatcher(Event)) {
                Ending = Event;
                return false;
            }
            if (Event != WatchEvent::Quiet) {
                During = Event;
            }
        }
        return true;
    }

    // The log is opened for each line, so that its size rule holds for a
    // watcher that runs for weeks; a refusal is said once. Passes counted
    // since the last line go in front of it.
    void Note(const std::string &Line)
    {
        std::ostringstream Unsaid;
        RunLogFile Log(Options.LogFile,
                       Io.Form.LogName + std::string(": "),
                       LogRefused ? Unsaid : Io.Err,
                       LogOwner::UsersOwn,
                       !LogRefused);
        LogRefused = !Log.IsOpen();
        Log.Write(Log.LineOf(Lines.Counted() + Line));
    }

    // A line of the watcher's own: on standard output and in the log.
    void Say(const std::string &Line)
    {
        Io.Out << Utf8ToSystemText(Line) << std::endl;
        Note(Line);
    }

    // A pass, unless the session is not the console's: the panel is not
    // this session's to set then (another user's fast switch, a remote
    // session), and the watcher says so once. While the storm guard holds
    // changes back, the pass only checks the mode. A change and a failure
    // are said on standard output too, as apply says its outcome.
    void Pass(const std::string &Cause, int WaitSeconds)
    {
        const SessionInfo Where = CurrentSession();
        if (Where.ProcessSession != Where.ConsoleSession) {
            if (!Away) {
                Say("session " + std::to_string(Where.ProcessSession) + " is not the console's (" +
                    std::to_string(Where.ConsoleSession) + "): no pass until it is");
            }
            Away = true;
            Schedule.Passed(MonotonicMilliseconds());
            return;
        }
        Away = false;
        UnattendedOptions Apply;
        Apply.Match = Options.Match;
        Apply.Mode = Options.Mode;
        Apply.Rotation = Options.Rotation;
        Apply.MatchFrom = Options.MatchFrom;
        Apply.ModeFrom = Options.ModeFrom;
        Apply.RotationFrom = Options.RotationFrom;
        Apply.Via = Options.Via;
        Apply.WaitSeconds = WaitSeconds;
        PassTerms Terms;
        Terms.MayChange = Storm.MayChange(MonotonicMilliseconds());
        Terms.Pause = [this](unsigned long Milliseconds) { return Pause(Milliseconds); };
        During = WatchEvent::Quiet;
        const PassOutcome Outcome = ApplyPass(Apply, Io, Terms);
        const std::string Ended = "status " + std::to_string(Outcome.Status) + ", " + Outcome.Line +
                                  (Terms.MayChange ? "" : "; changes held back until " + Tally.HeldUntil);
        const std::string Line = Lines.Line(Cause, Ended, Outcome.Changed);
        if (Outcome.Changed || Outcome.Status != 0) {
            Io.Out << Utf8ToSystemText("pass (" + Cause + "): " + Ended) << std::endl;
        }
        if (!Line.empty()) {
            Note(Line);
            ReportOutcome(Io.Form.LogName, Apply, Outcome, Terms.MayChange);
        }
        const unsigned long long After = MonotonicMilliseconds();
        Schedule.Passed(After);
        Schedule.Noted(During, After);
        ++Tally.Passes;
        if (Outcome.Changed) {
            ++Tally.Changes;
            Tally.LastChange = UtcTimestamp();
        }
        if (Outcome.Changed && Storm.Changed(After)) {
            Tally.HeldUntil = UtcTimestampIn(Storm.Until() - After);
            const std::string Holding = "holding changes back: " + std::to_string(ChangeStorm::Storming()) +
                                        " changes within " + std::to_string(kStormMilliseconds / 60000) +
                                        " minutes; next change allowed at " + Tally.HeldUntil;
            Say(Holding);
            Report(EventId::ChangesHeld, Holding);
        }
        Listening->Publish(Tally);
    }

    // An event of the watcher's own, for the mode it keeps.
    void Report(EventId Id, const std::string &Line) const
    {
        ReportRunEvent(Id, Line, Io.Form.LogName, WantedModeText(Options));
    }

    const WatchOptions &Options;
    const ModesRun &Io;
    bool LogRefused = false;
    PassSchedule Schedule;
    ChangeStorm Storm;
    PassLines Lines;
    bool Away = false;
    WatchEvents *Listening = nullptr;
    WatchEvent Ending = WatchEvent::Quiet;  // what ends the watcher, once it came
    WatchEvent During = WatchEvent::Quiet;  // the last event of a pass's pauses
    WatcherTally Tally;                     // what watch --status shows
};

}  // namespace

int RunWatch(const WatchOptions &Options, const ModesRun &Io)
{
    if (Options.Stop) {
        return StopWatching(Options, Io);
    }
    if (Options.Status) {
        return ShowStatus(Options, Io);
    }
    WatchEvents Events;
    Watcher Watching(Options, Io);
    return Watching.Start(Events);
}

void DeclareWatchOptions(CLI::App &App, WatchOptions &Options)
{
    DeclareTargetOptions(App, Options);
    App.get_option("--wait")->description("for the first pass alone: keep trying to reach the library and the "
                                          "display for SECONDS" +
                                          AtMost(kMaxWaitSeconds));
    AddSecondsOption(App,
                     "--settle",
                     Options.SettleSeconds,
                     "make a pass only once SECONDS have passed since the last event",
                     kMaxSettleSeconds,
                     Options.SettleFrom);
    AddSecondsOption(App,
                     "--every",
                     Options.EverySeconds,
                     "make a pass too after SECONDS without an event, 0 never",
                     kMaxWaitSeconds,
                     Options.EveryFrom);
    DeclareLogOption(App, Options.LogFile);
    const std::vector<CLI::Option *> Watching = App.get_options();
    CLI::Option *const Stop = AddFlag(
        App, "--stop", Options.Stop, "ask this session's watcher to end, and wait for it; no other option but --all");
    CLI::Option *const Status =
        AddFlag(App,
                "--status",
                Options.Status,
                "show this session's watcher, exit status 1 when a session with a user has none; no other option "
                "but --all and --json");
    AddFlag(App, "--all", Options.All, "with --stop or --status, run as SYSTEM or an administrator: every session's");
    CLI::Option *const Json = AddFlag(App, "--json", Options.Json, "with --status: as JSON");
    // --stop and --status are about the running watchers: nothing of a
    // watcher's own applies to them.
    for (CLI::Option *Other : Watching) {
        if (Other != App.get_help_ptr()) {
            Stop->excludes(Other);
            Status->excludes(Other);
        }
    }
    Stop->excludes(Status);
    Json->excludes(Stop);
    Json->needs(Status);
    App.callback([&Options] {
        if (Options.All && !Options.Stop && !Options.Status) {
            throw CLI::ValidationError("--all is for --stop and --status alone");
        }
    });
}

PlacementTerms PlacementOf(const WatchOptions &Options, const char *LogName)
{
    PlacementTerms Terms = PlacementOf(static_cast<const UnattendedOptions &>(Options), LogName);
    Terms.FromAnywhere = Options.Stop || Options.Status;
    return Terms;
}

PolicyVerdict TakePolicy(WatchOptions &Options)
{
    return Options.Stop ? PolicyVerdict() : ApplyPolicy(ReadMachinePolicy(), Options);
}
