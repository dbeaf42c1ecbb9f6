/*
 * Declares the target and log options of check and passes each run to RunCheckOnly.
 */
#include "kx7modes/check.h"

#include "kx7modes/options.h"

void DeclareCheckOptions(CLI::App &App, CheckOptions &Options)
{
    DeclareTargetOptions(App, Options);
    DeclareLogOption(App, Options.LogFile);
}

int RunCheck(const CheckOptions &Options, const ModesRun &Io)
{
    return RunCheckOnly(Options, Io);
}
