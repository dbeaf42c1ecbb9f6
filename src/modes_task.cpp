#include "modes_task.h"

#include <iomanip>
#include <sstream>

#include "log_file.h"
#include "logon_task.h"
#include "object_security.h"
#include "standard_streams.h"
#include "task_scheduler.h"
#include "text_encoding.h"

namespace {

std::string TaskPath()
{
    return std::string("\\") + kLogonTaskName;
}

int Status(TaskStatus Value)
{
    return static_cast<int>(Value);
}

std::string HresultText(long Code)
{
    std::ostringstream Text;
    Text << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << static_cast<unsigned long>(Code);
    return Text.str();
}

// What the two failures an administrator can mend mean.
const char *SchedulerHint(long Code)
{
    constexpr long kAccessDenied = static_cast<long>(0x80070005UL);
    constexpr long kClassNotRegistered = static_cast<long>(0x80040154UL);
    return Code == kAccessDenied         ? " (access denied: run it as an administrator)"
           : Code == kClassNotRegistered ? " (no Task Scheduler 2.0: it needs Windows Vista or later)"
                                         : "";
}

int SchedulerError(std::ostream &Err, const std::string &What, const SchedulerReply &Reply)
{
    Err << "kx7modes: cannot " << What << " the task " << TaskPath() << ": " << Reply.FailedCall << " failed with "
        << HresultText(Reply.Code) << SchedulerHint(Reply.Code) << std::endl;
    return Status(TaskStatus::Failed);
}

// The line that says why the programs' folder cannot be trusted to run as
// SYSTEM or at every user's log-on; empty when it can.
std::string UntrustedFolder()
{
    const std::string Line = UntrustedChainLine(ProgramChain(), ElevatedUserSid());
    return Line.empty() ? Line : "kx7modes: " + Utf8ToSystemText(Line);
}

int Install(std::ostream &Out, std::ostream &Err)
{
    // A task that runs a program others may replace would run their code
    // at every log-on: nothing is made or registered for such a folder.
    const std::string Untrusted = UntrustedFolder();
    if (!Untrusted.empty()) {
        Err << Untrusted << std::endl;
        return Status(TaskStatus::Failed);
    }
    const std::string Folder = ProgramFolder();
    const std::string LogFolder = LogFolderOf(Folder);
    std::string Problem;
    if (!PrepareLogFolders(LogFolder, Problem)) {
        Err << "kx7modes: cannot prepare the log folder " << Utf8ToSystemText(LogFolder) << ": " << Problem
            << std::endl;
        return Status(TaskStatus::Failed);
    }
    const SchedulerReply Reply = RegisterTask(kLogonTaskName, LogonTaskXml(Folder), kTaskLogonGroup);
    if (!Reply.FailedCall.empty()) {
        return SchedulerError(Err, "register", Reply);
    }
    Out << "registered the task " << TaskPath() << ": " << Utf8ToSystemText(Folder) << "\\kx7modesw.exe apply"
        << " at log-on, unlock, console connect and resume, logging in " << Utf8ToSystemText(LogFolder) << std::endl;
    if (Reply.Code != 0) {
        Out << "warning: Task Scheduler registered it with " << HresultText(Reply.Code)
            << ": not every trigger may start it" << std::endl;
    }
    return Status(TaskStatus::Done);
}

int Remove(std::ostream &Out, std::ostream &Err)
{
    bool Absent = false;
    const SchedulerReply Reply = DeleteTask(kLogonTaskName, Absent);
    if (!Reply.FailedCall.empty()) {
        return SchedulerError(Err, "remove", Reply);
    }
    Out << (Absent ? "no task " + TaskPath() + " was registered" : "removed the task " + TaskPath()) << std::endl;
    return Status(TaskStatus::Done);
}

// The XML as Task Scheduler exports it, so that "task show > FILE" makes a
// file that schtasks /create /xml takes.
int Show(std::ostream &Out, std::ostream &Err)
{
    const std::string Untrusted = UntrustedFolder();
    if (!Untrusted.empty()) {
        Err << Untrusted << std::endl;
    }
    std::string File;
    if (!Utf16LeFile(LogonTaskXml(ProgramFolder()), File)) {
        Err << "kx7modes: this program's folder is not a well-formed name" << std::endl;
        return Status(TaskStatus::Failed);
    }
    Out.flush();
    UseBinaryOutput();
    if (!Out.write(File.data(), static_cast<std::streamsize>(File.size())).flush()) {
        Err << "kx7modes: cannot write the task to standard output" << std::endl;
        return Status(TaskStatus::Failed);
    }
    return Status(TaskStatus::Done);
}

}  // namespace

int RunTask(const TaskOptions &Options, const ModesRun &Io)
{
    if (Options.Action == TaskAction::Install) {
        return Install(Io.Out, Io.Err);
    }
    return Options.Action == TaskAction::Remove ? Remove(Io.Out, Io.Err) : Show(Io.Out, Io.Err);
}
