#include "platform_standins/task_scheduler.h"

TaskSchedulerStandIn &TaskScheduler()
{
    static TaskSchedulerStandIn StandIn;
    return StandIn;
}

std::string ProgramFolder()
{
    return TaskScheduler().Folder;
}

SchedulerReply RegisterTask(const std::string &Name, const std::string &Xml, int LogonType)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("register " + Name);
    StandIn.Xml = Xml;
    StandIn.LogonType = LogonType;
    StandIn.Registered = StandIn.Registered || StandIn.RegisterReply.FailedCall.empty();
    return StandIn.RegisterReply;
}

SchedulerReply RegisteredTaskXml(const std::string &Name, std::string &Xml, bool &Absent)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("read " + Name);
    Absent = !StandIn.Registered;
    Xml = StandIn.Registered && StandIn.ReadReply.FailedCall.empty() ? StandIn.Xml : std::string();
    return StandIn.ReadReply;
}

SchedulerReply DeleteTask(const std::string &Name, bool &Absent)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("delete " + Name);
    Absent = !StandIn.Registered;
    StandIn.Registered = StandIn.Registered && !StandIn.DeleteReply.FailedCall.empty();
    return StandIn.DeleteReply;
}

SchedulerReply StartTaskNow(const std::string &Name, int Flags, unsigned long Session)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("start " + Name + " flags=" + std::to_string(Flags) +
                            " session=" + std::to_string(Session));
    const auto Reply = StandIn.StartReplies.find(Session);
    return Reply == StandIn.StartReplies.end() ? SchedulerReply{} : Reply->second;
}
