// kx7modes --version and --help: the lone options, which say what this
// program is and how it is used.
#pragma once

#include "kx7modes/run.h"

// --version takes nothing.
struct NoOptions {};

// --help, alone or with a command (or after one).
struct HelpOptions {
    const ModesForm *Verb = nullptr;   // null: the overview
    ModesFormTable Forms{nullptr, 0};  // every row, for the overview
};

constexpr FormTerms kVersionTerms{
    FormKind::LoneOption, "--version", nullptr, {}, nullptr, ConsoleUse::Anywhere, 0, nullptr, {}};

constexpr FormTerms kHelpTerms{
    FormKind::LoneOption,
    "--help",
    "-h help /?",
    {},
    nullptr,
    ConsoleUse::Anywhere,
    0,
    "--version writes this program's name and version; --help (or -h, help, /?) writes this text; COMMAND --help, "
    "or help COMMAND, writes that command's options, their defaults and its exit statuses.",
    {},
};

int RunVersion(const NoOptions &Options, const ModesRun &Io);
int RunHelp(const HelpOptions &Options, const ModesRun &Io);
