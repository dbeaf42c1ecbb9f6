// The Task Scheduler of the native test build: what was asked of it, and
// what it answers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/task_scheduler.h"

struct TaskSchedulerStandIn {
    // What it answers.
    std::string Folder = "C:\\Program Files\\kx7mode";
    SchedulerReply RegisterReply;
    SchedulerReply ReadReply;
    SchedulerReply DeleteReply;
    bool Registered = false;                               // a task is there to read and delete
    std::map<unsigned long, SchedulerReply> StartReplies;  // by session; done where none is given

    // What was asked, in order: "register NAME", "read NAME", "delete NAME"
    // or "start NAME flags=FLAGS session=SESSION".
    std::vector<std::string> Calls;
    std::string Xml;     // of the last registration, which a read gives
    int LogonType = -1;  // of the last registration
};

// The one stand-in of the process, reset by each test.
TaskSchedulerStandIn &TaskScheduler();
