// kx7modes task install|remove|show: the log-on task that applies the
// mode, registered for the programs in this program's own folder, or in
// the folder --folder names (the package's own copy, run from where
// Windows Installer keeps it, registers the folder it installed).
#pragma once

#include "kx7modes/forms.h"

// Exit statuses of task; a bad command line is 2, as for every form.
enum class TaskStatus : int {
    Done = 0,
    Failed = -1,  // the folder refused, or Task Scheduler, the log folder or standard output failed
};

int RunTask(const TaskOptions &Options, const ModesRun &Io);
