/*
 * Builds the command-line options that forms share, and the CLI11 validators that check their
 * values. Each validator runs a strict reader on the text and returns an empty string to accept it
 * or the reader's message to refuse it. Those built on IntCheck and NameCheck also rewrite the
 * text as a plain number, so they are attached with transform, and CLI11 then converts the
 * rewritten text into the bound field.
 */
#include "kx7modes/options.h"

#include <algorithm>
#include <iterator>
#include <utility>

// Parse must set Problem whenever it returns false: CLI11 takes an empty message as success, and
// the unread text would go on to the field.
CLI::Validator IntCheck(std::function<bool(const std::string &, int &, std::string &)> Parse)
{
    return CLI::Validator(
        [Parse = std::move(Parse)](std::string &Text) {
            int Value = 0;
            std::string Problem;
            if (!Parse(Text, Value, Problem)) {
                return Problem;
            }
            Text = std::to_string(Value);
            return std::string();
        },
        "");
}

CLI::Validator ModeCheck()
{
    return CLI::Validator(
        [](const std::string &Text) {
            // The parsed mode is dropped: this only checks, and the text stays as it was typed.
            WantedMode Mode;
            std::string Problem;
            return ParseMode(Text, Mode, Problem) ? std::string() : Problem;
        },
        "");
}

CLI::Validator NotEmptyCheck(const std::string &Problem)
{
    return CLI::Validator([Problem](const std::string &Text) { return Text.empty() ? Problem : std::string(); }, "");
}

CLI::Validator DecimalCheck(const std::string &Name)
{
    return IntCheck([Name](const std::string &Text, int &Value, std::string &Problem) {
        return ParseDecimal(Name, Text, Value, Problem);
    });
}

CLI::Validator RotationCheck(const std::string &Name)
{
    return IntCheck([Name](const std::string &Text, int &Degrees, std::string &Problem) {
        return ParseRotation(Name, Text, Degrees, Problem);
    });
}

CLI::Validator NameCheck(const std::string &Field, const std::vector<std::pair<std::string, int>> &Names)
{
    std::string Choices;
    for (std::size_t Index = 0; Index < Names.size(); ++Index) {
        // The separator depends on the position: none before the first name, " or " before the
        // last, a comma otherwise. Three names give "vendor, windows or auto"; two give "A or B".
        Choices += (Index == 0 ? "" : Index + 1 == Names.size() ? " or " : ", ") + Names[Index].first;
    }
    return CLI::Validator(
        [Field, Names, Choices](std::string &Text) {
            // The match is exact, case included, so "Auto" is refused where "auto" passes.
            const auto Found =
                std::find_if(Names.begin(), Names.end(), [&Text](const auto &Name) { return Text == Name.first; });
            if (Found == Names.end()) {
                return Field + " '" + Text + "' is not " + Choices;
            }
            Text = std::to_string(Found->second);
            return std::string();
        },
        "");
}

namespace {

// The order here is the order in which a refusal names the choices.
constexpr std::pair<const char *, DisplayWay> kWays[] = {
    {"vendor", DisplayWay::Vendor}, {"windows", DisplayWay::Windows}, {"auto", DisplayWay::Auto}};

}  // namespace

void DeclareWayOption(CLI::App &App, DisplayWay &Via)
{
    // default_str only gives --help its text and does not set Via, so "auto" has to match the
    // initial value of the field that is bound.
    App.add_option("--via",
                   Via,
                   "the way to the displays: the vendor's display library, Windows' display configuration, or "
                   "auto: the library when it loads and holds the display, else Windows'")
        ->type_name("vendor|windows|auto")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->transform(NameCheck("--via", kWays))
        ->default_str("auto");
}

CLI::Option *AddFlag(CLI::App &App, const char *Name, bool &Value, const char *Help)
{
    return App.add_flag(Name, Value, Help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

std::string AtMost(int Most)
{
    return ", at most " + std::to_string(Most);
}

// Marks a value as the command line's, once its option is read.
std::function<void(const std::string &)> FromCommandLine(ValueSource &Source)
{
    // Source is held by reference and written during parsing, so it must outlive the App's parse.
    // When the option is not given this does not run, and Source keeps its earlier value.
    return [&Source](const std::string &) { Source = ValueSource::CommandLine; };
}

void DeclareLogOption(CLI::App &App, std::string &LogFile)
{
    // Attached with check, not transform, as the file name is to be kept just as given.
    AddOption(App, "--log", LogFile, "FILE", "append what was done to FILE")
        ->check(NotEmptyCheck("--log FILE is empty"));
}

namespace {

CLI::Validator SecondsCheck(const std::string &Name, int Most)
{
    return IntCheck([Name, Most](const std::string &Text, int &Seconds, std::string &Problem) {
        return ParseSeconds(Name, Most, Text, Seconds, Problem);
    });
}

}  // namespace

CLI::Option *AddSecondsOption(CLI::App &App, const char *Name, int &Seconds, const std::string &Help, int Most,
                              ValueSource &Source)
{
    // The same Most goes to the help line and to the check, so the bound that is told and the
    // bound that is enforced cannot drift apart.
    return AddOption(App, Name, Seconds, "SECONDS", Help + AtMost(Most))
        ->transform(SecondsCheck(Name, Most))
        ->each(FromCommandLine(Source));
}
