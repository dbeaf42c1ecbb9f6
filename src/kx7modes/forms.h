// The forms of kx7modes, one row each (kx7modes/run.h): the parser, --help,
// the dispatcher, the log and the entry-point check all read the row of a
// form. The only file that knows every form; the dispatcher and main alone
// include it.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "kx7modes/apply.h"
#include "kx7modes/check.h"
#include "kx7modes/command_line.h"
#include "kx7modes/list.h"
#include "kx7modes/run.h"
#include "kx7modes/task.h"
#include "kx7modes/version_help.h"
#include "kx7modes/watch.h"

// The options of one form; a field of one form cannot be read in another.
struct ModesOptions : std::variant<BadCommandLine, NoOptions, HelpOptions, ListOptions, SetOptions, ApplyOptions,
                                   CheckOptions, WatchOptions, TaskOptions> {
    using variant::variant;
};

ModesFormTable ModesForms();

// The row of a verb or lone option, by its name or an alias, or null.
const ModesForm *FindModesForm(const std::string &Word);

// Whether Word is one of the spellings of Form.
bool NamesForm(const ModesForm &Form, const std::string &Word);

// The row of DISPLAY MODE ROTATION.
const ModesForm &IndexForm();

struct ModesRequest {
    const ModesForm *Form = nullptr;  // null: a bad command line
    ModesOptions Options;
};

// The request that the arguments (without the program name) make. Nothing
// outside the arguments is looked at.
ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments);
