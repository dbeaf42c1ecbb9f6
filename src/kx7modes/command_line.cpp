#include "kx7modes/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <utility>

namespace {

constexpr std::size_t kHelpWidth = 79;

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
std::vector<std::string> FormSpellings(ModesFormTable Forms)
{
    std::vector<std::string> Spellings;
    for (const ModesForm &Form : Forms) {
        if (Form.Kind == FormKind::IndexForm) {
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

bool IsRotation(int Degrees)
{
    return Degrees == 0 || Degrees == 90 || Degrees == 180 || Degrees == 270;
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
    const std::string Head = std::string("       kx7modes ") + Form.Name;
    std::string Usage = Head;
    Form.Describe([&Head, &Usage](const CLI::App &App) {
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
    });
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

// "Exit status:" and a line for each, its number first.
std::string StatusesHelp(ExitStatuses Statuses)
{
    std::string Lines = "Exit status:\n";
    for (const ExitStatus &Status : Statuses) {
        const std::string Code = std::to_string(Status.Code);
        Lines += Wrapped(std::string(3 - std::min<std::size_t>(3, Code.size()), ' ') + Code + "  " + Status.Text);
    }
    return Lines;
}

// A form's part of --help: what it does, its options from their
// declarations, and its exit statuses.
std::string FormHelp(const ModesForm &Form)
{
    if (Form.Summary == nullptr) {
        return std::string();
    }
    std::string Text = "\n" + WrappedLines(Form.Summary);
    if (Form.Describe != nullptr) {
        Form.Describe([&Text](const CLI::App &App) {
            for (const CLI::Option *Option : App.get_options()) {
                if (Option != App.get_help_ptr()) {
                    Text += OptionHelp(*Option);
                }
            }
        });
    }
    return Form.Statuses.Count == 0 ? Text : Text + StatusesHelp(Form.Statuses);
}

}  // namespace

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

std::string UnknownCommandProblem(const std::string &Word, ModesFormTable Forms)
{
    std::string Commands;
    for (const ModesForm &Form : Forms) {
        if (Form.Kind != FormKind::IndexForm) {
            Commands += (Commands.empty() ? "" : ", ") + std::string(Form.Name);
        }
    }
    return "unknown command \"" + Word + "\"" + NearestOf(Word, FormSpellings(Forms)) +
           "; the commands are: " + Commands;
}

WordsRead ReadFormWords(const ModesForm &Form, const std::vector<std::string> &Words, ModesOptions &Into)
{
    if (Form.Kind == FormKind::IndexForm) {
        // Three words, each of them taken as a value.
        CLI::App App("kx7modes");
        App.set_help_flag();
        Form.Declare(App, Into);
        return {ParseWith(App, Form, Words, true)};
    }
    CLI::App App(Form.Name, std::string("kx7modes ") + Form.Name);
    App.set_help_flag("-h,--help");
    // Only --name: CLI11 on Windows would also take /dry-run:0 as --dry-run
    // with a value, past the rule that a flag takes none, and change the panel.
    App.allow_windows_style_options(false);
    Form.Declare(App, Into);
    WordsRead Read{FlagGivenValue(App, Words)};
    try {
        if (Read.Problem.empty()) {
            Read.Problem = ParseWith(App, Form, Words);
        }
    } catch (const CLI::CallForHelp &) {
        Read.Help = true;
    }
    return Read;
}

std::string ModesHelpText(ModesFormTable Forms)
{
    std::string Text = "usage: kx7modes                          list every connected display's modes\n"
                       "       kx7modes DISPLAY MODE ROTATION    set a display to one of its modes\n";
    std::string LoneOptions;
    std::string Parts;
    for (const ModesForm &Form : Forms) {
        if (Form.IsVerb()) {
            Text += VerbUsage(Form);
            Parts += "\n" + WrappedLines(Form.Summary);
        } else {
            if (Form.Kind == FormKind::LoneOption) {
                LoneOptions += (LoneOptions.empty() ? "" : " | ") + std::string(Form.Name);
            }
            Parts += FormHelp(Form);
        }
    }
    return Text + "       kx7modes " + LoneOptions + "\n" + Parts;
}

std::string VerbHelpText(const ModesForm &Verb)
{
    const std::string Usage = VerbUsage(Verb);
    return "usage: " + Usage.substr(Usage.find_first_not_of(' ')) + FormHelp(Verb);
}

int RefuseCommandLine(std::ostream &Err, const BadCommandLine &Bad)
{
    Err << "kx7modes: " << Bad.Problem << Bad.Hint << std::endl;
    return kBadCommandLineStatus;
}
