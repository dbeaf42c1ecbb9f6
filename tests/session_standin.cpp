// Where the native programs run: as the stand-in's scenario says (a user's
// run at the console, session 1, unless it says otherwise).
#include "session.h"

#include <unistd.h>

#include "standin/standin.h"

SessionInfo CurrentSession()
{
    return standin::Current().Session.Where;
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
    return standin::Current().Session.Run;
}
