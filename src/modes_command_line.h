// kx7modes' command line: the forms it takes and what each asks for.
#pragma once

#include <string>
#include <vector>

// A display mode as asked for on the command line: WxH[xBPP]@HZ.
struct ModeSpec {
    int iXRes = 800;
    int iYRes = 600;
    int iColourDepth = 32;
    float fRefreshRate = 61.0f;  // the float nearest the text's HZ
};

struct ModesRequest {
    enum Kind { List, Set, Help, Version, Apply, Check, Invalid };
    Kind What = Invalid;
    // Set: DISPLAY MODE ROTATION.
    int DisplayIndex = 0;
    int ModeIndex = 0;
    int Rotation = 0;  // degrees; apply and check: 90 unless given
    // List.
    bool bJson = false;
    // Apply and check.
    std::string Match = "KX7_DISP";
    ModeSpec Mode;
    int iWaitSeconds = 0;
    bool bForce = false;
    bool bDryRun = false;
    std::string LogFile;  // empty: no log
    std::string Problem;  // Invalid: what is wrong
    bool bVerbForm = false;  // Invalid: in the arguments of a verb
};

// The request that the arguments (without the program name) make. Nothing
// outside the arguments is looked at.
ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments);

// The usage, for --help.
extern const char *const ModesHelpText;
