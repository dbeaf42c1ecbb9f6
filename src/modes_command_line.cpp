/*
 * Turns the program's arguments into a ModesRequest that names a form and carries its filled
 * options, or carries a BadCommandLine with the problem in words. ParseModesArguments picks the
 * form from the first word, and ParseVerb or ParseIndexForm then declares that form's options on a
 * fresh CLI::App and hands the words to ParseWith. The checks attached to the options read each
 * text strictly before CLI11 converts it, so their wording is what the user sees. The help text
 * draws its usage lines from the same declarations, so a new option shows up there without further
 * work.
 */
#include "modes_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <istream>
#include <iterator>
#include <utility>

#include "modes_forms.h"

namespace {

// A day in seconds, the upper limit for both --wait and --every. The limits are inclusive: 86400
// is taken and 86401 is refused.
constexpr int kMaxWaitSeconds = 86400;
constexpr int kMaxSettleSeconds = 600;
constexpr std::size_t kHelpWidth = 79;

// A request with a null form is the mark of a failed parse, so a caller has to look at that before
// using the form. VerbForm records that the mistake was in a verb's own arguments.
ModesRequest Invalid(const std::string &Problem, bool VerbForm = false)
{
    return ModesRequest{nullptr, BadCommandLine{Problem, VerbForm}};
}

// A whole argument as a decimal int: no blanks, no sign but '-', no overflow.
bool ParseDecimal(const std::string &Name, const std::string &Text, int &Value, std::string &Problem)
{
    const char *const End = Text.data() + Text.size();
    // from_chars stops at the first character it can't use and still reports success, so the check
    // of ptr against End is what refuses "12x". Value already holds 12 by then: it means something
    // only when this returns true.
    const std::from_chars_result Result = std::from_chars(Text.data(), End, Value);
    // Tested first so that a number too big for an int, such as 99999999999, is called out of
    // range and not malformed.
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

// Angles are not reduced to a full turn: 450 and -90 are refused, though they would amount to 90
// and 270.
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
    // The shape is checked before the conversion because from_chars would also take words such as
    // "inf" and "nan". A point needs a digit on both sides and may occur once: "60" and "59.94"
    // pass, while ".5", "60." and "1.2.3" fail.
    const bool Digits = !Text.empty() && Text.find_first_not_of("0123456789.") == std::string::npos &&
                         Point != 0 && (Point == std::string::npos ||
                                         (Point + 1 < Text.size() && Text.find('.', Point + 1) == std::string::npos));
    const char *const End = Text.data() + Text.size();
    const std::from_chars_result Result =
        Digits ? std::from_chars(Text.data(), End, Rate, std::chars_format::fixed) : std::from_chars_result{};
    // When the shape is wrong the result is a blank one whose error code reads as success, so
    // Digits has to be tested here as well. A number outside the range of a float ends here too.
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
    // Splits what stands before '@' at each 'x'. For "1920x1080x32@60", At is 12: the first two
    // turns push "1920" and "1080", and the third finds no further 'x', pushes "32" up to At and
    // stops. Without an '@' the loop doesn't run at all.
    for (std::size_t Start = 0; At != std::string::npos;) {
        const std::size_t X = Text.find('x', Start);
        // min(X, At) ends the last piece at '@' when the next 'x' is missing or lies behind it, so
        // nothing of the rate gets into a size.
        Sizes.push_back(Text.substr(Start, std::min(X, At) - Start));
        if (X == std::string::npos || X > At) {
            break;
        }
        Start = X + 1;
    }
    // Just the number of pieces is judged here. An empty piece, as in "1920x@60", gets through and
    // is refused by ParseDecimal as the height.
    if (At == std::string::npos || Sizes.size() < 2 || Sizes.size() > 3) {
        Problem = "--mode '" + Text + "' is not WxH[xBPP]@HZ";
        return false;
    }
    // Set on each parse, so a text without BPP gives 32 whatever Mode held before.
    Mode.iColourDepth = 32;
    // The chain stops at the first bad field, so Problem describes that one. Fields read before it
    // have already been written to Mode, which is why Mode is not to be used after a failure.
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
    // The lambda takes Text by reference because it rewrites it: "010" goes in and "10" comes out.
    // Such a validator has to be attached with transform(), since check() makes CLI11 drop the
    // change. An empty string returned means the text was accepted.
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

// Parses into a throwaway WantedMode just to get the exact words for a mistake. CLI11 later parses
// the same text again through operator>>, which can signal failure but can't say why.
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

// ACTION: one of the task's actions, by its name.
CLI::Validator TaskActionCheck()
{
    // The name must match exactly, in lower case. As it rewrites the text, this validator needs
    // transform() too.
    return CLI::Validator(
        [](std::string &Text) {
            const std::pair<const char *, TaskAction> Actions[] = {
                {"install", TaskAction::Install}, {"remove", TaskAction::Remove}, {"show", TaskAction::Show}};
            const auto *const Found = std::find_if(std::begin(Actions), std::end(Actions),
                                                   [&Text](const auto &Action) { return Text == Action.first; });
            if (Found == std::end(Actions)) {
                return "ACTION '" + Text + "' is not install, remove or show";
            }
            // CLI11 reads an enum from its underlying integer, so the name is replaced by the
            // enumerator's number before the conversion.
            Text = std::to_string(static_cast<int>(Found->second));
            return std::string();
        },
        "");
}

// Each at most once.
template <typename Field>
CLI::Option *AddOption(CLI::App &App, const char *Name, Field &Value, const char *Kind)
{
    // A repeated option raises an ArgumentMismatch, which is no ValidationError: it passes through
    // ParseWith and is turned into a problem by ParseVerb.
    return App.add_option(Name, Value)->type_name(Kind)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option *AddFlag(CLI::App &App, const char *Name, bool &Value)
{
    return App.add_flag(Name, Value)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// --match, --mode, --rotation and --wait, in the order of --help.
void DeclareTargetOptions(CLI::App &App, UnattendedOptions &Options)
{
    AddOption(App, "--match", Options.Match, "TEXT")->check(NotEmptyCheck("--match TEXT is empty"));
    AddOption(App, "--mode", Options.Mode, "WxH[xBPP]@HZ")->check(ModeCheck());
    AddOption(App, "--rotation", Options.Rotation, "DEG")->transform(RotationCheck("--rotation"));
    AddOption(App, "--wait", Options.WaitSeconds, "SECONDS")->transform(SecondsCheck("--wait", kMaxWaitSeconds));
}

void DeclareLogOption(CLI::App &App, std::string &LogFile)
{
    AddOption(App, "--log", LogFile, "FILE")->check(NotEmptyCheck("--log FILE is empty"));
}

// A check's own words, without the option's name that CLI11 puts in front.
std::string OwnWords(const CLI::ValidationError &Error)
{
    // CLI11 builds the text as name, ": " and message, so "--mode: --mode width 0 is not above 0"
    // loses its first "--mode: ". Only the first ": " is cut at, which leaves a colon in the
    // user's own text alone.
    const std::string Text = Error.what();
    const std::size_t Colon = Text.find(": ");
    return Colon == std::string::npos ? Text : Text.substr(Colon + 2);
}

// CLI11 reads "--force=0" as "no --force"; a flag here takes no value.
std::string FlagGivenValue(const CLI::App &App, const std::vector<std::string> &Arguments)
{
    for (const CLI::Option *Option : App.get_options()) {
        // An expected maximum of 0 marks a flag; options that take a value may be written with '='
        // and are skipped.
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

// Parses Words (CLI11 takes them last first) into the form's options; the
// problem, or empty. AllValues: every word is a value, none an option.
std::string ParseWith(CLI::App &App, std::vector<std::string> Words, bool AllValues = false)
{
    if (AllValues) {
        // After "--" CLI11 takes each word as a positional, so a negative number such as -1
        // reaches the decimal check and isn't mistaken for an option.
        Words.insert(Words.begin(), "--");
    }
    std::vector<std::string> Reversed(Words.rbegin(), Words.rend());
    try {
        // Only a failed check is caught here. The call for help and the other parse errors go on
        // to the caller, which has to handle them where they can arise.
        App.parse(Reversed);
    } catch (const CLI::ValidationError &Error) {
        return OwnWords(Error);
    }
    // Words that fitted no option are left over here when the App allows extras, and they become a
    // problem in this program's own wording.
    std::vector<std::string> Extras = App.remaining();
    if (AllValues && !Extras.empty() && Extras.front() == "--") {
        Extras.erase(Extras.begin());  // CLI11 passes the "--" on
    }
    return Extras.empty() ? std::string() : "unexpected " + CLI::detail::join(Extras, " ");
}


// DISPLAY MODE ROTATION: three words, each of them taken as a value.
ModesRequest ParseIndexForm(const std::vector<std::string> &Arguments)
{
    // Counted before parsing, because an unknown first word also lands here: "aply" alone is
    // answered with what was expected and "got 1 arguments".
    if (Arguments.size() != 3) {
        return Invalid("expected no arguments or DISPLAY MODE ROTATION, got " + std::to_string(Arguments.size()) +
                       " arguments");
    }
    // CLI11 writes the parsed values through references taken when the options are declared, so
    // Request has to stay in place until ParseWith is done.
    ModesRequest Request{&IndexForm(), SetOptions{}};
    CLI::App App("kx7modes");
    // Called without a name, this takes away the help flag that CLI11 adds by default.
    App.set_help_flag();
    Request.Form->Declare(App, Request.Options);
    const std::string Problem = ParseWith(App, Arguments, true);
    return Problem.empty() ? Request : Invalid(Problem);
}

ModesRequest ParseVerb(const ModesForm &Form, const std::vector<std::string> &Arguments)
{
    CLI::App App(Form.Name, std::string("kx7modes ") + Form.Name);
    App.set_help_flag("-h,--help");
    // Lets unknown words through the parse so that ParseWith can report them as unexpected.
    App.allow_extras();
    // Only --name: CLI11 on Windows would also take /dry-run:0 as --dry-run
    // with a value, past the rule that a flag takes none, and change the panel.
    App.allow_windows_style_options(false);
    ModesRequest Request{&Form, NoOptions{}};
    Form.Declare(App, Request.Options);
    const std::vector<std::string> Words(Arguments.begin() + 1, Arguments.end());
    // Has to come before the parse, which would accept "--force=0" without complaint. If it finds
    // something, the words are not parsed and a --help among them has no effect.
    std::string Problem = FlagGivenValue(App, Words);
    try {
        if (Problem.empty()) {
            Problem = ParseWith(App, Words);
        }
    } catch (const CLI::CallForHelp &) {
        // Help after a verb gives the same request as --help alone. This handler has to stand
        // before the one for ParseError, from which CallForHelp derives and which would otherwise
        // report it as a mistake.
        return ModesRequest{FindModesForm("--help"), NoOptions{}};
    } catch (const CLI::ParseError &Error) {
        Problem = Error.what();
    }
    // The verb goes in front, as in "apply: --wait 90000 is not from 0 to 86400 seconds".
    return Problem.empty() ? Request : Invalid(Form.Name + std::string(": ") + Problem, true);
}

// "[--match TEXT]", "[--force]", or a required word's kinds.
std::string OptionUsage(const CLI::Option &Option)
{
    std::string Kind = Option.get_type_name();
    // A required positional is shown bare, as in "install|remove|show"; what may be left out gets
    // brackets.
    if (Option.get_positional() && Option.get_required()) {
        return Kind;
    }
    return "[" + Option.get_name() + (Option.get_expected_max() == 0 ? "" : " " + Kind) + "]";
}

// "       kx7modes apply [--match TEXT] ...", wrapped under its first option.
std::string VerbUsage(const ModesForm &Form)
{
    // This App is never parsed. The form's options are declared on it just to be listed, in the
    // order of their declaration.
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
        // Usage.size() - LineStart is the width of the current line, and 1 is for the blank. For
        // apply, the head and the first three options take 75 columns; "[--wait SECONDS]" needs 17
        // more, which makes 92, over 79, so it opens a new line.
        if (Usage.size() - LineStart + 1 + Item.size() > kHelpWidth) {
            // One past the present end, to leave the newline about to be added out of the next
            // line's width.
            LineStart = Usage.size() + 1;
            Usage += "\n" + std::string(Head.size(), ' ');
        }
        Usage += " " + Item;
    }
    return Usage + "\n";
}

// Starts in mid-sentence because HelpBody puts it after a line that ends in "and". Lines are
// broken by hand, and figures such as 120 s, 3 and 300 are plain text, so they have to be changed
// along with the behaviour they describe.
const char *const kHelpForms =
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
    "     an entry point\n"
    "  8  not in the console session, and no run there can be started\n"
    "  9  apply: the change lock is held by another run, or cannot be opened\n"
    "watch applies the mode as apply does at its start (--wait, 120 s) and after\n"
    "each display, device, resume, unlock or console-connect event, once the\n"
    "events have settled for --settle SECONDS (3), and after --every SECONDS (300;\n"
    "0: never) of quiet; more than 5 changes within 10 minutes stop changes for\n"
    "10 minutes. watch --stop ends this session's watcher. Exit status: 0 ended\n"
    "as asked, or another watcher runs; 2 bad arguments; 8 run outside the\n"
    "console session as SYSTEM; -1 it cannot listen.\n"
    "task install registers the log-on task that applies the mode for the\n"
    "programs in this program's folder, with their log in its folder log; task\n"
    "remove removes it, unless it runs a program of another folder; task show\n"
    "writes its XML, as Task Scheduler exports a task; --log appends what was\n"
    "done to FILE. Exit status: 0 done, -1 Task Scheduler or the log folder\n"
    "failed, 2 bad arguments.";

// What no declaration says: the forms' meanings and statuses, with the
// working mode where it is the default.
std::string HelpBody()
{
    return std::string("\n"
                       "DISPLAY is a display's index and MODE the number of one of its modes, both\n"
                       "as the list shows them; ROTATION is 0, 90, 180 or 270 degrees.\n"
                       "apply sets the first connected display whose name holds TEXT (") +
           kPanelName + ") to\nthe mode (" + WorkingModeText() + ") and rotation (" + std::to_string(kWorkingRotation) +
           "), unless it is in it already, and\n" + kHelpForms;
}

}  // namespace

std::istream &operator>>(std::istream &In, WantedMode &Mode)
{
    // Takes the whole stream, blanks included, where a formatted read would stop at the first
    // blank. CLI11 converts a --mode value through this operator and refuses it when failbit is
    // set.
    const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    std::string Problem;
    if (!ParseMode(Text, Mode, Problem)) {
        In.setstate(std::ios::failbit);
    }
    return In;
}

void DeclareListOptions(CLI::App &App, ListOptions &Options)
{
    AddFlag(App, "--json", Options.Json);
}

void DeclareSetOptions(CLI::App &App, SetOptions &Options)
{
    // Positionals are filled in the order of their declaration, so these three lines fix the order
    // of the words. The decimal check sets no lower bound: a negative index passes here.
    App.add_option("DISPLAY", Options.DisplayIndex)->required()->transform(DecimalCheck("DISPLAY"));
    App.add_option("MODE", Options.ModeIndex)->required()->transform(DecimalCheck("MODE"));
    App.add_option("ROTATION", Options.Rotation)->required()->transform(RotationCheck("ROTATION"));
}

void DeclareApplyOptions(CLI::App &App, ApplyOptions &Options)
{
    DeclareTargetOptions(App, Options);
    AddFlag(App, "--force", Options.Force);
    AddFlag(App, "--dry-run", Options.DryRun);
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
    AddOption(App, "--settle", Options.SettleSeconds, "SECONDS")
        ->transform(SecondsCheck("--settle", kMaxSettleSeconds));
    AddOption(App, "--every", Options.EverySeconds, "SECONDS")->transform(SecondsCheck("--every", kMaxWaitSeconds));
    DeclareLogOption(App, Options.LogFile);
    // Declared last on purpose: the loop below sees only options that exist by then, and one added
    // after it could be combined with --stop.
    CLI::Option *const Stop = AddFlag(App, "--stop", Options.Stop);
    // --stop asks the running watcher to end: nothing else applies to it.
    for (CLI::Option *Other : App.get_options()) {
        // --stop can't exclude itself, and --help stays usable beside it.
        if (Other != Stop && Other != App.get_help_ptr()) {
            Stop->excludes(Other);
        }
    }
}

void DeclareTaskOptions(CLI::App &App, TaskOptions &Options)
{
    App.add_option("ACTION", Options.Action)->required()->type_name("install|remove|show")->transform(TaskActionCheck());
    DeclareLogOption(App, Options.LogFile);
}

ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments)
{
    if (Arguments.empty()) {
        // No arguments at all means the list with its default options, the same form that the word
        // "list" selects.
        return ModesRequest{FindModesForm("list"), ListOptions{}};
    }
    const ModesForm *const Form = FindModesForm(Arguments[0]);
    // A first word that names no form is taken as a display index, as in "0 3 90".
    if (Form == nullptr) {
        return ParseIndexForm(Arguments);
    }
    if (Form->IsVerb()) {
        return ParseVerb(*Form, Arguments);
    }
    // A lone option stands alone.
    return Arguments.size() == 1 ? ModesRequest{Form, NoOptions{}} : ParseIndexForm(Arguments);
}

std::string ModesHelpText()
{
    std::string Text = "usage: kx7modes                          list every connected display's modes\n"
                       "       kx7modes DISPLAY MODE ROTATION    set a display to one of its modes\n";
    std::string LoneOptions;
    // Verbs get their usage lines in the order of the form table, while the lone options are
    // gathered into one line, "--version | --help". The index form is neither, so its line is
    // written out above.
    for (const ModesForm &Form : ModesForms()) {
        if (Form.IsVerb()) {
            Text += VerbUsage(Form);
        } else if (Form.Name[0] == '-') {
            LoneOptions += (LoneOptions.empty() ? "" : " | ") + std::string(Form.Name);
        }
    }
    return Text + "       kx7modes " + LoneOptions + "\n" + HelpBody();
}
