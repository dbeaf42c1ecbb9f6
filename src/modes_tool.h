// kx7modes: lists the modes of each connected display, sets one by index,
// or applies and checks a mode unattended.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "modes_forms.h"

// Exit statuses of the list and DISPLAY MODE ROTATION, as kx7mode.exe's.
enum class ListStatus : int {
    Done = 0,
    LibraryFailed = -1,
    BadCommandLine = 2,
};

// Runs the tool; the result is the process's exit status: a ListStatus, or
// for apply and check an UnattendedStatus.
int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err);

// The forms' runs (the other two are in modes_unattended.h).
int RunList(const ListOptions &Options, const ModesRun &Io);
int RunSetByIndex(const SetOptions &Options, const ModesRun &Io);
int RunVersion(const NoOptions &Options, const ModesRun &Io);
int RunHelp(const NoOptions &Options, const ModesRun &Io);
