/*
 * Answers the two lone options by writing text to Io.Out, with status 0.
 */
#include "kx7modes/version_help.h"

#include "kx7modes/command_line.h"

int RunVersion(const NoOptions & /*Options*/, const ModesRun &Io)
{
    Io.Out << Io.Program << " " << KX7_VERSION << std::endl;
    return 0;
}

int RunHelp(const HelpOptions &Options, const ModesRun &Io)
{
    // Forms matters only when Verb is null.
    Io.Out << (Options.Verb != nullptr ? VerbHelpText(*Options.Verb) : ModesHelpText(Options.Forms)) << std::flush;
    return 0;
}
