// kx7modes: lists the modes of each connected display, sets one by index,
// or applies and checks a mode unattended.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "modes_command_line.h"

// Runs the tool; the result is the process's exit status: for the list and
// DISPLAY MODE ROTATION 0, -1 when the library fails, 2 for a bad command
// line; for apply and check, an UnattendedStatus.
int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err);
