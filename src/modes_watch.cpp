/*
 * Runs the watcher that applies a display mode again and again, or asks a running one to stop.
 * RunWatch picks between the two; a new watcher first claims the session through WatchEvents, then
 * makes a first pass and loops. Each turn of the loop either makes a pass that is due or waits for
 * the next event, which goes to the schedule or ends the run. The schedule decides when a pass
 * comes, the storm count whether it may change anything, and the line filter whether its result is
 * logged.
 */
#include "modes_watch.h"

#include <algorithm>
#include <sstream>

#include "clock.h"
#include "modes_unattended.h"
#include "run_log.h"
#include "session.h"
#include "text_encoding.h"
#include "watch_events.h"

namespace {

// StopWatcher takes this in milliseconds and the message divides it by 1000, so 10000 reads as "10
// s"; keep it a whole number of seconds.
constexpr unsigned long kStopWaitMilliseconds = 10000;

int Status(WatchStatus Value)
{
    return static_cast<int>(Value);
}

// Finding no watcher counts as success, as a stopped one does: both leave the switch and return
// Ended. A watcher that still runs and a request that failed return CannotListen.
int Stop(const ModesRun &Io)
{
    const WatcherStop Stop = StopWatcher(kStopWaitMilliseconds);
    const std::string Process = std::to_string(Stop.Process);
    switch (Stop.What) {
    case WatcherStop::Stopped: Io.Out << "stopped watcher " << Process << std::endl; break;
    case WatcherStop::NoWatcher:
        Io.Out << "no watcher runs in session " << CurrentSession().ProcessSession << std::endl;
        break;
    case WatcherStop::StillRunning:
        Io.Err << "kx7modes: watcher " << Process << " was asked to stop and still runs after "
               << kStopWaitMilliseconds / 1000 << " s" << std::endl;
        return Status(WatchStatus::CannotListen);
    case WatcherStop::Failed:
        Io.Err << "kx7modes: cannot ask the watcher to stop: " << Stop.Problem << std::endl;
        return Status(WatchStatus::CannotListen);
    }
    return Status(WatchStatus::Ended);
}

// One watcher's run: its rules, its log, and the passes it makes.
class Watcher {
public:
    // 1000ULL widens the product before it is formed: 3000000 s give 3000000000 ms, more than a
    // 32-bit int holds. Options and Io are kept as references and must outlive the watcher.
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
        // Said before the claim is judged, so that the findings are reported also when this
        // process does not become the watcher.
        for (const std::string &Found : Claim.Found) {
            Say(Found);
        }
        switch (Claim.What) {
        case WatchClaim::OtherWatcher:
            Say("a watcher runs in session " + std::to_string(CurrentSession().ProcessSession) +
                " already: process " + std::to_string(Claim.Other));
            return Status(WatchStatus::Ended);
        case WatchClaim::Failed:
            Io.Err << "kx7modes: cannot watch: " << Claim.Problem << std::endl;
            Note("cannot watch: " + Claim.Problem + ", status -1");
            return Status(WatchStatus::CannotListen);
        case WatchClaim::Watching: break;
        }
        return Run(Events);
    }

private:
    int Run(WatchEvents &Events)
    {
        Note("watching, settle " + std::to_string(Options.SettleSeconds) + " s, every " +
             std::to_string(Options.EverySeconds) + " s");
        // Only the first pass gets the caller's wait; passes in the loop get 0, so that they
        // return to the events sooner.
        Pass("start", Options.WaitSeconds);
        Schedule.Passed(MonotonicMilliseconds());
        for (;;) {
            // One reading serves the whole turn. Storm.Until() - Now is unsigned, and a later
            // reading than the one MayChange saw could pass Until and wrap to a huge wait.
            const unsigned long long Now = MonotonicMilliseconds();
            if (Storm.Resumes(Now)) {
                Say("changes resume");
            }
            if (const char *Cause = Schedule.Due(Now)) {
                Pass(Cause, 0);
                Schedule.Passed(MonotonicMilliseconds());
                continue;
            }
            unsigned long long Wait = Schedule.Wait(Now);
            // While changes are held back, the wait ends no later than the hold: with 600000 ms to
            // the next pass and 120000 ms of hold left, it is 120000.
            if (!Storm.MayChange(Now)) {
                Wait = std::min(Wait, Storm.Until() - Now);
            }
            const WatchEvent Event = Events.Next(Wait);
            if (EndsWatcher(Event)) {
                Note(std::string("ended on ") + WatchEventName(Event) + ", status 0");
                return Status(WatchStatus::Ended);
            }
            Schedule.Noted(Event, MonotonicMilliseconds());
        }
    }

    // The log is opened for each line, so that its size rule holds for a
    // watcher that runs for weeks; a refusal is said once.
    void Note(const std::string &Line)
    {
        // Takes the log's complaint when the previous open was refused as well. An open that
        // succeeds clears LogRefused, so a later refusal is said again.
        std::ostringstream Unsaid;
        RunLogFile Log(Options.LogFile, "watch: ", LogRefused ? Unsaid : Io.Err, LogOwner::UsersOwn);
        LogRefused = !Log.IsOpen();
        Log.Write(Log.LineOf(Line));
    }

    // A line of the watcher's own: on standard output and in the log.
    void Say(const std::string &Line)
    {
        Io.Out << Utf8ToSystemText(Line) << std::endl;
        Note(Line);
    }

    // A pass, unless the session is not the console's: the panel is not
    // this session's to set then (another user's fast switch, a remote
    // session), and the watcher says so once.
    void Pass(const std::string &Cause, int WaitSeconds)
    {
        const SessionInfo Where = CurrentSession();
        if (Where.ProcessSession != Where.ConsoleSession) {
            if (!Away) {
                Say("session " + std::to_string(Where.ProcessSession) + " is not the console's (" +
                    std::to_string(Where.ConsoleSession) + "): no pass until it is");
            }
            // Keeps the line above to once per absence; the next pass made at the console clears
            // it.
            Away = true;
            return;
        }
        Away = false;
        const unsigned long long Now = MonotonicMilliseconds();
        ApplyOptions Apply;
        Apply.Match = Options.Match;
        Apply.Mode = Options.Mode;
        Apply.Rotation = Options.Rotation;
        Apply.Via = Options.Via;
        Apply.WaitSeconds = WaitSeconds;
        // During a hold the pass still runs, as a dry run, so its status can still reach the log.
        Apply.DryRun = !Storm.MayChange(Now);  // the log is the watcher's own
        const PassOutcome Outcome = ApplyPass(Apply, Io);
        const std::string Line =
            Lines.Line(Cause, "status " + std::to_string(Outcome.Status) + ", " + Outcome.Line, Outcome.Changed);
        if (!Line.empty()) {
            Note(Line);
        }
        // Only a pass that changed something is counted, at the time it finished rather than when
        // it began.
        if (Outcome.Changed && Storm.Changed(MonotonicMilliseconds())) {
            Say("more than " + std::to_string(kStormChanges) + " changes within " +
                std::to_string(kStormMilliseconds / 60000) + " minutes: no change for the next " +
                std::to_string(kStormMilliseconds / 60000) + " minutes");
        }
    }

    const WatchOptions &Options;
    const ModesRun &Io;
    bool LogRefused = false;
    PassSchedule Schedule;
    ChangeStorm Storm;
    PassLines Lines;
    bool Away = false;
};

}  // namespace

int RunWatch(const WatchOptions &Options, const ModesRun &Io)
{
    if (Options.Stop) {
        return Stop(Io);
    }
    WatchEvents Events;
    Watcher Watching(Options, Io);
    return Watching.Start(Events);
}
