#include "modes_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

const char *const Verbs[] = {"list", "apply", "check"};

constexpr int iMaxWaitSeconds = 86400;

ModesRequest Invalid(const std::string &Problem)
{
    ModesRequest Request;
    Request.Problem = Problem;
    return Request;
}

ModesRequest Plain(ModesRequest::Kind What)
{
    ModesRequest Request;
    Request.What = What;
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

bool ParseRotation(const std::string &Name, const std::string &Text, int &iDegrees, std::string &Problem)
{
    if (!ParseDecimal(Name, Text, iDegrees, Problem)) {
        return false;
    }
    if (!IsRotation(iDegrees)) {
        Problem = Name + " " + Text + " is not 0, 90, 180 or 270";
        return false;
    }
    return true;
}

// One field of a mode: a decimal int above 0.
bool ParseModeField(const std::string &Field, const std::string &Text, int &iValue, std::string &Problem)
{
    if (!ParseDecimal("--mode " + Field, Text, iValue, Problem)) {
        return false;
    }
    if (iValue <= 0) {
        Problem = "--mode " + Field + " " + Text + " is not above 0";
        return false;
    }
    return true;
}

// HZ: digits, optionally a point and more digits; the nearest float.
bool ParseRefreshRate(const std::string &Text, float &fValue, std::string &Problem)
{
    const std::size_t iPoint = Text.find('.');
    const bool bDigits = !Text.empty() && Text.find_first_not_of("0123456789.") == std::string::npos &&
                         iPoint != 0 && (iPoint == std::string::npos ||
                                         (iPoint + 1 < Text.size() && Text.find('.', iPoint + 1) == std::string::npos));
    const char *const lpEnd = Text.data() + Text.size();
    const std::from_chars_result Result =
        bDigits ? std::from_chars(Text.data(), lpEnd, fValue, std::chars_format::fixed) : std::from_chars_result{};
    if (!bDigits || Result.ec != std::errc() || Result.ptr != lpEnd) {
        Problem = "--mode rate '" + Text + "' is not a decimal number of hertz";
        return false;
    }
    if (!(fValue > 0.0f)) {
        Problem = "--mode rate " + Text + " is not above 0";
        return false;
    }
    return true;
}

// WxH[xBPP]@HZ.
bool ParseMode(const std::string &Text, ModeSpec &Mode, std::string &Problem)
{
    const std::size_t iAt = Text.find('@');
    std::vector<std::string> Sizes;
    for (std::size_t iStart = 0; iAt != std::string::npos;) {
        const std::size_t iX = Text.find('x', iStart);
        Sizes.push_back(Text.substr(iStart, std::min(iX, iAt) - iStart));
        if (iX == std::string::npos || iX > iAt) {
            break;
        }
        iStart = iX + 1;
    }
    if (iAt == std::string::npos || Sizes.size() < 2 || Sizes.size() > 3) {
        Problem = "--mode '" + Text + "' is not WxH[xBPP]@HZ";
        return false;
    }
    Mode.iColourDepth = 32;
    return ParseModeField("width", Sizes[0], Mode.iXRes, Problem) &&
           ParseModeField("height", Sizes[1], Mode.iYRes, Problem) &&
           (Sizes.size() == 2 || ParseModeField("depth", Sizes[2], Mode.iColourDepth, Problem)) &&
           ParseRefreshRate(Text.substr(iAt + 1), Mode.fRefreshRate, Problem);
}

// The form of today: DISPLAY MODE ROTATION, or one of the lone options.
ModesRequest ParseIndexForm(const std::vector<std::string> &Arguments)
{
    if (Arguments.size() == 1 && (Arguments[0] == "--help" || Arguments[0] == "-h")) {
        return Plain(ModesRequest::Help);
    }
    if (Arguments.size() == 1 && Arguments[0] == "--version") {
        return Plain(ModesRequest::Version);
    }
    if (Arguments.size() != 3) {
        return Invalid("expected no arguments or DISPLAY MODE ROTATION, got " + std::to_string(Arguments.size()) +
                       " arguments");
    }
    ModesRequest Request = Plain(ModesRequest::Set);
    std::string Problem;
    if (!ParseDecimal("DISPLAY", Arguments[0], Request.DisplayIndex, Problem) ||
        !ParseDecimal("MODE", Arguments[1], Request.ModeIndex, Problem) ||
        !ParseRotation("ROTATION", Arguments[2], Request.Rotation, Problem)) {
        return Invalid(Problem);
    }
    return Request;
}

// The option texts of a verb, as given; each at most once.
struct VerbOptions {
    std::string Match;
    std::string Mode;
    std::string Rotation;
    std::string Wait;
    bool bForce = false;
    bool bDryRun = false;
    bool bJson = false;
    std::string LogFile;
};

void AddOption(CLI::App &App, const char *Name, std::string &Text, const char *Kind)
{
    App.add_option(Name, Text)->type_name(Kind)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void AddFlag(CLI::App &App, const char *Name, bool &bValue)
{
    App.add_flag(Name, bValue)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// The options each verb takes.
void DeclareOptions(CLI::App &App, const std::string &Verb, VerbOptions &Options)
{
    if (Verb == "list") {
        AddFlag(App, "--json", Options.bJson);
        return;
    }
    AddOption(App, "--match", Options.Match, "TEXT");
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ");
    AddOption(App, "--rotation", Options.Rotation, "DEG");
    AddOption(App, "--wait", Options.Wait, "SECONDS");
    AddOption(App, "--log", Options.LogFile, "FILE");
    if (Verb == "apply") {
        AddFlag(App, "--force", Options.bForce);
        AddFlag(App, "--dry-run", Options.bDryRun);
    }
}

// The given texts, checked and in the request.
ModesRequest ReadVerbOptions(const std::string &Verb, const VerbOptions &Options, const CLI::App &App)
{
    ModesRequest Request = Plain(Verb == "list" ? ModesRequest::List
                                 : Verb == "apply" ? ModesRequest::Apply
                                                   : ModesRequest::Check);
    Request.bJson = Options.bJson;
    Request.bForce = Options.bForce;
    Request.bDryRun = Options.bDryRun;
    Request.Rotation = 90;
    Request.LogFile = Options.LogFile;
    if (Request.What == ModesRequest::List) {
        return Request;
    }
    std::string Problem;
    if (App.count("--match") > 0) {
        if (Options.Match.empty()) {
            return Invalid("--match TEXT is empty");
        }
        Request.Match = Options.Match;
    }
    if (App.count("--log") > 0 && Options.LogFile.empty()) {
        return Invalid("--log FILE is empty");
    }
    if ((App.count("--mode") > 0 && !ParseMode(Options.Mode, Request.Mode, Problem)) ||
        (App.count("--rotation") > 0 && !ParseRotation("--rotation", Options.Rotation, Request.Rotation, Problem)) ||
        (App.count("--wait") > 0 && !ParseDecimal("--wait", Options.Wait, Request.iWaitSeconds, Problem))) {
        return Invalid(Problem);
    }
    if (Request.iWaitSeconds < 0 || Request.iWaitSeconds > iMaxWaitSeconds) {
        return Invalid("--wait " + Options.Wait + " is not from 0 to " + std::to_string(iMaxWaitSeconds) + " seconds");
    }
    return Request;
}

ModesRequest ParseVerb(const std::vector<std::string> &Arguments)
{
    const std::string &Verb = Arguments[0];
    CLI::App App(Verb, "kx7modes " + Verb);
    App.set_help_flag("-h,--help");
    App.allow_extras();
    VerbOptions Options;
    DeclareOptions(App, Verb, Options);
    // CLI11 takes the arguments last first.
    std::vector<std::string> Reversed(Arguments.rbegin(), Arguments.rend() - 1);
    ModesRequest Request;
    try {
        App.parse(Reversed);
        const std::vector<std::string> Extras = App.remaining();
        Request = Extras.empty() ? ReadVerbOptions(Verb, Options, App)
                                 : Invalid("unexpected " + CLI::detail::join(Extras, " "));
    } catch (const CLI::CallForHelp &) {
        return Plain(ModesRequest::Help);
    } catch (const CLI::ParseError &Error) {
        Request = Invalid(Error.what());
    }
    if (Request.What == ModesRequest::Invalid) {
        Request.Problem = Verb + ": " + Request.Problem;
        Request.bVerbForm = true;
    }
    return Request;
}

}  // namespace

ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments)
{
    if (Arguments.empty()) {
        return Plain(ModesRequest::List);
    }
    const bool bVerb = std::any_of(std::begin(Verbs), std::end(Verbs),
                                   [&Arguments](const char *Verb) { return Arguments[0] == Verb; });
    return bVerb ? ParseVerb(Arguments) : ParseIndexForm(Arguments);
}

const char *const ModesHelpText =
    "usage: kx7modes                          list every connected display's modes\n"
    "       kx7modes DISPLAY MODE ROTATION    set a display to one of its modes\n"
    "       kx7modes list [--json]\n"
    "       kx7modes apply [--match TEXT] [--mode WxH[xBPP]@HZ] [--rotation DEG]\n"
    "                      [--wait SECONDS] [--force] [--dry-run] [--log FILE]\n"
    "       kx7modes check [--match TEXT] [--mode WxH[xBPP]@HZ] [--rotation DEG]\n"
    "                      [--wait SECONDS] [--log FILE]\n"
    "       kx7modes --version | --help\n"
    "\n"
    "DISPLAY is a display's index and MODE the number of one of its modes, both\n"
    "as the list shows them; ROTATION is 0, 90, 180 or 270 degrees.\n"
    "apply sets the first connected display whose name holds TEXT (KX7_DISP) to\n"
    "the mode (800x600x32@61) and rotation (90), unless it is in it already, and\n"
    "reads the mode back; check only says whether it is in it. --wait keeps\n"
    "trying to reach the library and the display for SECONDS; --log appends what\n"
    "was done to FILE.\n"
    "\n"
    "Exit status: list and DISPLAY MODE ROTATION: 0 done, -1 the display library\n"
    "failed, 2 bad arguments. apply and check:\n"
    "  0  in the mode (apply: set and read back, already in it, or found by\n"
    "     --dry-run)\n"
    "  1  check: not in the mode\n"
    "  2  bad command line\n"
    "  3  no connected display matches\n"
    "  4  the display does not offer the mode\n"
    "  5  the library refused the change\n"
    "  6  the library accepted the change, but the mode read back differs\n"
    "  7  the display library cannot be loaded, created or queried, or lacks\n"
    "     an entry point";
