/*
 * Opens a run's log and appends lines to it, turning a failure into a warning on Err so that the
 * run goes on. Write adds nothing to a line; the timestamp, prefix and line end come from LineOf.
 */
#include "run_log.h"

#include "clock.h"
#include "session.h"
#include "text_encoding.h"

RunLogFile::RunLogFile(const std::string &Name, const std::string &Heading, std::ostream &Err) : Name(Name), Err(Err)
{
    if (Name.empty()) {
        return;
    }
    const SessionInfo Where = CurrentSession();
    Prefix = " pid=" + std::to_string(CurrentProcessId()) + " session=" + std::to_string(Where.ProcessSession) +
             " version=" + KX7_VERSION + " " + Heading;
    std::string Problem;
    std::string Kept;
    Open = File.Open(Name, Where.System || Where.Administrator, Problem, Kept);
    if (!Open) {
        // Kept matters only after a successful open: the log is used all the same, with a warning.
        Warn("the log " + Utf8ToSystemText(Name) + " is refused: " + Problem);
    } else if (!Kept.empty()) {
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
        // Later writes are skipped after the first failure, so this warning comes once.
        Open = false;
        Warn("cannot write the log " + Utf8ToSystemText(Name));
    }
}

void RunLogFile::Warn(const std::string &Problem)
{
    Err << "kx7modes: warning: " << Problem << "; the run goes on without it" << std::endl;
}
