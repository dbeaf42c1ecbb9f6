// The Task Scheduler and the program's own folder, for kx7modes task.
// task_scheduler_win32.cpp registers and removes the task through the Task
// Scheduler's COM interface (ITaskService); the native test build's
// stand-in records what was asked and answers as its test sets.
#pragma once

#include <string>

struct SchedulerReply {
    std::string FailedCall;  // empty: done
    long Code = 0;           // the HRESULT; a success code above 0 is a warning
};

// The folder of this program's own file (UTF-8), without a final backslash.
std::string ProgramFolder();

// How the task's principal logs on: as the group the XML names, so that it
// runs for every user who logs on (TASK_LOGON_GROUP); an interactive
// token would be the registering administrator's alone.
constexpr int kTaskLogonGroup = 4;

// Registers the task Name in the root folder from its XML (UTF-8), or
// replaces the one registered there, logging on as LogonType.
SchedulerReply RegisterTask(const std::string &Name, const std::string &Xml, int LogonType);

// The XML (UTF-8) of the task Name in the root folder, as Task Scheduler
// writes it; Absent when there is none.
SchedulerReply RegisteredTaskXml(const std::string &Name, std::string &Xml, bool &Absent);

// Deletes the task Name from the root folder; Absent when there was none.
SchedulerReply DeleteTask(const std::string &Name, bool &Absent);

// How a task is started at once in one session (TASK_RUN_USE_SESSION_ID,
// by value: MinGW's taskschd.h lacks TASK_RUN_FLAGS): as the user logged
// on there, through the task's own principal, so that what it runs never
// gets this process's token.
constexpr int kTaskRunInSession = 4;

// Starts the task Name of the root folder at once with Flags, in Session
// when Flags says so, for the user logged on there.
SchedulerReply StartTaskNow(const std::string &Name, int Flags, unsigned long Session);
