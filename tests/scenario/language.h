// The scenario language: the one parser of the files in tests/scenarios/ and
// of the stand-in library's setup text, with one table of statements. The
// grammar is described in tests/scenarios/README.md.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vendor_standin/standin.h"

namespace scenario {

// A bad scenario; what() is "file:line: message".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a line of a run came from.
struct Origin {
    std::string File;
    int iLine = 0;
    bool bIncluded = false;     // from a file that the scenario file includes
    bool bSubstituted = false;  // it holds a ${NAME} of a case row

    std::string Text() const { return File + ":" + std::to_string(iLine); }
};

enum class OutputKind { File, Pipe, Closed, Full };

// What a run must give, one kind of it.
enum class Expectation { Stdout, Stderr, Exit, Journal, Log };

// The keyword that states an expectation of this kind.
const char *KeywordOf(Expectation Kind);

struct ExpectedLine {
    std::string Text;
    Origin Where;
};

// How many of the journal's (or the log's) lines must equal Text, where
// the real clock decides the exact number or the order.
struct JournalCount {
    std::string Text;
    int Least = 0;
    int Most = 0;
};

// One run of a program over the stand-in, with what it must give.
struct Run {
    std::string Name;     // PROGRAM/STEM, or PROGRAM/STEM/CASE for a row of a case table
    std::string Program;  // the folder the file is in: kx7mode or kx7modes
    std::string File;
    Origin Where;  // the file's first line, or the case row
    std::vector<std::string> Arguments;
    standin::Scenario Library;
    std::string LibraryText;          // the stand-in statements, for a stand-in in another process
    std::vector<std::string> Plants;  // "beside" or "cwd": a stray library there
    std::string OnlyOn;               // "native" or "wine": the run is for those targets alone
    std::string Script;               // a batch script of deploy/ that Wine's cmd runs from a folder of its own
    bool Together = false;            // the program runs twice at once (Wine), its changes kept between runs
    std::string Squat;                // the change lock's name is first made an "event", a held "mutex",
                                      // a held "foreign-mutex" of another user, or an "abandoned" mutex (Wine)
    bool PlantedTools = false;        // with script: a reg.exe and a find.exe that crash in its working folder
    std::string HoldOpen;        // a file of the working folder held open, not to be deleted, during the run (Wine)
    bool SessionTest = false;    // the test-only build that plays a SYSTEM run in session 0 (Wine)
    bool KillSystemRun = false;  // with it: the SYSTEM run is ended once its console run has started
    // A script's installed kx7modes.exe: "" the real one, registered in the
    // target's own registry view; "crash" one that crashes; "none" no
    // program; "unregistered" no registry value; "32-bit-view" registered
    // in the 32-bit view alone; "no-final-backslash" a value without it;
    // "no-drive" a value without its drive, which names the script's folder.
    std::string Installed;
    std::string LogPlace;  // what stands in the working folder before the run: hard-link, symlink, linked-folder
    long LogBefore = 0;    // the bytes run.log holds before the run
    std::string LogName = "run.log";  // the log's name in the working folder (UTF-8), which 'log' lines hold
    std::vector<std::string> Absent;  // names in the working folder that must not exist after the run
    OutputKind Stdout = OutputKind::File;
    int iExitStatus = 0;  // 0 to 255, as a POSIX parent sees it
    std::map<Expectation, std::vector<ExpectedLine>> Expected;
    std::vector<JournalCount> JournalCounts;  // when given, the journal is checked by them alone
    std::vector<JournalCount> LogCounts;      // when given, the log is checked by them alone

    std::vector<std::string> ExpectedTexts(Expectation Kind) const;
};

// The runs of one scenario file in the folder of Program.
std::vector<Run> ReadFile(const std::string &Path, const std::string &Program);

// Every run of every file in the program folders below Folder, sorted by
// name. Every file is read: the first bad one throws.
std::vector<Run> ReadTable(const std::string &Folder);

// The stand-in's setup statements alone, as a stand-in reads them.
standin::Scenario ParseLibrary(const std::string &Text, const std::string &SourceName);

// An expectation line in the file's form: the text bare where that keeps it
// exact, otherwise quoted with escapes.
std::string LineForm(const std::string &Keyword, const std::string &Text);

}  // namespace scenario
