#include "kx7modes/options.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

CLI::Validator SecondsCheck(const std::string &Name, int Most)
{
    return IntCheck([Name, Most](const std::string &Text, int &Seconds, std::string &Problem) {
        return ParseSeconds(Name, Most, Text, Seconds, Problem);
    });
}

CLI::Validator RotationCheck(const std::string &Name)
{
    return IntCheck([Name](const std::string &Text, int &Degrees, std::string &Problem) {
        return ParseRotation(Name, Text, Degrees, Problem);
    });
}

namespace {

constexpr std::pair<const char *, DisplayWay> kWays[] = {
    {"vendor", DisplayWay::Vendor}, {"windows", DisplayWay::Windows}, {"auto", DisplayWay::Auto}};

// WAY: vendor, windows or auto.
CLI::Validator WayCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            const auto *const Found = std::find_if(
                std::begin(kWays), std::end(kWays), [&Text](const auto &Way) { return Text == Way.first; });
            if (Found == std::end(kWays)) {
                return "--via '" + Text + "' is not vendor, windows or auto";
            }
            Text = std::to_string(static_cast<int>(Found->second));
            return std::string();
        },
        "");
}

}  // namespace

void DeclareWayOption(CLI::App &App, DisplayWay &Via)
{
    App.add_option("--via",
                   Via,
                   "the way to the displays: the vendor's display library, Windows' display configuration, or "
                   "auto: the library when it loads and holds the display, else Windows'")
        ->type_name("vendor|windows|auto")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->transform(WayCheck())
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
    return [&Source](const std::string &) { Source = ValueSource::CommandLine; };
}

void DeclareLogOption(CLI::App &App, std::string &LogFile)
{
    AddOption(App, "--log", LogFile, "FILE", "append what was done to FILE")
        ->check(NotEmptyCheck("--log FILE is empty"));
}
