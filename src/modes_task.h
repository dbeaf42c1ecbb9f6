// kx7modes task install|remove|show: the log-on task that applies the
// mode, registered for the programs in this program's own folder.
#pragma once

#include "modes_forms.h"

// Exit statuses of task; a bad command line is 2, as for every form.
enum class TaskStatus : int {
    Done = 0,
    Failed = -1,  // Task Scheduler, the log folder or standard output failed
};

int RunTask(const TaskOptions &Options, const ModesRun &Io);
