// The forms of kx7modes, one row each: the parser, --help, the dispatcher,
// the log and the entry-point check all read the row of a form.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "vendor/adl.h"
#include "kx7modes/command_line.h"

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

struct ModesForm {
    // How it is typed: a verb ("apply"), a lone option ("--version", with
    // Aliases, its other spellings one blank apart, beside it), or empty for
    // DISPLAY MODE ROTATION.
    const char *Name = nullptr;
    const char *Aliases = nullptr;
    // Declares its options on its parser, in the order --help shows them,
    // each with its help line; each goes into the form's own options. Null
    // for the lone options, which take none.
    void (*Declare)(CLI::App &App, ModesOptions &Options) = nullptr;
    // Runs it; the result is the process's exit status.
    int (*Run)(const ModesOptions &Options, const ModesRun &Io) = nullptr;
    // The library's entry points it cannot do without, checked by
    // OpenLibrary before it looks for a display (apply asks for those of a
    // change only when it makes one).
    EntryPointSet EntryPoints;
    // Its name in the log; null for the forms that keep none.
    const char *LogName = nullptr;
    ConsoleUse Console = ConsoleUse::Anywhere;
    int NotAtConsoleStatus = 0;
    // Its options take --log (set from its options type).
    bool KeepsLog = false;
    // What --help says of it that no declaration can: what it does, before
    // its options' lines, and its exit statuses, after them (null: none).
    // Each line is wrapped to the help's width.
    const char *Summary = nullptr;
    const char *Statuses = nullptr;

    constexpr bool IsVerb() const { return Name[0] != '\0' && Name[0] != '-'; }
};

// The rows, in the order of --help.
struct ModesFormTable {
    const ModesForm *First;
    std::size_t Count;
    const ModesForm *begin() const { return First; }
    const ModesForm *end() const { return First + Count; }
};
ModesFormTable ModesForms();

// The row of a verb or lone option, by its name or an alias, or null.
const ModesForm *FindModesForm(const std::string &Word);

// Whether Word is one of the spellings of Form.
bool NamesForm(const ModesForm &Form, const std::string &Word);

// The row of DISPLAY MODE ROTATION.
const ModesForm &IndexForm();

// What the dispatcher reads of a run's options to place it.
struct PlacementTerms {
    int *WaitSeconds = nullptr;  // the run's --wait, which placing it uses up; null: it has none
    std::string LogFile;         // empty: no log
    std::string LogHeading;      // the heading of the placing's log lines
    bool LinesOnErr = false;     // its lines go to standard error (list --json)
};
PlacementTerms PlacementTermsOf(const ModesForm &Form, ModesOptions &Options);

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

// Whether an options type takes --log.
template <typename Options, typename = void>
struct TakesLog : std::false_type {
};
template <typename Options>
struct TakesLog<Options, std::void_t<decltype(std::declval<Options &>().LogFile)>> : std::true_type {
};

// A form's declaration and run, each on its own options type.
template <typename Options, void (*DeclareOptions)(CLI::App &, Options &)>
void DeclareAs(CLI::App &App, ModesOptions &Into)
{
    DeclareOptions(App, Into.template emplace<Options>());
}

template <typename Options, int (*RunOptions)(const Options &, const ModesRun &)>
int RunAs(const ModesOptions &Given, const ModesRun &Io)
{
    return RunOptions(std::get<Options>(Given), Io);
}
