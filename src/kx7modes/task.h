// kx7modes task install|remove|show: the log-on task that applies the
// mode, registered for the programs in this program's own folder, or in
// the folder --folder names (the package's own copy, run from where
// Windows Installer keeps it, registers the folder it installed).
#pragma once

#include <string>

#include "kx7modes/run.h"

enum class TaskAction { Install, Remove, Show };

struct TaskOptions {
    TaskAction Action = TaskAction::Show;
    std::string Folder;   // the programs' folder, without a final backslash; empty: this program's own
    std::string Digests;  // install: the SHA-256 of kx7mode.exe, kx7modes.exe, kx7modesw.exe, comma-separated
    std::string LogFile;  // empty: no log
    // What install writes into the watcher's arguments; empty: left to
    // policy, or built in.
    std::string Match;
    std::string Mode;
    std::string Rotation;
};

// An action's name, as ACTION gives it.
const char *TaskActionName(TaskAction Action);

enum class TaskStatus : int {
    Done = 0,
    Failed = -1,
    BadCommandLine = kBadCommandLineStatus,
};

constexpr ExitStatus kTaskStatuses[] = {
    {TaskStatus::Done, "done (show writes the XML of a folder that is not safe too, with a warning)"},
    {TaskStatus::Failed,
     "the folder is not safe to run from (someone else may change it, its programs or a folder above, or one is a "
     "link), a program is not the package's (--sha256), or Task Scheduler, the log folder or standard output "
     "failed"},
    {TaskStatus::BadCommandLine, "bad arguments"},
};
static_assert(EachOnce(kTaskStatuses), "each status once");

constexpr FormTerms kTaskTerms{
    FormKind::Verb,
    "task",
    nullptr,
    {},
    "task",
    ConsoleUse::Anywhere,
    0,
    "task install registers the task that starts the watcher of this program's folder (or FOLDER) at each log-on, "
    "unlock, console connect and resume, logging to log\\kx7modes.log there, when nobody else may change the folder "
    "and its programs; task remove removes it, unless it runs a program of another folder; task show writes its XML, "
    "as Task Scheduler exports a task. install and show write --match, --mode and --rotation into the watcher's "
    "arguments, for a machine without policy.",
    StatusesOf(kTaskStatuses),
};

void DeclareTaskOptions(CLI::App &App, TaskOptions &Options);
int RunTask(const TaskOptions &Options, const ModesRun &Io);
