// kx7modes: lists the modes of each connected display, or sets one by index.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct ModesRequest {
    enum Kind { List, Set, Help, Invalid };
    Kind What = Invalid;
    int DisplayIndex = 0;
    int ModeIndex = 0;
    int Rotation = 0;     // degrees
    std::string Problem;  // for Invalid: what is wrong
};

// The request that the command-line arguments (without the program name) make.
ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments);

// Runs the tool; the result is the process's exit status: 0, -1 when the
// library fails, 2 for a bad command line.
int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err);
