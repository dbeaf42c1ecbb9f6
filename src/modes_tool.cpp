#include "modes_tool.h"

#include <algorithm>
#include <charconv>

#include "adl.h"

namespace {

const char *const Usage = "usage: kx7modes [DISPLAY MODE ROTATION] | --help";

const char *const HelpText =
    "usage: kx7modes                          list every connected display's modes\n"
    "       kx7modes DISPLAY MODE ROTATION    set a display to one of its modes\n"
    "\n"
    "DISPLAY is a display's index and MODE the number of one of its modes, both\n"
    "as the list shows them; ROTATION is 0, 90, 180 or 270 degrees.\n"
    "Exit status: 0 done, -1 the display library failed, 2 bad arguments.";

ModesRequest Invalid(const std::string &Problem)
{
    ModesRequest Request;
    Request.Problem = Problem;
    return Request;
}

// A whole argument as a decimal int: no blanks, no sign but '-', no overflow.
bool ParseDecimal(const std::string &Name, const std::string &Text, int &iValue, std::string &Problem)
{
    const char *const lpEnd = Text.data() + Text.size();
    const std::from_chars_result Result = std::from_chars(Text.data(), lpEnd, iValue);
    if (Result.ec == std::errc::result_out_of_range) {
        Problem = Name + " '" + Text + "' is out of range";
        return false;
    }
    if (Text.empty() || Result.ec != std::errc() || Result.ptr != lpEnd) {
        Problem = Name + " '" + Text + "' is not a decimal integer";
        return false;
    }
    return true;
}

bool IsRotation(int Degrees)
{
    return Degrees == 0 || Degrees == 90 || Degrees == 180 || Degrees == 270;
}

int UsageError(std::ostream &Err, const std::string &Problem)
{
    Err << "kx7modes: " << Problem << " (" << Usage << ")" << std::endl;
    return 2;
}

int LibraryError(std::ostream &Out, const char *Line)
{
    Out << Line << std::endl;
    return -1;
}

void WriteDisplayModes(ADLDisplay &Display, const DisplayDesc &Desc, std::ostream &Out)
{
    Out << "index: " << Desc.DispIndex << "display_name: " << Desc.NameStr << std::endl;
    std::vector<std::string> Modes;
    int iActiveModeIdx = -1;
    int iActiveRotationIdx = 0;
    const int iResult = Display.GetModes(Desc.DispIndex, Modes, &iActiveModeIdx, &iActiveRotationIdx);
    if (iResult != ADL_OK) {
        Out << "  modes unavailable (code " << iResult << ")" << std::endl;
        return;
    }
    for (std::size_t i = 0; i < Modes.size(); ++i) {
        Out << "  " << i << ": " << Modes[i];
        if (static_cast<int>(i) == iActiveModeIdx) {
            Out << "(current, rotation " << iActiveRotationIdx * 90 << ")";
        }
        Out << std::endl;
    }
}

int ListModes(ADLDisplay &Display, std::ostream &Out)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Out, "adl interface init error");
    }
    for (const DisplayDesc &Desc : Displays) {
        WriteDisplayModes(Display, Desc, Out);
    }
    return 0;
}

bool Contains(const std::vector<DisplayDesc> &Displays, int DisplayIndex)
{
    return std::any_of(Displays.begin(), Displays.end(),
                       [DisplayIndex](const DisplayDesc &Desc) { return Desc.DispIndex == DisplayIndex; });
}

int SetModeByIndex(ADLDisplay &Display, const ModesRequest &Request, std::ostream &Out, std::ostream &Err)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Out, "adl interface init error");
    }
    if (!Contains(Displays, Request.DisplayIndex)) {
        return UsageError(Err, "DISPLAY " + std::to_string(Request.DisplayIndex) + " is not a connected display");
    }
    std::vector<std::string> Modes;
    int iActiveModeIdx = -1;
    int iActiveRotationIdx = 0;
    if (Display.GetModes(Request.DisplayIndex, Modes, &iActiveModeIdx, &iActiveRotationIdx) != ADL_OK) {
        return LibraryError(Out, "adl interface Set mode error");
    }
    if (Request.ModeIndex < 0 || static_cast<std::size_t>(Request.ModeIndex) >= Modes.size()) {
        return UsageError(Err, "MODE " + std::to_string(Request.ModeIndex) + " is not a mode of display " +
                                   std::to_string(Request.DisplayIndex) + ", which has " +
                                   std::to_string(Modes.size()));
    }
    if (Display.SetMode(Request.DisplayIndex, Request.ModeIndex, Request.Rotation) != ADL_OK) {
        return LibraryError(Out, "adl interface Set mode error");
    }
    Out << "mode set" << std::endl;
    return 0;
}

}  // namespace

ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments)
{
    ModesRequest Request;
    if (Arguments.empty()) {
        Request.What = ModesRequest::List;
        return Request;
    }
    if (Arguments.size() == 1 && (Arguments[0] == "--help" || Arguments[0] == "-h")) {
        Request.What = ModesRequest::Help;
        return Request;
    }
    if (Arguments.size() != 3) {
        return Invalid("expected no arguments or DISPLAY MODE ROTATION, got " + std::to_string(Arguments.size()) +
                       " arguments");
    }
    std::string Problem;
    if (!ParseDecimal("DISPLAY", Arguments[0], Request.DisplayIndex, Problem) ||
        !ParseDecimal("MODE", Arguments[1], Request.ModeIndex, Problem) ||
        !ParseDecimal("ROTATION", Arguments[2], Request.Rotation, Problem)) {
        return Invalid(Problem);
    }
    if (!IsRotation(Request.Rotation)) {
        return Invalid("ROTATION " + Arguments[2] + " is not 0, 90, 180 or 270");
    }
    Request.What = ModesRequest::Set;
    return Request;
}

int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err)
{
    const ModesRequest Request = ParseModesArguments(Arguments);
    if (Request.What == ModesRequest::Help) {
        Out << HelpText << std::endl;
        return 0;
    }
    if (Request.What == ModesRequest::Invalid) {
        return UsageError(Err, Request.Problem);
    }
    ADLDisplay Display;
    if (Display.InitADL() != ADL_OK) {
        return LibraryError(Out, "adl interface init error");
    }
    return Request.What == ModesRequest::List ? ListModes(Display, Out) : SetModeByIndex(Display, Request, Out, Err);
}
