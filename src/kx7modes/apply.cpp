/*
 * Declares the options of apply and hands each run to RunChange.
 */
#include "kx7modes/apply.h"

#include "kx7modes/options.h"

void DeclareApplyOptions(CLI::App &App, ApplyOptions &Options)
{
    DeclareTargetOptions(App, Options);
    AddFlag(App, "--force", Options.Force, "set the mode even when the display is in it");
    AddFlag(App, "--dry-run", Options.DryRun, "find the mode and change nothing");
    DeclareLogOption(App, Options.LogFile);
}

int RunApply(const ApplyOptions &Options, const ModesRun &Io)
{
    // ChangeTerms is filled by position, force before dry run; swapped, the two bools would still
    // compile.
    return RunChange(Options, ChangeTerms{Options.Force, Options.DryRun}, Io);
}
