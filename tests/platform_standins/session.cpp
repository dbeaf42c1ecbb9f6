// Where the native programs run: as the stand-in's scenario says (a user's
// run at the console, session 1, unless it says otherwise).
#include "platform/session.h"
#include "platform_standins/session.h"

#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "rules/console_run.h"
#include "vendor_standin/standin.h"

namespace {

unsigned long Asked = 0;

}  // namespace

unsigned long standin_session::Questions()
{
    return Asked;
}

SessionInfo CurrentSession()
{
    ++Asked;
    const standin::SessionState &Session = standin::Current().Session;
    SessionInfo Where = Session.Where;
    if (Session.LogonAt != 0 && MonotonicMilliseconds() >= Session.LogonAt) {
        Where.ConsoleUser = true;
    }
    return Where;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

WindowsVersion CurrentWindowsVersion()
{
    return standin::Current().Session.Windows;
}

// The journal shows what would be started; the scenario says how it ends.
ConsoleRun RunInConsoleSession(const std::vector<std::string> &Arguments, unsigned long Milliseconds)
{
    std::string Line = "console run wait=" + std::to_string(Milliseconds);
    for (const std::string &Argument : Arguments) {
        Line += " [" + Argument + "]";
    }
    standin::JournalNote(Line);
    const standin::SessionState &Session = standin::Current().Session;
    ConsoleRun Run = Session.Run;
    if (Run.Started && !Run.TimedOut && !Session.Forged) {
        // As the program writes it: every line ended, the status line last.
        if (!Run.Output.empty() && Run.Output.back() != '\n') {
            Run.Output += '\n';
        }
        Run.Output += ConsoleRunStatusLine(Run.ExitStatus) + "\n";
    }
    Run.Tail = Run.Output.substr(Run.Output.size() - std::min(Run.Output.size(), kKeptTailBytes));
    Run.Output.resize(std::min(Run.Output.size(), kPassedOutputBytes));
    return Run;
}
