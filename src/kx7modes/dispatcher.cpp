#include "kx7modes/dispatcher.h"

#include <cstdlib>
#include <optional>
#include <variant>

#include "kx7modes/forms.h"
#include "kx7modes/policy.h"
#include "platform/clock.h"
#include "platform/session.h"
#include "platform/text_encoding.h"
#include "rules/console_run.h"
#include "rules/object_security.h"
#include "rules/run_log.h"

namespace {

constexpr unsigned int kTryPauseMilliseconds = 1000;  // between tries to place a run

// A run of SYSTEM or an administrator that asks the library from a folder
// that others may change has run what they put there already: refusing
// now would undo nothing, so it goes on and says so; it starts nothing
// more from there (no run in the console session), and the task refuses
// such a folder.
std::string UntrustedFolderWarning(const ModesForm &Form, const SessionInfo &Where, std::ostream &Err)
{
    if (Form.Console == ConsoleUse::Anywhere) {
        return std::string();
    }
    if (!Where.System && !Where.Administrator) {
        return std::string();
    }
    std::string Line = UntrustedProgramLine();
    if (!Line.empty()) {
        Err << "kx7modes: warning: " << Utf8ToSystemText(Line) << std::endl;
    }
    return Line;
}

// Whole seconds from now to Deadline, rounded up.
int SecondsLeft(unsigned long long Deadline)
{
    const unsigned long long Now = MonotonicMilliseconds();
    return Deadline > Now ? static_cast<int>((Deadline - Now + 999) / 1000) : 0;
}

// The log of placing a run that cannot run here, opened once it is known
// not to run here (the run at the console keeps its own); a step only when
// it differs from the one before.
class PlacementLog {
public:
    PlacementLog(const PlacementTerms &Terms, const ModesRun &Io) : Terms(Terms), Io(Io) {}

    void Open()
    {
        if (File) {
            return;
        }
        File.emplace(Terms.LogFile, Terms.LogHeading, Io.Err);
        if (!Io.Untrusted.empty()) {
            File->Write(File->LineOf("warning: " + Io.Untrusted));
        }
        if (Terms.WaitSeconds.value_or(0) > 0) {
            File->Write(File->LineOf("waiting up to " + std::to_string(*Terms.WaitSeconds) + " s"));
        }
    }

    void Step(const std::string &Line)
    {
        if (Line != Last) {
            Write(Line);
        }
        Last = Line;
    }

    void End(int ExitStatus, int Tries, const std::string &Line)
    {
        const std::string After = Tries > 1 ? " after " + std::to_string(Tries) + " tries" : "";
        Write("status " + std::to_string(ExitStatus) + After + ", " + Line);
    }

private:
    void Write(const std::string &Line)
    {
        Open();
        File->Write(File->LineOf(Line));
    }

    const PlacementTerms &Terms;
    const ModesRun &Io;
    std::optional<RunLogFile> File;
    std::string Last;
};

// A run that asks the library only in the console session: here, when this
// is it; from another session as SYSTEM, the same command line again at
// the console, for the rest of the wait, whose output and status are passed
// on; otherwise, once the wait is over, the line that says why not and the
// form's status for it. Each try is about a second after the one before.
int RelaunchedRun(const ModesForm &Form, const SessionInfo &First, const PlacementTerms &Terms,
                  const ModesOptions &Options, const ModesRun &Io)
{
    const bool Waits = Terms.WaitSeconds.has_value();
    const unsigned long long Deadline =
        MonotonicMilliseconds() + 1000ULL * static_cast<unsigned>(Terms.WaitSeconds.value_or(0));
    PlacementLog Log(Terms, Io);
    SessionInfo Where = First;
    for (int Tries = 1;; ++Tries) {
        if (Tries > 1) {
            Where = CurrentSession();  // the console may have changed hands in the pause
        }
        const Placement Place = PlaceRun(Where);
        if (Place.What == Placement::AtConsole) {
            ModesRun Placed = Io;
            if (Waits && Tries > 1) {
                Placed.WaitSeconds = SecondsLeft(Deadline);
            }
            return Form.Run(Options, Placed);
        }
        Log.Open();
        if (Place.What == Placement::ConsoleRunNeeded && !Io.Untrusted.empty()) {
            // A program others may replace would speak for this run: its
            // lines and status would be SYSTEM's word. Waiting mends nothing.
            const std::string Refused = UntrustedConsoleRunProblem(Where, Io.Untrusted);
            (Terms.LinesOnErr ? Io.Err : Io.Out) << Utf8ToSystemText(Refused) << std::endl;
            Log.End(Form.NotAtConsoleStatus, Tries, Refused);
            return Form.NotAtConsoleStatus;
        }
        std::string Problem = Place.Problem;
        if (Place.What == Placement::ConsoleRunNeeded) {
            const int Left = Waits ? SecondsLeft(Deadline) : -1;
            const unsigned long Bound =
                static_cast<unsigned long>(Waits ? Left : 0) * 1000UL + kConsoleRunMarginMilliseconds;
            const ConsoleRunOutcome Run =
                ReadConsoleRun(Where, RunInConsoleSession(ConsoleArguments(Io.Arguments, Left), Bound), Bound / 1000);
            if (Run.Problem.empty()) {
                Log.Step("run in the console session " + std::to_string(Where.ConsoleSession) +
                         " as its user, status " + std::to_string(Run.Status));
                Log.End(Run.Status, Tries, LastLine(Run.Output));
                Io.Out << Run.Output << std::flush;
                return Run.Status;
            }
            Problem = Run.Problem;
        }
        Log.Step(Problem);
        if (MonotonicMilliseconds() >= Deadline) {
            (Terms.LinesOnErr ? Io.Err : Io.Out) << Problem << std::endl;
            Log.End(Form.NotAtConsoleStatus, Tries, Problem);
            return Form.NotAtConsoleStatus;
        }
        PauseMilliseconds(kTryPauseMilliseconds);
    }
}

// A resident run belongs to the user's session, where the task starts it:
// SYSTEM elsewhere does not start one there.
int ResidentRun(const ModesForm &Form, const SessionInfo &Where, const PlacementTerms &Terms,
                const ModesOptions &Options, const ModesRun &Io)
{
    if (Where.System && !Terms.FromAnywhere && PlaceRun(Where).What != Placement::AtConsole) {
        Io.Out << "kx7modes: " << Form.Name << " runs in the console user's session, started by the task: session "
               << Where.ProcessSession << " is not the console's (" << Where.ConsoleSession << ")" << std::endl;
        return Form.NotAtConsoleStatus;
    }
    return Form.Run(Options, Io);
}

// The machine's policy for the forms that want a mode (watch --stop wants
// none), with a line for each key or value it cannot read; false, with
// the line that says which value is not valid, when one is not.
bool TakePolicy(const ModesForm &Form, ModesOptions &Options, std::ostream &Err)
{
    if (Form.TakePolicy == nullptr) {
        return true;
    }
    const PolicyVerdict Verdict = Form.TakePolicy(Options);
    for (const std::string &Warning : Verdict.Warnings) {
        Err << "kx7modes: warning: " << Utf8ToSystemText(Warning) << std::endl;
    }
    if (!Verdict.Problem.empty()) {
        Err << "kx7modes: " << Utf8ToSystemText(Verdict.Problem) << std::endl;
        return false;
    }
    return true;
}

int PlacedRun(const ModesForm &Form, const SessionInfo &Where, const PlacementTerms &Terms, const ModesOptions &Options,
              const ModesRun &Io)
{
    switch (Form.Console) {
    case ConsoleUse::Relaunch: return RelaunchedRun(Form, Where, Terms, Options, Io);
    case ConsoleUse::Resident: return ResidentRun(Form, Where, Terms, Options, Io);
    case ConsoleUse::Anywhere: break;
    }
    return Form.Run(Options, Io);
}

}  // namespace

int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err, const char *Program)
{
    ModesRequest Request = ParseModesArguments(Arguments);
    if (Request.Form == nullptr) {
        return RefuseCommandLine(Err, std::get<BadCommandLine>(Request.Options));
    }
    const ModesForm &Form = *Request.Form;
    if (!TakePolicy(Form, Request.Options, Err)) {
        return kBadCommandLineStatus;
    }
    const PlacementTerms Terms = Form.Placing(Request.Options, Form.LogName);
    // Where the run is, asked once for the folder check and the placement's
    // first try: each question costs the start-up a few system calls.
    const SessionInfo Where = Form.Console == ConsoleUse::Anywhere ? SessionInfo() : CurrentSession();
    const std::string Untrusted = UntrustedFolderWarning(Form, Where, Err);
    const ModesRun Io{Form, Arguments, Out, Err, Untrusted, Program, Terms.WaitSeconds.value_or(0)};
    const int Status = PlacedRun(Form, Where, Terms, Request.Options, Io);
    // A console run's last line is its status, for the run that started it.
    if (Form.Console != ConsoleUse::Anywhere && std::getenv(kConsoleRunVariable) != nullptr) {
        Out << ConsoleRunStatusLine(Status) << std::endl;
    }
    return Status;
}
