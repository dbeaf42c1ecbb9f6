// The log-on task of kx7modes task: its XML, built from the folder the
// programs stand in, so that no fixed path is written anywhere, and the
// file form Task Scheduler itself exports.
#pragma once

#include <string>
#include <vector>

// The task's name in the Task Scheduler's root folder.
constexpr const char kLogonTaskName[] = "kx7mode";

// Where the task's runs log: the folder "log" in the program's folder.
std::string LogFolderOf(const std::string &ProgramFolder);

// The task's XML (UTF-8, lines ending in CRLF) for the programs in
// ProgramFolder (UTF-8, no final backslash): at log-on after 15 s, at
// unlock, at a reconnect to the console and on resume from sleep, the
// logged-on user runs the watcher, kx7modesw.exe watch, with its log in the
// log folder, with least privilege, for as long as it runs; a trigger while
// it runs starts nothing, one after it ended starts it again, and a
// failure starts it again up to three times, a minute apart. WatchOptions
// (UTF-8 words) go on the watcher's command line after its --log, for a
// machine without policy; the description then names them.
std::string LogonTaskXml(const std::string &ProgramFolder, const std::vector<std::string> &WatchOptions = {});

// The programs that a task's XML runs: each Exec action's Command, its
// escapes read and its quotes taken off. A command with an escape other
// than XML's five named ones is left out.
std::vector<std::string> TaskPrograms(const std::string &Xml);

// Whether Program stands in Folder itself (no final backslash), letters
// of either case being the same, as in Windows' names.
bool InFolder(const std::string &Program, const std::string &Folder);

// UTF-8 text as UTF-16 LE with a byte-order mark; false when Text is not
// well-formed UTF-8.
bool Utf16LeFile(const std::string &Text, std::string &File);
