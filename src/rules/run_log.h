// The file that --log names, as the forms that keep one write it: each
// line one write that ends in CRLF and says when, which process in which
// session, which version and which form. A log that is refused or cannot
// be written is one warning on standard error, never a failure of the run.
#pragma once

#include <ostream>
#include <string>

#include "rules/log_file.h"

// Whose file the log is: the one named, or (the watcher's, which every
// user's log-on starts with one name) the user's own beside it, unless the
// run is SYSTEM's or an administrator's: UsersOwnLogName of the running
// user's SID, which each line names, and which that run rotates.
enum class LogOwner { AsNamed, UsersOwn };

class RunLogFile {
public:
    // Opens Name (UTF-8; empty: no log) for lines headed Heading (the
    // form's name in the log, and what every line of the run shares). A
    // log refused, or that cannot be written, is an event too, unless
    // Reports is false (a watcher that said so once already).
    RunLogFile(const std::string &Name, const std::string &Heading, std::ostream &Err,
               LogOwner Whose = LogOwner::AsNamed, bool Reports = true);

    bool IsOpen() const { return Open; }

    // A whole line: the time and the heading, then Rest.
    std::string LineOf(const std::string &Rest) const;

    // Appends Line; the first failure closes the log with a warning.
    void Write(const std::string &Line);

private:
    // Says Problem (in the system's code page) on standard error, and
    // writes Event, the same in UTF-8, to the Event Log.
    void Warn(const std::string &Problem, const std::string &Event);

    std::string Name;
    std::string Way;  // the form's name, which starts the heading
    bool Reports;
    std::string Prefix;
    std::ostream &Err;
    LogFile File;
    bool Open = false;
};
