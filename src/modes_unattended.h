// kx7modes apply and check: the unattended forms for log-on scripts and
// fleet tools, with waiting, read-back and a log.
#pragma once

#include "modes_forms.h"

// Exit statuses of apply and check, each distinct and positive but the
// first, so that "if errorlevel N" can tell them apart.
enum class UnattendedStatus : int {
    InMode = 0,
    NotInMode = 1,
    BadCommandLine = 2,
    NoDisplay = 3,
    ModeNotOffered = 4,
    ChangeRefused = 5,
    NotInModeAfterChange = 6,
    LibraryFailed = 7,
    NotInConsoleSession = 8,
    LockUnavailable = 9,
};

// The runs of apply and check; the result is the process's exit status.
int RunApply(const ApplyOptions &Options, const ModesRun &Io);
int RunCheck(const CheckOptions &Options, const ModesRun &Io);
