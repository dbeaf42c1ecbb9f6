// Where the native programs run: as the stand-in's scenario says (a user's
// run at the console, session 1, unless it says otherwise).
#include "session.h"

#include <unistd.h>

#include "standin/standin.h"

SessionInfo CurrentSession()
{
    const standin::SessionState &Given = standin::Current().Session;
    SessionInfo Info;
    Info.ProcessSession = Given.ProcessSession;
    Info.ConsoleSession = Given.ConsoleSession;
    Info.System = Given.System;
    Info.Administrator = Given.Administrator;
    Info.ConsoleUser = Given.ConsoleUser;
    Info.ConsoleLocked = Given.ConsoleLocked;
    return Info;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

WindowsVersion CurrentWindowsVersion()
{
    const standin::SessionState &Given = standin::Current().Session;
    WindowsVersion Version;
    Version.Major = Given.WindowsMajor;
    Version.Minor = Given.WindowsMinor;
    Version.Build = Given.WindowsBuild;
    return Version;
}

// The journal shows what would be started; the scenario says how it ends.
ConsoleRun RunInConsoleSession(const std::vector<std::string> &Arguments, unsigned long Milliseconds)
{
    std::string Line = "console run wait=" + std::to_string(Milliseconds);
    for (const std::string &Argument : Arguments) {
        Line += " [" + Argument + "]";
    }
    standin::JournalNote(Line);
    const standin::SessionState &Given = standin::Current().Session;
    ConsoleRun Run;
    Run.Started = Given.RunFailedCall.empty();
    Run.FailedCall = Given.RunFailedCall;
    Run.Error = Run.Started ? 0 : 5;
    Run.TimedOut = Given.RunTimesOut;
    Run.ExitStatus = Given.RunStatus;
    Run.Output = Given.RunOutput;
    return Run;
}
