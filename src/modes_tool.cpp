#include "modes_tool.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "adl.h"
#include "modes_unattended.h"
#include "text_encoding.h"

namespace {

const char *const IndexFormUsage = "usage: kx7modes [DISPLAY MODE ROTATION] | --help";

int UsageError(std::ostream &Err, const std::string &Problem, bool bVerbForm = false)
{
    Err << "kx7modes: " << Problem << " (" << (bVerbForm ? "see kx7modes --help" : IndexFormUsage) << ")" << std::endl;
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

nlohmann::ordered_json ModesJson(const std::vector<ADLMode> &Modes, const ADLMode *lpCurrent)
{
    // As in the text list, the last entry equal to the current mode is it.
    int iCurrent = -1;
    for (std::size_t k = 0; lpCurrent != nullptr && k < Modes.size(); ++k) {
        if (IsSameMode(Modes[k], *lpCurrent)) {
            iCurrent = static_cast<int>(k);
        }
    }
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < Modes.size(); ++k) {
        const ADLMode &Mode = Modes[k];
        nlohmann::ordered_json Entry = {{"number", k},
                                {"width", Mode.iXRes},
                                {"height", Mode.iYRes},
                                {"bpp", Mode.iColourDepth},
                                {"refresh_hz", static_cast<double>(Mode.fRefreshRate)},
                                {"current", static_cast<int>(k) == iCurrent}};
        if (static_cast<int>(k) == iCurrent) {
            Entry["rotation"] = RotationIndex(lpCurrent->iOrientation) * 90;  // in degrees, as the list shows it
        }
        List.push_back(Entry);
    }
    return List;
}

nlohmann::ordered_json DisplayJson(ADLDisplay &Display, const DisplayDesc &Desc)
{
    ADLMode Current{};
    const bool bHasCurrent = Display.GetCurrentMode(Desc.DispIndex, Current) == ADL_OK;
    std::vector<ADLMode> Modes;
    const int iResult = Display.GetPossibleModes(Desc.DispIndex, Modes);
    nlohmann::ordered_json Entry = {{"index", Desc.DispIndex}, {"name", SystemTextToUtf8(Desc.NameStr)}};
    Entry["modes"] = iResult == ADL_OK ? ModesJson(Modes, bHasCurrent ? &Current : nullptr) : nlohmann::ordered_json::array();
    Entry["error"] = iResult == ADL_OK ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(iResult);
    return Entry;
}

// The list as one JSON document; standard output holds it or nothing.
int ListModesJson(ADLDisplay &Display, std::ostream &Out, std::ostream &Err)
{
    std::vector<DisplayDesc> Displays;
    if (Display.GetDisplays(Displays) != ADL_OK) {
        return LibraryError(Err, "adl interface init error");
    }
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    std::transform(Displays.begin(), Displays.end(), std::back_inserter(List),
                   [&Display](const DisplayDesc &Desc) { return DisplayJson(Display, Desc); });
    const nlohmann::ordered_json Document = {{"displays", List}};
    Out << Document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    return 0;
}

int RunWithLibrary(const ModesRequest &Request, std::ostream &Out, std::ostream &Err)
{
    ADLDisplay Display;
    if (Display.InitADL() != ADL_OK) {
        return LibraryError(Request.bJson ? Err : Out, "adl interface init error");
    }
    if (Request.What == ModesRequest::Set) {
        return SetModeByIndex(Display, Request, Out, Err);
    }
    return Request.bJson ? ListModesJson(Display, Out, Err) : ListModes(Display, Out);
}

}  // namespace

int RunModesTool(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err)
{
    const ModesRequest Request = ParseModesArguments(Arguments);
    switch (Request.What) {
    case ModesRequest::Help: Out << ModesHelpText << std::endl; return 0;
    case ModesRequest::Version: Out << "kx7modes " << KX7_VERSION << std::endl; return 0;
    case ModesRequest::Invalid: return UsageError(Err, Request.Problem, Request.bVerbForm);
    case ModesRequest::Apply:
    case ModesRequest::Check: return RunUnattended(Request, Out, Err);
    default: return RunWithLibrary(Request, Out, Err);
    }
}
