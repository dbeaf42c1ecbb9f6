/*
 * Plays a Task Scheduler with a single task, held in one state object for the whole process. Each
 * call fetches that state through TaskScheduler(), which refills it from the scenario when a new
 * one has been set, then records the call in Calls and in the journal and answers with the reply
 * prepared for it. A reply whose FailedCall is empty counts as success, and this decides whether
 * the task is there afterwards.
 */
#include "platform_standins/task_scheduler.h"

#include <string>
#include <utility>

#include "rules/task_xml.h"
#include "vendor_standin/standin.h"

namespace {

// What the scenario's task statements give, in the stand-in's own terms.
TaskSchedulerStandIn FromScenario(const standin::TaskScene &Given)
{
    TaskSchedulerStandIn StandIn;
    StandIn.RegisterReply = Given.RegisterReply;
    StandIn.ReadReply = Given.ReadReply;
    StandIn.DeleteReply = Given.DeleteReply;
    StandIn.Registered = Given.Registered;
    if (Given.Registered) {
        StandIn.Xml = LogonTaskXml(Given.RegisteredFolder.empty() ? StandIn.Folder : Given.RegisteredFolder);
    }
    return StandIn;
}

// The text of the first element Tag of Xml, its five escapes read.
std::string ElementText(const std::string &Xml, const std::string &Tag)
{
    const std::size_t Start = Xml.find("<" + Tag + ">");
    const std::size_t End = Xml.find("</" + Tag + ">");
    if (Start == std::string::npos || End == std::string::npos || End < Start) {
        return "(none)";
    }
    // The 2 stands for the angle brackets of the opening tag: for Command the text begins 7 + 2 =
    // 9 characters after Start.
    std::string Text = Xml.substr(Start + Tag.size() + 2, End - Start - Tag.size() - 2);
    // The ampersand comes last: read first, it would turn &amp;lt; into &lt; and the later pass
    // would make that a bare <, unescaping twice.
    for (const auto &[Escape, Character] : {std::pair<const char *, const char *>{"&quot;", "\""},
                                            {"&apos;", "'"},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&amp;", "&"}}) {
        // The search goes on one past the character just put in, so &amp;amp; becomes &amp; and is
        // not read a second time.
        for (std::size_t At = Text.find(Escape); At != std::string::npos; At = Text.find(Escape, At + 1)) {
            Text.replace(At, std::string(Escape).size(), Character);
        }
    }
    return Text;
}

}  // namespace

// The scenario's task statements, once per scenario, when it has any;
// else the state the unit tests set.
TaskSchedulerStandIn &TaskScheduler()
{
    static TaskSchedulerStandIn StandIn;
    static int Seeded = -1;
    const standin::TaskScene &Given = standin::Current().Task;
    // Resets() tells one scenario from the next. Without the comparison each call would rebuild
    // the state and lose the calls and the registration recorded so far.
    if (Given.Declared && Seeded != standin::Resets()) {
        Seeded = standin::Resets();
        StandIn = FromScenario(Given);
    }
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
    // What the task runs, and as whom, is what a registration decides.
    standin::JournalNote("task register " + Name + " logon-type=" + std::to_string(LogonType) +
                         " group=" + ElementText(Xml, "GroupId"));
    standin::JournalNote("task runs " + ElementText(Xml, "Command") + " " + ElementText(Xml, "Arguments"));
    StandIn.Xml = Xml;
    StandIn.LogonType = LogonType;
    // A failed registration leaves an earlier task in place, and does not create one where there
    // was none.
    StandIn.Registered = StandIn.Registered || StandIn.RegisterReply.FailedCall.empty();
    return StandIn.RegisterReply;
}

SchedulerReply RegisteredTaskXml(const std::string &Name, std::string &Xml, bool &Absent)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("read " + Name);
    standin::JournalNote("task read " + Name);
    Absent = !StandIn.Registered;
    Xml = StandIn.Registered && StandIn.ReadReply.FailedCall.empty() ? StandIn.Xml : std::string();
    return StandIn.ReadReply;
}

SchedulerReply DeleteTask(const std::string &Name, bool &Absent)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("delete " + Name);
    standin::JournalNote("task delete " + Name);
    Absent = !StandIn.Registered;
    // The task stays when the prepared reply names a failed call. Absent was taken before this
    // line, so it tells whether there was a task to delete.
    StandIn.Registered = StandIn.Registered && !StandIn.DeleteReply.FailedCall.empty();
    return StandIn.DeleteReply;
}

SchedulerReply StartTaskNow(const std::string &Name, int Flags, unsigned long Session)
{
    TaskSchedulerStandIn &StandIn = TaskScheduler();
    StandIn.Calls.push_back("start " + Name + " flags=" + std::to_string(Flags) +
                            " session=" + std::to_string(Session));
    standin::JournalNote("task start " + Name + " flags=" + std::to_string(Flags) +
                         " session=" + std::to_string(Session));
    // Looked up with find, so that asking for a session without a prepared reply adds no entry;
    // such a start gets a default reply.
    const auto Reply = StandIn.StartReplies.find(Session);
    return Reply == StandIn.StartReplies.end() ? SchedulerReply{} : Reply->second;
}
