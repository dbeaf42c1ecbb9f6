// kx7modes' dispatcher: reads the command line into a form's request, takes
// the machine's policy into it, places the run where its row says it may
// run (again in the console session, within its wait) and runs it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the tool named Program; the result is the process's exit status,
// that of the form run (each form's statuses are in its header).
int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err,
                 const char *Program = "kx7modes");
