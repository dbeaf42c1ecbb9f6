// The forms of kx7modes, one row each: the parser, --help, the dispatcher,
// the log and the entry-point check all read the row of a form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "modes_command_line.h"

// What a form's run is given: its row, and the standard streams.
struct ModesRun {
    const ModesForm &Form;
    const std::vector<std::string> &Arguments;  // as given, for a run in the console session
    std::ostream &Out;
    std::ostream &Err;
    // A privileged run's word that the program's folder is not safe to run
    // from (written on Err already, for the log); empty otherwise.
    std::string Untrusted;
};

struct ModesForm {
    // How it is typed: a verb ("apply"), a lone option ("--version", with
    // Alias beside it), or empty for DISPLAY MODE ROTATION.
    const char *Name;
    const char *Alias;
    // Declares its options on the verb's parser (verbs only), in the order
    // --help shows them; each goes into the form's own options.
    void (*Declare)(CLI::App &App, ModesOptions &Options);
    // Runs it; the result is the process's exit status.
    int (*Run)(const ModesOptions &Options, const ModesRun &Io);
    // The library's entry points it cannot do without, checked before it
    // looks for a display (apply asks for those of a change only when it
    // makes one).
    std::vector<const char *> EntryPoints;
    // Its name in the log; null for the forms that keep none.
    const char *LogName;
    // It asks the library, which it may only do in the console session.
    bool AtConsoleOnly;

    bool IsVerb() const { return Declare != nullptr; }
};

// Every form, in the order of --help.
const std::vector<ModesForm> &ModesForms();

// The row of a verb or lone option, or null.
const ModesForm *FindModesForm(const std::string &Word);

// The row of DISPLAY MODE ROTATION.
const ModesForm &IndexForm();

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
