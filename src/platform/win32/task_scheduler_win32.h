// What task_scheduler_win32.cpp asks of a Task Scheduler folder, apart from
// reaching the root folder, so that a test's folder that records what it is
// given can stand in for the root (tests/wine/task_scheduler_folder.cpp).
#pragma once

#include <taskschd.h>

#include "platform/task_scheduler.h"

// Registers the task Name in Folder from its XML (UTF-8), or replaces the
// one registered there, logging on as LogonType, with no user or password.
SchedulerReply RegisterTaskInFolder(ITaskFolder &Folder, const std::string &Name, const std::string &Xml,
                                    int LogonType);
