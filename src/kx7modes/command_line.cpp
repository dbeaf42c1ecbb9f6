#include "kx7modes/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <utility>

#include "kx7modes/forms.h"

namespace {

constexpr std::size_t kHelpWidth = 79;

ModesRequest Invalid(const std::string &Problem)
{
    return ModesRequest{nullptr, BadCommandLine{Problem}};
}

// A refusal of a lone option's arguments.
ModesRequest InvalidAlone(const std::string &Problem)
{
    return ModesRequest{nullptr, BadCommandLine{Problem, "; see kx7modes --help"}};
}

// A refusal of a verb's arguments, with where that verb's usage is.
ModesRequest InvalidFor(const ModesForm &Verb, const std::string &Problem)
{
    return ModesRequest{nullptr, BadCommandLine{Problem, std::string("; see kx7modes ") + Verb.Name + " --help"}};
}

// The edit distance of two words, a swap of neighbours counted as one edit
// (the optimal string alignment distance).
std::size_t EditDistance(const std::string &From, const std::string &To)
{
    std::vector<std::vector<std::size_t>> D(From.size() + 1, std::vector<std::size_t>(To.size() + 1));
    for (std::size_t Row = 0; Row <= From.size(); ++Row) {
        for (std::size_t Column = 0; Column <= To.size(); ++Column) {
            if (Row == 0 || Column == 0) {
                D[Row][Column] = Row + Column;
                continue;
            }
            const std::size_t Change = From[Row - 1] == To[Column - 1] ? 0 : 1;
            D[Row][Column] =
                std::min({D[Row - 1][Column] + 1, D[Row][Column - 1] + 1, D[Row - 1][Column - 1] + Change});
            if (Row > 1 && Column > 1 && From[Row - 1] == To[Column - 2] && From[Row - 2] == To[Column - 1]) {
                D[Row][Column] = std::min(D[Row][Column], D[Row - 2][Column - 2] + 1);
            }
        }
    }
    return D[From.size()][To.size()];
}

// " (did you mean "apply"?)" for the nearest of Names to Word when it is
// close (an edit for each three letters of the name, at least one), as git
// does; empty otherwise.
std::string NearestOf(const std::string &Word, const std::vector<std::string> &Names)
{
    std::string Nearest;
    std::size_t Least = 0;
    for (const std::string &Name : Names) {
        const std::size_t Distance = EditDistance(Word, Name);
        if (Distance <= std::max<std::size_t>(1, Name.size() / 3) && (Nearest.empty() || Distance < Least)) {
            Nearest = Name;
            Least = Distance;
        }
    }
    return Nearest.empty() ? Nearest : " (did you mean \"" + Nearest + "\"?)";
}

// Every spelling of the forms that have a name, in the order of --help.
std::vector<std::string> FormSpellings()
{
    std::vector<std::string> Spellings;
    for (const ModesForm &Form : ModesForms()) {
        if (Form.Name[0] == '\0') {
            continue;
        }
        Spellings.emplace_back(Form.Name);
        const std::string Aliases = Form.Aliases != nullptr ? Form.Aliases : "";
        for (std::size_t Start = 0; Start < Aliases.size();) {
            const std::size_t End = std::min(Aliases.find(' ', Start), Aliases.size());
            Spellings.push_back(Aliases.substr(Start, End - Start));
            Start = End + 1;
        }
    }
    return Spellings;
}

// The commands, from the table, and the nearest one to Word.
ModesRequest UnknownCommand(const std::string &Word)
{
    std::string Commands;
    for (const ModesForm &Form : ModesForms()) {
        if (Form.Name[0] != '\0') {
            Commands += (Commands.empty() ? "" : ", ") + std::string(Form.Name);
        }
    }
    return ModesRequest{nullptr,
                        BadCommandLine{"unknown command \"" + Word + "\"" + NearestOf(Word, FormSpellings()) +
                                           "; the commands are: " + Commands,
                                       ""}};
}

// A first word that is meant as a command: a word, an option (-x, --x) or
// a Windows-style one (/x, /?); anything else is DISPLAY's.
bool IsCommandWord(const std::string &Word)
{
    const auto IsLetter = [](char Character) { return std::isalpha(static_cast<unsigned char>(Character)) != 0; };
    if (Word.empty()) {
        return false;
    }
    if (IsLetter(Word[0]) || Word[0] == '?') {
        return true;
    }
    const std::size_t Rest = Word.find_first_not_of(Word[0] == '/' ? "/" : "-");
    return (Word[0] == '-' || Word[0] == '/') && Rest != std::string::npos && Rest <= 2 &&
           (IsLetter(Word[Rest]) || Word[Rest] == '?');
}

// A whole argument as a decimal int: no blanks, no sign but '-', no overflow.
bool ParseDecimal(const std::string &Name, const std::string &Text, int &Value, std::string &Problem)
{
    const char *const End = Text.data() + Text.size();
    const std::from_chars_result Result = std::from_chars(Text.data(), End, Value);
    if (Result.ec == std::errc::result_out_of_range) {
        Problem = Name + " '" + Text + "' is out of range";
        return false;
    }
    if (Text.empty() || Result.ec != std::errc() || Result.ptr != End) {
        Problem = Name + " '" + Text + "' is not a decimal integer";
        return false;
    }
    return true;
}

bool IsRotation(int Degrees)
{
    return Degrees == 0 || Degrees == 90 || Degrees == 180 || Degrees == 270;
}

bool ParseRotation(const std::string &Name, const std::string &Text, int &Degrees, std::string &Problem)
{
    if (!ParseDecimal(Name, Text, Degrees, Problem)) {
        return false;
    }
    if (!IsRotation(Degrees)) {
        Problem = Name + " " + Text + " is not 0, 90, 180 or 270";
        return false;
    }
    return true;
}

// One field of a mode: a decimal int above 0.
bool ParseModeField(const std::string &Field, const std::string &Text, int &Value, std::string &Problem)
{
    if (!ParseDecimal("--mode " + Field, Text, Value, Problem)) {
        return false;
    }
    if (Value <= 0) {
        Problem = "--mode " + Field + " " + Text + " is not above 0";
        return false;
    }
    return true;
}

// HZ: digits, optionally a point and more digits; the nearest float.
bool ParseRefreshRate(const std::string &Text, float &Rate, std::string &Problem)
{
    const std::size_t Point = Text.find('.');
    const bool Digits =
        !Text.empty() && Text.find_first_not_of("0123456789.") == std::string::npos && Point != 0 &&
        (Point == std::string::npos || (Point + 1 < Text.size() && Text.find('.', Point + 1) == std::string::npos));
    const char *const End = Text.data() + Text.size();
    const std::from_chars_result Result =
        Digits ? std::from_chars(Text.data(), End, Rate, std::chars_format::fixed) : std::from_chars_result{};
    if (!Digits || Result.ec != std::errc() || Result.ptr != End) {
        Problem = "--mode rate '" + Text + "' is not a decimal number of hertz";
        return false;
    }
    if (!(Rate > 0.0f)) {
        Problem = "--mode rate " + Text + " is not above 0";
        return false;
    }
    return true;
}

// WxH[xBPP]@HZ.
bool ParseMode(const std::string &Text, WantedMode &Mode, std::string &Problem)
{
    const std::size_t At = Text.find('@');
    std::vector<std::string> Sizes;
    for (std::size_t Start = 0; At != std::string::npos;) {
        const std::size_t X = Text.find('x', Start);
        Sizes.push_back(Text.substr(Start, std::min(X, At) - Start));
        if (X == std::string::npos || X > At) {
            break;
        }
        Start = X + 1;
    }
    if (At == std::string::npos || Sizes.size() < 2 || Sizes.size() > 3) {
        Problem = "--mode '" + Text + "' is not WxH[xBPP]@HZ";
        return false;
    }
    Mode.iColourDepth = 32;
    return ParseModeField("width", Sizes[0], Mode.iXRes, Problem) &&
           ParseModeField("height", Sizes[1], Mode.iYRes, Problem) &&
           (Sizes.size() == 2 || ParseModeField("depth", Sizes[2], Mode.iColourDepth, Problem)) &&
           ParseRefreshRate(Text.substr(At + 1), Mode.fRefreshRate, Problem);
}

// SECONDS: a decimal number of seconds from 0 to Most.
bool ParseSeconds(const std::string &Name, int Most, const std::string &Text, int &Seconds, std::string &Problem)
{
    if (!ParseDecimal(Name, Text, Seconds, Problem)) {
        return false;
    }
    if (Seconds < 0 || Seconds > Most) {
        Problem = Name + " " + Text + " is not from 0 to " + std::to_string(Most) + " seconds";
        return false;
    }
    return true;
}

// The words of a strict parser, as a CLI11 check. An int's text becomes its
// plain decimal form, so that CLI11's own reading, which takes 010 as octal
// and 0x10 as hex, sees only what the parser accepted.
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

constexpr std::pair<const char *, TaskAction> kTaskActions[] = {
    {"install", TaskAction::Install}, {"remove", TaskAction::Remove}, {"show", TaskAction::Show}};

// ACTION: one of the task's actions, by its name.
CLI::Validator TaskActionCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            const auto *const Found = std::find_if(std::begin(kTaskActions),
                                                   std::end(kTaskActions),
                                                   [&Text](const auto &Action) { return Text == Action.first; });
            if (Found == std::end(kTaskActions)) {
                return "ACTION '" + Text + "' is not install, remove or show";
            }
            Text = std::to_string(static_cast<int>(Found->second));
            return std::string();
        },
        "");
}

// A full path on a drive below its root, each name in it a plain one: no
// empty name, no "." or "..", no stream (':'), and only backslashes.
bool IsFolderPath(const std::string &Path)
{
    const bool Drive =
        Path.size() > 3 && std::isalpha(static_cast<unsigned char>(Path[0])) != 0 && Path.compare(1, 2, ":\\") == 0;
    if (!Drive || Path.find_first_of("/:*?\"<>|", 2) != std::string::npos) {
        return false;
    }
    for (std::size_t Start = 3; Start <= Path.size();) {
        const std::size_t End = std::min(Path.find('\\', Start), Path.size());
        const std::string Name = Path.substr(Start, End - Start);
        if (Name.empty() || Name == "." || Name == "..") {
            return false;
        }
        Start = End + 1;
    }
    return true;
}

// FOLDER: as IsFolderPath, with a final backslash or without (Windows
// Installer gives a folder with one); kept without it.
CLI::Validator FolderCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            const std::string Folder = !Text.empty() && Text.back() == '\\' ? Text.substr(0, Text.size() - 1) : Text;
            if (!IsFolderPath(Folder)) {
                return "--folder '" + Text + "' is not a full path on a drive, such as C:\\kx7mode";
            }
            Text = Folder;
            return std::string();
        },
        "");
}

// DIGESTS: the three programs' SHA-256, 64 hexadecimal digits each, in
// lower case.
CLI::Validator DigestsCheck()
{
    return CLI::Validator(
        [](std::string &Text) {
            constexpr std::size_t kDigestLength = 64;
            const bool Digests = Text.size() == 3 * kDigestLength + 2 && Text[kDigestLength] == ',' &&
                                 Text[2 * kDigestLength + 1] == ',' &&
                                 Text.find_first_not_of("0123456789abcdefABCDEF,") == std::string::npos &&
                                 std::count(Text.begin(), Text.end(), ',') == 2;
            if (!Digests) {
                return std::string(
                    "--sha256 is not three SHA-256 digests of 64 hexadecimal digits, separated by commas");
            }
            std::transform(Text.begin(), Text.end(), Text.begin(), [](char Digit) {
                return Digit >= 'A' && Digit <= 'F' ? static_cast<char>(Digit - 'A' + 'a') : Digit;
            });
            return std::string();
        },
        "");
}

// Each at most once, with its help line; --help gives an option's value
// in the options' defaults as its default.
template <typename Field>
CLI::Option *AddOption(CLI::App &App, const char *Name, Field &Value, const char *Kind, const std::string &Help)
{
    return App.add_option(Name, Value, Help)
        ->type_name(Kind)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->capture_default_str();
}

CLI::Option *AddFlag(CLI::App &App, const char *Name, bool &Value, const char *Help)
{
    return App.add_flag(Name, Value, Help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// A word that must be given, with its help line; --help names it by its
// kind, its name unless told otherwise.
template <typename Field>
CLI::Option *AddWord(CLI::App &App, const char *Name, Field &Value, const char *Help)
{
    return App.add_option(Name, Value, Help)->required()->type_name(Name);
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

constexpr const char kMatchHelp[] = "the display: the first connected one whose name holds TEXT, in the same case";
constexpr const char kModeHelp[] = "the mode; BPP is 32 when left out";
constexpr const char kRotationHelp[] = "0, 90, 180 or 270 degrees";

// --match, --mode, --rotation and --wait, in the order of --help; each
// given one wins over policy's value.
void DeclareTargetOptions(CLI::App &App, UnattendedOptions &Options)
{
    AddOption(App, "--match", Options.Match, "TEXT", kMatchHelp)
        ->check(NotEmptyCheck("--match TEXT is empty"))
        ->each(FromCommandLine(Options.MatchFrom));
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ", kModeHelp)
        ->check(ModeCheck())
        ->each(FromCommandLine(Options.ModeFrom));
    AddOption(App, "--rotation", Options.Rotation, "DEG", kRotationHelp)
        ->transform(RotationCheck("--rotation"))
        ->each(FromCommandLine(Options.RotationFrom));
    AddOption(App,
              "--wait",
              Options.WaitSeconds,
              "SECONDS",
              "keep trying to reach the library and the display for SECONDS" + AtMost(kMaxWaitSeconds))
        ->transform(SecondsCheck("--wait", kMaxWaitSeconds))
        ->each(FromCommandLine(Options.WaitFrom));
    DeclareWayOption(App, Options.Via);
}

void DeclareLogOption(CLI::App &App, std::string &LogFile)
{
    AddOption(App, "--log", LogFile, "FILE", "append what was done to FILE")
        ->check(NotEmptyCheck("--log FILE is empty"));
}

// The option that CLI11's error is about: it names it first.
const CLI::Option *NamedIn(const CLI::App &App, const std::string &Text)
{
    for (const CLI::Option *Option : App.get_options()) {
        const std::string Name = Option->get_name();
        if (Text.compare(0, Name.size(), Name) == 0 && Text.size() > Name.size() &&
            (Text[Name.size()] == ':' || Text[Name.size()] == ' ')) {
            return Option;
        }
    }
    return nullptr;
}

// An option given too often, or its value missing at the end.
std::string CountProblem(const CLI::App &App, const CLI::ArgumentMismatch &Error)
{
    const CLI::Option *const Option = NamedIn(App, Error.what());
    if (Option == nullptr) {
        return Error.what();
    }
    const std::string Given = std::to_string(Option->count());
    if (Option->count() > static_cast<std::size_t>(std::max(1, Option->get_expected_max()))) {
        return Option->get_expected_max() == 0 ? Option->get_name() + " may be given once, got " + Given
                                               : Option->get_name() + " takes one value, got " + Given;
    }
    return Option->get_name() + " needs a value (" + Option->get_type_name() + ")";
}

// A word the verb does not take: an option it does not have (and its
// nearest when one is close), a Windows-style one, or a stray word.
std::string ExtrasProblem(const CLI::App &App, const ModesForm &Verb)
{
    const std::vector<std::string> Extras = App.remaining();
    const std::string First = Extras.empty() ? std::string() : Extras.front();
    if (First.size() > 1 && First[0] == '-') {
        std::vector<std::string> Names;
        for (const CLI::Option *Option : App.get_options()) {
            if (!Option->get_positional()) {
                Names.push_back(Option->get_name());
            }
        }
        const std::string Name = First.substr(0, First.find('='));
        return "unknown option " + Name + " for " + Verb.Name + NearestOf(Name, Names);
    }
    if (First.size() > 1 && First[0] == '/') {
        return "unexpected " + First + " for " + Verb.Name + ": options are written --name";
    }
    return "unexpected argument '" + First + "' for " + Verb.Name;
}

// A word the verb must have: "task needs ACTION (install|remove|show)".
std::string RequiredProblem(const CLI::App &App, const ModesForm &Verb, const CLI::RequiredError &Error)
{
    const CLI::Option *const Option = NamedIn(App, Error.what());
    if (Option == nullptr) {
        return Error.what();
    }
    return std::string(Verb.Name) + " needs " + Option->get_name() + " (" + Option->get_type_name() + ")";
}

// Two options given that exclude each other.
std::string ExcludesProblem(const CLI::App &App, const CLI::ExcludesError &Error)
{
    for (const CLI::Option *Option : App.get_options()) {
        const std::set<CLI::Option *> &Excluded = Option->get_excludes();
        const auto Given =
            std::find_if(Excluded.begin(), Excluded.end(), [](const CLI::Option *Other) { return Other->count() > 0; });
        if (Option->count() > 0 && Given != Excluded.end()) {
            return Option->get_name() + " cannot be given with " + (*Given)->get_name();
        }
    }
    return Error.what();
}

// An option given without the one it needs.
std::string RequiresProblem(const CLI::App &App)
{
    for (const CLI::Option *Option : App.get_options()) {
        const std::set<CLI::Option *> &Needed = Option->get_needs();
        const auto Missing =
            std::find_if(Needed.begin(), Needed.end(), [](const CLI::Option *Other) { return Other->count() == 0; });
        if (Option->count() > 0 && Missing != Needed.end()) {
            return Option->get_name() + " needs " + (*Missing)->get_name();
        }
    }
    return "an option is given without the one it needs";
}

// A check's own words, without the option's name that CLI11 puts in front.
std::string OwnWords(const CLI::ValidationError &Error)
{
    const std::string Text = Error.what();
    const std::size_t Colon = Text.find(": ");
    return Colon == std::string::npos ? Text : Text.substr(Colon + 2);
}

// CLI11 reads "--force=0" as "no --force"; a flag here takes no value.
std::string FlagGivenValue(const CLI::App &App, const std::vector<std::string> &Arguments)
{
    for (const CLI::Option *Option : App.get_options()) {
        if (Option->get_expected_max() != 0) {
            continue;
        }
        for (const std::string &Name : Option->get_lnames()) {
            const std::string Given = "--" + Name + "=";
            const auto Found = std::find_if(Arguments.begin(), Arguments.end(), [&Given](const std::string &Argument) {
                return Argument.compare(0, Given.size(), Given) == 0;
            });
            if (Found != Arguments.end()) {
                return "--" + Name + " takes no value, got '" + *Found + "'";
            }
        }
    }
    return std::string();
}

// Parses Words (CLI11 takes them last first) into Form's options: the
// problem in this program's words, or empty; a call for help goes on up.
// AllValues: every word is a value, none an option. CLI11's conversions
// raise nothing here: each check has made its value a text its type reads.
std::string ParseWith(CLI::App &App, const ModesForm &Form, std::vector<std::string> Words, bool AllValues = false)
{
    if (AllValues) {
        Words.insert(Words.begin(), "--");
    }
    std::vector<std::string> Reversed(Words.rbegin(), Words.rend());
    try {
        App.parse(Reversed);
    } catch (const CLI::Success &) {
        throw;
    } catch (const CLI::ValidationError &Error) {
        return OwnWords(Error);
    } catch (const CLI::ArgumentMismatch &Error) {
        return CountProblem(App, Error);
    } catch (const CLI::ExtrasError &) {
        return ExtrasProblem(App, Form);
    } catch (const CLI::RequiredError &Error) {
        return RequiredProblem(App, Form, Error);
    } catch (const CLI::ExcludesError &Error) {
        return ExcludesProblem(App, Error);
    } catch (const CLI::RequiresError &) {
        return RequiresProblem(App);
    } catch (const CLI::ParseError &Error) {
        return Error.what();  // one this parser does not meet yet: never past here
    }
    return std::string();
}

// DISPLAY MODE ROTATION: three words, each of them taken as a value.
ModesRequest ParseIndexForm(const std::vector<std::string> &Arguments)
{
    if (Arguments.size() != 3) {
        return Invalid("DISPLAY MODE ROTATION takes three numbers, got " + std::to_string(Arguments.size()));
    }
    ModesRequest Request{&IndexForm(), SetOptions{}};
    CLI::App App("kx7modes");
    App.set_help_flag();
    Request.Form->Declare(App, Request.Options);
    const std::string Problem = ParseWith(App, *Request.Form, Arguments, true);
    return Problem.empty() ? Request : Invalid(Problem);
}

ModesRequest HelpRequest(const ModesForm *Verb)
{
    return ModesRequest{FindModesForm("--help"), HelpOptions{Verb}};
}

ModesRequest ParseVerb(const ModesForm &Form, const std::vector<std::string> &Arguments)
{
    CLI::App App(Form.Name, std::string("kx7modes ") + Form.Name);
    App.set_help_flag("-h,--help");
    // Only --name: CLI11 on Windows would also take /dry-run:0 as --dry-run
    // with a value, past the rule that a flag takes none, and change the panel.
    App.allow_windows_style_options(false);
    ModesRequest Request{&Form, NoOptions{}};
    Form.Declare(App, Request.Options);
    const std::vector<std::string> Words(Arguments.begin() + 1, Arguments.end());
    std::string Problem = FlagGivenValue(App, Words);
    try {
        if (Problem.empty()) {
            Problem = ParseWith(App, Form, Words);
        }
    } catch (const CLI::CallForHelp &) {
        return HelpRequest(&Form);
    }
    return Problem.empty() ? Request : InvalidFor(Form, Problem);
}

// --help alone, or with the command whose help it asks for.
ModesRequest ParseHelp(const std::vector<std::string> &Arguments)
{
    if (Arguments.size() > 2) {
        return InvalidAlone(Arguments[0] + " takes one command at most, got " + std::to_string(Arguments.size() - 1));
    }
    if (Arguments.size() == 1) {
        return HelpRequest(nullptr);
    }
    const ModesForm *const Form = FindModesForm(Arguments[1]);
    if (Form == nullptr) {
        return UnknownCommand(Arguments[1]);
    }
    return HelpRequest(Form->IsVerb() ? Form : nullptr);
}

// "[--match TEXT]", "[--force]", or a required word's kinds.
std::string OptionUsage(const CLI::Option &Option)
{
    std::string Kind = Option.get_type_name();
    if (Option.get_positional() && Option.get_required()) {
        return Kind;
    }
    return "[" + Option.get_name() + (Option.get_expected_max() == 0 ? "" : " " + Kind) + "]";
}

// "       kx7modes apply [--match TEXT] ...", wrapped under its first option.
std::string VerbUsage(const ModesForm &Form)
{
    CLI::App App(Form.Name);
    ModesOptions Options;
    Form.Declare(App, Options);
    const std::string Head = std::string("       kx7modes ") + Form.Name;
    std::string Usage = Head;
    std::size_t LineStart = 0;
    for (const CLI::Option *Option : App.get_options()) {
        if (Option == App.get_help_ptr()) {
            continue;
        }
        const std::string Item = OptionUsage(*Option);
        if (Usage.size() - LineStart + 1 + Item.size() > kHelpWidth) {
            LineStart = Usage.size() + 1;
            Usage += "\n" + std::string(Head.size(), ' ');
        }
        Usage += " " + Item;
    }
    return Usage + "\n";
}

// Text as lines of at most kHelpWidth, at spaces; a line that is too long
// goes on under its text: past its indent, and past a leading status
// number ("  7  the display library ...").
std::string Wrapped(const std::string &Line)
{
    std::size_t Hang = Line.find_first_not_of(' ');
    const std::size_t Digits = Line.find_first_not_of("-0123456789", Hang);
    if (Digits != Hang && Digits != std::string::npos && Line[Digits] == ' ') {
        Hang = Line.find_first_not_of(' ', Digits);
    }
    std::string Text;
    std::string Rest = Line;
    while (Rest.size() > kHelpWidth) {
        const std::size_t Space = Rest.rfind(' ', kHelpWidth);
        if (Space == std::string::npos || Space <= Hang) {
            break;
        }
        Text += Rest.substr(0, Space) + "\n";
        Rest = std::string(Hang, ' ') + Rest.substr(Space + 1);
    }
    return Text + Rest + "\n";
}

// Each line of Text, wrapped.
std::string WrappedLines(const std::string &Text)
{
    std::string Lines;
    for (std::size_t Start = 0; Start < Text.size();) {
        const std::size_t End = std::min(Text.find('\n', Start), Text.size());
        Lines += Wrapped(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Lines;
}

constexpr std::size_t kHelpLabelWidth = 24;

// "  --wait SECONDS        keep trying ... (default 0)", from its declaration.
std::string OptionHelp(const CLI::Option &Option)
{
    std::string Label = "  " + (Option.get_positional() ? Option.get_type_name() : Option.get_name());
    if (!Option.get_positional() && Option.get_expected_max() != 0) {
        Label += " " + Option.get_type_name();
    }
    std::string Help = Option.get_description();
    if (!Option.get_required() && Option.get_expected_max() != 0 && !Option.get_default_str().empty()) {
        Help += " (default " + Option.get_default_str() + ")";
    }
    // The help line in its column, under the label when that is too long.
    const std::string Text = Wrapped(std::string(kHelpLabelWidth, ' ') + Help);
    return Label.size() + 2 <= kHelpLabelWidth ? Label + Text.substr(Label.size()) : Label + "\n" + Text;
}

// A form's part of --help: what it does, its options from their
// declarations, and its exit statuses.
std::string FormHelp(const ModesForm &Form)
{
    if (Form.Summary == nullptr) {
        return std::string();
    }
    std::string Text = "\n" + WrappedLines(Form.Summary);
    if (Form.Declare != nullptr) {
        CLI::App App(Form.Name);
        ModesOptions Options;
        Form.Declare(App, Options);
        for (const CLI::Option *Option : App.get_options()) {
            if (Option != App.get_help_ptr()) {
                Text += OptionHelp(*Option);
            }
        }
    }
    return Form.Statuses == nullptr ? Text : Text + WrappedLines(Form.Statuses);
}

}  // namespace

const char *TaskActionName(TaskAction Action)
{
    return std::find_if(std::begin(kTaskActions),
                        std::end(kTaskActions),
                        [Action](const auto &Each) { return Each.second == Action; })
        ->first;
}

std::string RefreshRateText(float Rate)
{
    char Text[32];
    const std::to_chars_result Written = std::to_chars(Text, Text + sizeof Text, Rate);
    return std::string(Text, Written.ptr);
}

std::ostream &operator<<(std::ostream &Out, const WantedMode &Mode)
{
    return Out << Mode.iXRes << "x" << Mode.iYRes << "x" << Mode.iColourDepth << "@"
               << RefreshRateText(Mode.fRefreshRate);
}

std::istream &operator>>(std::istream &In, WantedMode &Mode)
{
    const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    std::string Problem;
    if (!ParseMode(Text, Mode, Problem)) {
        In.setstate(std::ios::failbit);
    }
    return In;
}

void DeclareListOptions(CLI::App &App, ListOptions &Options)
{
    AddFlag(App,
            "--json",
            Options.Json,
            "the list as one JSON document, with the program, Windows, the session and the library");
    DeclareWayOption(App, Options.Via);
}

void DeclareSetOptions(CLI::App &App, SetOptions &Options)
{
    AddWord(App, "DISPLAY", Options.DisplayIndex, "a display's index, as the list shows it")
        ->transform(DecimalCheck("DISPLAY"));
    AddWord(App, "MODE", Options.ModeIndex, "the number of one of its modes, as the list shows it")
        ->transform(DecimalCheck("MODE"));
    AddWord(App, "ROTATION", Options.Rotation, "0, 90, 180 or 270 degrees")->transform(RotationCheck("ROTATION"));
}

void DeclareApplyOptions(CLI::App &App, ApplyOptions &Options)
{
    DeclareTargetOptions(App, Options);
    AddFlag(App, "--force", Options.Force, "set the mode even when the display is in it");
    AddFlag(App, "--dry-run", Options.DryRun, "find the mode and change nothing");
    DeclareLogOption(App, Options.LogFile);
}

void DeclareCheckOptions(CLI::App &App, CheckOptions &Options)
{
    DeclareTargetOptions(App, Options);
    DeclareLogOption(App, Options.LogFile);
}

void DeclareWatchOptions(CLI::App &App, WatchOptions &Options)
{
    DeclareTargetOptions(App, Options);
    App.get_option("--wait")->description("for the first pass alone: keep trying to reach the library and the "
                                          "display for SECONDS" +
                                          AtMost(kMaxWaitSeconds));
    AddOption(App,
              "--settle",
              Options.SettleSeconds,
              "SECONDS",
              "make a pass only once SECONDS have passed since the last event" + AtMost(kMaxSettleSeconds))
        ->transform(SecondsCheck("--settle", kMaxSettleSeconds))
        ->each(FromCommandLine(Options.SettleFrom));
    AddOption(App,
              "--every",
              Options.EverySeconds,
              "SECONDS",
              "make a pass too after SECONDS without an event, 0 never" + AtMost(kMaxWaitSeconds))
        ->transform(SecondsCheck("--every", kMaxWaitSeconds))
        ->each(FromCommandLine(Options.EveryFrom));
    DeclareLogOption(App, Options.LogFile);
    const std::vector<CLI::Option *> Watching = App.get_options();
    CLI::Option *const Stop = AddFlag(
        App, "--stop", Options.Stop, "ask this session's watcher to end, and wait for it; no other option but --all");
    CLI::Option *const Status =
        AddFlag(App,
                "--status",
                Options.Status,
                "show this session's watcher, exit status 1 when a session with a user has none; no other option "
                "but --all and --json");
    AddFlag(App, "--all", Options.All, "with --stop or --status, run as SYSTEM or an administrator: every session's");
    CLI::Option *const Json = AddFlag(App, "--json", Options.Json, "with --status: as JSON");
    // --stop and --status are about the running watchers: nothing of a
    // watcher's own applies to them.
    for (CLI::Option *Other : Watching) {
        if (Other != App.get_help_ptr()) {
            Stop->excludes(Other);
            Status->excludes(Other);
        }
    }
    Stop->excludes(Status);
    Json->excludes(Stop);
    Json->needs(Status);
    App.callback([&Options] {
        if (Options.All && !Options.Stop && !Options.Status) {
            throw CLI::ValidationError("--all is for --stop and --status alone");
        }
    });
}

void DeclareTaskOptions(CLI::App &App, TaskOptions &Options)
{
    AddWord(App, "ACTION", Options.Action, "what to do with the task")
        ->type_name("install|remove|show")
        ->transform(TaskActionCheck());
    AddOption(App,
              "--folder",
              Options.Folder,
              "FOLDER",
              "the task runs the programs of FOLDER, not of this program's own folder")
        ->transform(FolderCheck());
    AddOption(App,
              "--sha256",
              Options.Digests,
              "DIGESTS",
              "install: only when kx7mode.exe, kx7modes.exe and kx7modesw.exe there have these SHA-256 digests, "
              "in that order, separated by commas")
        ->transform(DigestsCheck());
    DeclareLogOption(App, Options.LogFile);
    // For install and show: the watcher's own, for a machine without policy.
    AddOption(App, "--match", Options.Match, "TEXT", kMatchHelp)->check(NotEmptyCheck("--match TEXT is empty"));
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ", kModeHelp)->check(ModeCheck());
    AddOption(App, "--rotation", Options.Rotation, "DEG", kRotationHelp)->transform(RotationCheck("--rotation"));
    // The digests vouch for what the task is made to run: remove and show run nothing.
    App.callback([&Options] {
        if (Options.Action != TaskAction::Install && !Options.Digests.empty()) {
            throw CLI::ValidationError("--sha256 is for task install alone");
        }
    });
}

ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments)
{
    if (Arguments.empty()) {
        return ModesRequest{FindModesForm("list"), ListOptions{}};
    }
    const ModesForm *const Form = FindModesForm(Arguments[0]);
    if (Form == nullptr) {
        return IsCommandWord(Arguments[0]) ? UnknownCommand(Arguments[0]) : ParseIndexForm(Arguments);
    }
    if (Form->IsVerb()) {
        return ParseVerb(*Form, Arguments);
    }
    if (Form == FindModesForm("--help")) {
        return ParseHelp(Arguments);
    }
    // Any other lone option stands alone.
    return Arguments.size() == 1 ? ModesRequest{Form, NoOptions{}}
                                 : InvalidAlone(Arguments[0] + " takes no argument, got '" + Arguments[1] + "'");
}

std::string ModesHelpText()
{
    std::string Text = "usage: kx7modes                          list every connected display's modes\n"
                       "       kx7modes DISPLAY MODE ROTATION    set a display to one of its modes\n";
    std::string LoneOptions;
    std::string Forms;
    for (const ModesForm &Form : ModesForms()) {
        if (Form.IsVerb()) {
            Text += VerbUsage(Form);
            Forms += "\n" + WrappedLines(Form.Summary);
        } else {
            if (Form.Name[0] == '-') {
                LoneOptions += (LoneOptions.empty() ? "" : " | ") + std::string(Form.Name);
            }
            Forms += FormHelp(Form);
        }
    }
    return Text + "       kx7modes " + LoneOptions + "\n" + Forms;
}

std::string VerbHelpText(const ModesForm &Verb)
{
    const std::string Usage = VerbUsage(Verb);
    return "usage: " + Usage.substr(Usage.find_first_not_of(' ')) + FormHelp(Verb);
}
