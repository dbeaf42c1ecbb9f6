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
