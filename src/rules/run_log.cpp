/*
 * Keeps the log of one run. The constructor settles the file's name and rules and builds the
 * prefix once; LineOf puts the time before it and the text after it, and Write appends a line.
 * Open is the state they share: a refused file or a failed append leaves it false, and from then
 * on Write does nothing.
 */
#include "rules/run_log.h"

#include "platform/clock.h"
#include "rules/event_log.h"
#include "platform/session.h"
#include "platform/text_encoding.h"

// Way is Heading up to its first space or colon, or all of it when it has neither.
RunLogFile::RunLogFile(const std::string &Given, const std::string &Heading, std::ostream &Err, LogOwner Whose,
                       bool Reports)
    : Name(Given), Way(Heading.substr(0, Heading.find_first_of(" :"))), Reports(Reports), Err(Err)
{
    if (Name.empty()) {
        return;
    }
    const SessionInfo Where = CurrentSession();
    LogRules Rules;
    Rules.Privileged = Where.System || Where.Administrator;
    Rules.Rotates = Rules.Privileged || Whose == LogOwner::UsersOwn;
    std::string User;
    if (Whose == LogOwner::UsersOwn) {
        const std::string Sid = LogUserSid();
        User = " user=" + (Sid.empty() ? std::string("unknown") : Sid);
        if (!Rules.Privileged) {
            Name = UsersOwnLogName(Name, Sid);
        }
    }
    Prefix = " pid=" + std::to_string(CurrentProcessId()) + " session=" + std::to_string(Where.ProcessSession) + User +
             " version=" + KX7_VERSION + " " + Heading;
    std::string Problem;
    std::string Kept;
    Open = File.Open(Name, Rules, Problem, Kept);
    if (!Open) {
        Warn("the log " + Utf8ToSystemText(Name) + " is refused: " + Problem,
             "the log " + Name + " is refused: " + Problem);
    } else if (!Kept.empty()) {
        // Kept comes with a log that did open, so it goes to standard error alone and no event is
        // written.
        Err << "kx7modes: warning: the log " << Utf8ToSystemText(Name) << " is written as it is: " << Kept << std::endl;
    }
}

std::string RunLogFile::LineOf(const std::string &Rest) const
{
    return UtcTimestamp() + Prefix + Rest + "\r\n";
}

void RunLogFile::Write(const std::string &Line)
{
    if (Open && !File.Append(Line)) {
        // Cleared at the first failure, so the loss is reported once and later lines are dropped.
        Open = false;
        Warn("cannot write the log " + Utf8ToSystemText(Name), "cannot write the log " + Name);
    }
}

void RunLogFile::Warn(const std::string &Problem, const std::string &Event)
{
    Err << "kx7modes: warning: " << Problem << "; the run goes on without it" << std::endl;
    if (Reports) {
        ReportRunEvent(EventId::LogRefused, Event, Way, std::string());
    }
}
