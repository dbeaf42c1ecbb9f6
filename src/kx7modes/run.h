// What every form of kx7modes is made of, and what its run is given: the
// row that the table holds for it, the streams and the wait left to it, and
// the one way to the display library. Nothing here knows any form.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vendor/adl.h"

namespace CLI {
class App;
}  // namespace CLI

// The options of one form (the table's variant of every form's options).
struct ModesOptions;
// The policy's word on a run's options (kx7modes/policy.h).
struct PolicyVerdict;

// A bad command line, for every form.
constexpr int kBadCommandLineStatus = 2;

// One exit status of a form, and what --help says of it.
struct ExitStatus {
    template <typename Status>
    constexpr ExitStatus(Status Value, const char *Text) : Code(static_cast<int>(Value)), Text(Text)
    {
    }

    int Code;
    const char *Text;
};

// A form's exit statuses, in the order of its --help.
struct ExitStatuses {
    const ExitStatus *First = nullptr;
    std::size_t Count = 0;
    constexpr const ExitStatus *begin() const { return First; }
    constexpr const ExitStatus *end() const { return First + Count; }
};

// Whether Rows give each status once: a table that gives a status twice
// does not compile where it is checked.
template <std::size_t Count>
constexpr bool EachOnce(const ExitStatus (&Rows)[Count])
{
    for (std::size_t Row = 0; Row < Count; ++Row) {
        for (std::size_t Other = Row + 1; Other < Count; ++Other) {
            if (Rows[Row].Code == Rows[Other].Code) {
                return false;
            }
        }
    }
    return true;
}

template <std::size_t Count>
constexpr ExitStatuses StatusesOf(const ExitStatus (&Rows)[Count])
{
    return {Rows, Count};
}

// How a form is typed.
enum class FormKind {
    Verb,        // a word: "apply"
    LoneOption,  // an option that stands alone: "--version"
    IndexForm,   // DISPLAY MODE ROTATION, which no word names
};

// Where a form may run; the dispatcher places it before its run starts.
enum class ConsoleUse {
    Anywhere,  // it asks nothing of the library
    // Only in the console session, where the panel is. Elsewhere SYSTEM runs
    // the same command line again there, within the run's --wait; otherwise
    // the run ends with the form's NotAtConsoleStatus once the wait is over.
    Relaunch,
    // Resident in the session it starts in, a user's: SYSTEM outside the
    // console session ends at once with the form's NotAtConsoleStatus.
    Resident,
};

// What a form is, apart from its options' type: written beside its run.
struct FormTerms {
    FormKind Kind = FormKind::Verb;
    // How it is typed ("apply", "--version"; empty for the index form), and
    // its other spellings one blank apart (null: none).
    const char *Name = nullptr;
    const char *Aliases = nullptr;
    // The library's entry points it cannot do without, checked by
    // OpenLibrary before it looks for a display (apply asks for those of a
    // change only when it makes one).
    EntryPointSet EntryPoints;
    // Its name in the log; null for the forms that keep none.
    const char *LogName = nullptr;
    ConsoleUse Console = ConsoleUse::Anywhere;
    int NotAtConsoleStatus = 0;
    // What --help says of it that no declaration can: what it does, before
    // its options' lines (null: nothing), and its exit statuses, after them.
    // Each line is wrapped to the help's width.
    const char *Summary = nullptr;
    ExitStatuses Statuses;
};

// What the dispatcher reads of a run's options to place it.
struct PlacementTerms {
    std::optional<int> WaitSeconds;  // the run's --wait, which placing it uses up; none: it has none
    std::string LogFile;             // empty: no log
    std::string LogHeading;          // the heading of the placing's log lines
    bool LinesOnErr = false;         // its lines go to standard error (list --json)
    bool FromAnywhere = false;       // a resident form's run that reaches its runs from any session
};

struct ModesRun;

// A row of the table: a form's terms, and its functions over its own
// options (each made by the table from the form's options type).
struct ModesForm : FormTerms {
    // Declares its options on its parser, in the order --help shows them,
    // each with its help line; each goes into the form's own options. Null
    // for the lone options, which take none.
    void (*Declare)(CLI::App &App, ModesOptions &Options) = nullptr;
    // Declares them over values of their own, for --help, and hands the
    // parser to Read.
    void (*Describe)(const std::function<void(const CLI::App &App)> &Read) = nullptr;
    // Runs it; the result is the process's exit status.
    int (*Run)(const ModesOptions &Options, const ModesRun &Io) = nullptr;
    // What the dispatcher reads of its options to place a run; LogName is
    // the row's.
    PlacementTerms (*Placing)(const ModesOptions &Options, const char *LogName) = nullptr;
    // The machine's policy taken into its options; null: it takes none.
    PolicyVerdict (*TakePolicy)(ModesOptions &Options) = nullptr;
    // Its options take --log (set from its options type).
    bool KeepsLog = false;

    constexpr bool IsVerb() const { return Kind == FormKind::Verb; }
};

// The rows, in the order of --help.
struct ModesFormTable {
    const ModesForm *First;
    std::size_t Count;
    const ModesForm *begin() const { return First; }
    const ModesForm *end() const { return First + Count; }
};

// What a form's run is given: its row, and the standard streams.
struct ModesRun {
    const ModesForm &Form;
    const std::vector<std::string> &Arguments;  // as given, for a run in the console session
    std::ostream &Out;
    std::ostream &Err;
    // A privileged run's word that the program's folder is not safe to run
    // from (written on Err already, for the log); empty otherwise.
    std::string Untrusted;
    const char *Program;  // its own name, as --version gives it: kx7modes, or kx7modesw
    // What is left of the run's --wait once placing it took its part.
    int WaitSeconds = 0;
};

// The library, loaded and created afresh for a run of Form, with InitADL's
// result and, once created, the first of the row's entry points it lacks:
// the one way a run gets the library, so that no run skips the check.
struct OpenedLibrary {
    std::unique_ptr<ADLDisplay> Display;
    int InitCode = ADL_OK;
    const char *Missing = nullptr;  // null: it holds them all
    bool IsUsable() const { return InitCode == ADL_OK && Missing == nullptr; }
};
OpenedLibrary OpenLibrary(const ModesForm &Form);
