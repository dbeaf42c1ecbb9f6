// kx7modes apply and check: the unattended forms for log-on scripts and
// fleet tools, with waiting, read-back and a log.
#pragma once

#include <ostream>

#include "modes_command_line.h"

// Exit statuses of apply and check, each distinct and positive but the
// first, so that "if errorlevel N" can tell them apart.
enum UnattendedStatus {
    InMode = 0,
    NotInMode = 1,
    BadCommandLine = 2,
    NoDisplay = 3,
    ModeNotOffered = 4,
    ChangeRefused = 5,
    NotInModeAfterChange = 6,
    LibraryFailed = 7,
};

// Runs Request (apply or check); the result is the process's exit status.
int RunUnattended(const ModesRequest &Request, std::ostream &Out, std::ostream &Err);
