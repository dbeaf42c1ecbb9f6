// kx7modes: lists the modes of each connected display, sets one by index,
// or applies and checks a mode unattended.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kx7modes/forms.h"

// Exit statuses of the list and DISPLAY MODE ROTATION, as kx7mode.exe's.
enum class ListStatus : int {
    Done = 0,
    LibraryFailed = -1,
    BadCommandLine = 2,
};

// Runs the tool named Program; the result is the process's exit status: a
// ListStatus, or the status of the verb's own kind (UnattendedStatus,
// WatchStatus, TaskStatus).
int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err,
                 const char *Program = "kx7modes");

// The list forms' runs and the lone options' (apply and check are in
// modes_unattended.h, watch in modes_watch.h, task in modes_task.h).
int RunList(const ListOptions &Options, const ModesRun &Io);
int RunSetByIndex(const SetOptions &Options, const ModesRun &Io);
int RunVersion(const NoOptions &Options, const ModesRun &Io);
int RunHelp(const HelpOptions &Options, const ModesRun &Io);
