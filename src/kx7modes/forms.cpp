/*
 * Turns a command line into a request: a row of one constant table, and a variant holding the
 * options that row's functions expect. Templates wrap the typed functions of each form so that
 * rows of different option types share one set of function pointers, and detect at compile time
 * which types take a log, a placement or policy. The first argument picks the row; the words of a
 * verb or of the index form are then read into the variant, while lone options are settled here. A
 * refusal travels in the same request, with a null row.
 */
#include "kx7modes/forms.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

#include "kx7modes/policy.h"

namespace {

// A form's functions over its own options type, from those of the form.
template <typename Options, void (*DeclareOptions)(CLI::App &, Options &)>
void DeclareAs(CLI::App &App, ModesOptions &Into)
{
    // Replaces whatever Into held with default options. App is bound to the new value, so a second
    // emplace while App is in use would leave it dangling.
    DeclareOptions(App, Into.template emplace<Options>());
}

template <typename Options, void (*DeclareOptions)(CLI::App &, Options &)>
void DescribeAs(const std::function<void(const CLI::App &)> &Read)
{
    // App is bound to Values, and both die on return: Read must keep no pointer into App.
    CLI::App App;
    Options Values;
    DeclareOptions(App, Values);
    Read(App);
}

template <typename Options, int (*RunOptions)(const Options &, const ModesRun &)>
int RunAs(const ModesOptions &Given, const ModesRun &Io)
{
    // Throws std::bad_variant_access when Given holds another type, so a request's row and options
    // must be chosen together.
    return RunOptions(std::get<Options>(Given), Io);
}

// Whether an options type takes --log.
template <typename Options, typename = void>
struct TakesLog : std::false_type {
};
template <typename Options>
struct TakesLog<Options, std::void_t<decltype(std::declval<Options &>().LogFile)>> : std::true_type {
};

// Whether a form's header says how its runs are placed: PlacementOf(its
// options, its name in the log).
template <typename Options, typename = void>
struct HasPlacement : std::false_type {
};
// A PlacementOf whose parameters do not fit raises no error here: the type just counts as having
// none, and its runs get default PlacementTerms.
template <typename Options>
struct HasPlacement<Options, std::void_t<decltype(PlacementOf(std::declval<const Options &>(), ""))>> : std::true_type {
};

template <typename Options>
PlacementTerms PlacingAs(const ModesOptions &Given, const char *LogName)
{
    if constexpr (HasPlacement<Options>::value) {
        return PlacementOf(std::get<Options>(Given), LogName);
    } else {
        return PlacementTerms();
    }
}

// Whether a form's header takes the machine's policy into its options:
// TakePolicy(its options).
template <typename Options, typename = void>
struct HasPolicy : std::false_type {
};
template <typename Options>
struct HasPolicy<Options, std::void_t<decltype(TakePolicy(std::declval<Options &>()))>> : std::true_type {
};

template <typename Options>
PolicyVerdict TakePolicyAs(ModesOptions &Given)
{
    return TakePolicy(std::get<Options>(Given));
}

using PolicyTaker = PolicyVerdict (*)(ModesOptions &);

// Null makes the dispatcher skip policy for the form. The branch must be if constexpr, as
// TakePolicyAs does not compile for a type without TakePolicy.
template <typename Options>
constexpr PolicyTaker PolicyTakerOf()
{
    if constexpr (HasPolicy<Options>::value) {
        return TakePolicyAs<Options>;
    } else {
        return nullptr;
    }
}

// A verb's row, or the index form's.
template <typename Options, void (*DeclareOptions)(CLI::App &, Options &),
          int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm FormRow(const FormTerms &Terms)
{
    // The values are positional, so their order must follow that of ModesForm's members.
    return {Terms,
            DeclareAs<Options, DeclareOptions>,
            DescribeAs<Options, DeclareOptions>,
            RunAs<Options, RunOptions>,
            PlacingAs<Options>,
            PolicyTakerOf<Options>(),
            TakesLog<Options>::value};
}

// A lone option's row: it declares no options.
template <typename Options, int (*RunOptions)(const Options &, const ModesRun &)>
constexpr ModesForm LoneOptionRow(const FormTerms &Terms)
{
    // With no functions to declare options, such a row must not reach ParseFormWords;
    // ParseModesArguments sees to that.
    return {Terms, nullptr, nullptr, RunAs<Options, RunOptions>, PlacingAs<Options>, nullptr, false};
}

// The first matching row wins, so a spelling given to two rows reaches only the earlier. "list",
// "--help" and a row of kind IndexForm must stay: they are looked up below without a check.
constexpr ModesForm kForms[] = {
    FormRow<ListOptions, DeclareListOptions, RunList>(kListTerms),
    FormRow<SetOptions, DeclareSetOptions, RunSetByIndex>(kSetTerms),
    FormRow<ApplyOptions, DeclareApplyOptions, RunApply>(kApplyTerms),
    FormRow<CheckOptions, DeclareCheckOptions, RunCheck>(kCheckTerms),
    FormRow<WatchOptions, DeclareWatchOptions, RunWatch>(kWatchTerms),
    FormRow<TaskOptions, DeclareTaskOptions, RunTask>(kTaskTerms),
    LoneOptionRow<NoOptions, RunVersion>(kVersionTerms),
    LoneOptionRow<HelpOptions, RunHelp>(kHelpTerms),
};

constexpr bool LogsAreNamed()
{
    for (const ModesForm &Row : kForms) {
        // cppcheck-suppress useStlAlgorithm ; std::any_of is not constexpr before C++20
        if (Row.KeepsLog != (Row.LogName != nullptr)) {
            return false;
        }
    }
    return true;
}
static_assert(LogsAreNamed(), "a form that takes --log has a name in the log, and no other form has one");

// The dispatcher takes a null Form as the sign that Options holds a BadCommandLine.
ModesRequest Refused(BadCommandLine Bad)
{
    return ModesRequest{nullptr, std::move(Bad)};
}

// The request runs the --help row, not Verb's, so Verb's policy and run are not touched. A null
// Verb means no single verb was asked for.
ModesRequest HelpRequest(const ModesForm *Verb)
{
    return ModesRequest{FindModesForm("--help"), HelpOptions{Verb, ModesForms()}};
}

// A verb's words after its name, or the index form's words.
ModesRequest ParseFormWords(const ModesForm &Form, const std::vector<std::string> &Words)
{
    // NoOptions only fills the place until the form's own type is emplaced by its declaration.
    ModesRequest Request{&Form, NoOptions{}};
    const WordsRead Read = ReadFormWords(Form, Words, Request.Options);
    // Help is looked at before Problem, so a request for help wins over a wrong word beside it.
    if (Read.Help) {
        return HelpRequest(&Form);
    }
    if (Read.Problem.empty()) {
        return Request;
    }
    // Only the problem is given, so the hint stays BadCommandLine's default usage text; no verb's
    // help covers this form.
    if (Form.Kind == FormKind::IndexForm) {
        return Refused({Read.Problem});
    }
    return Refused({Read.Problem, std::string("; see kx7modes ") + Form.Name + " --help"});
}

// A refusal of a lone option's arguments.
ModesRequest RefusedAlone(const std::string &Problem)
{
    return Refused({Problem, "; see kx7modes --help"});
}

// --help alone, or with the command whose help it asks for.
ModesRequest ParseHelp(const std::vector<std::string> &Arguments)
{
    if (Arguments.size() > 2) {
        return RefusedAlone(Arguments[0] + " takes one command at most, got " + std::to_string(Arguments.size() - 1));
    }
    if (Arguments.size() == 1) {
        return HelpRequest(nullptr);
    }
    const ModesForm *const Form = FindModesForm(Arguments[1]);
    if (Form == nullptr) {
        return Refused({UnknownCommandProblem(Arguments[1], ModesForms()), ""});
    }
    // A lone option has no help of its own: "--help --help" gives the same as "--help".
    return HelpRequest(Form->IsVerb() ? Form : nullptr);
}

}  // namespace

ModesFormTable ModesForms()
{
    return {kForms, sizeof kForms / sizeof kForms[0]};
}

bool NamesForm(const ModesForm &Form, const std::string &Word)
{
    // An empty word would otherwise match a row without aliases: its spellings end in two spaces,
    // which is just what an empty word between spaces looks for. A word with a space could match
    // across two neighbouring spellings.
    if (Form.Kind == FormKind::IndexForm || Word.empty() || Word.find(' ') != std::string::npos) {
        return false;
    }
    // The spaces around make only whole spellings match: in " list  ", " lis " is not found.
    // Aliases must therefore be separated by spaces.
    const std::string Spellings =
        std::string(" ") + Form.Name + " " + (Form.Aliases != nullptr ? Form.Aliases : "") + " ";
    return Spellings.find(" " + Word + " ") != std::string::npos;
}

const ModesForm *FindModesForm(const std::string &Word)
{
    const ModesFormTable Forms = ModesForms();
    // The iterators are pointers into the constant table, so the result stays valid for the whole
    // run.
    const auto *const Found =
        std::find_if(Forms.begin(), Forms.end(), [&Word](const ModesForm &Row) { return NamesForm(Row, Word); });
    return Found == Forms.end() ? nullptr : Found;
}

const ModesForm &IndexForm()
{
    const ModesFormTable Forms = ModesForms();
    return *std::find_if(
        Forms.begin(), Forms.end(), [](const ModesForm &Row) { return Row.Kind == FormKind::IndexForm; });
}

ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments)
{
    if (Arguments.empty()) {
        return ModesRequest{FindModesForm("list"), ListOptions{}};
    }
    const ModesForm *const Form = FindModesForm(Arguments[0]);
    if (Form == nullptr) {
        // Asked before the count, so that a mistyped command is called unknown instead of being
        // told to give three numbers.
        if (IsCommandWord(Arguments[0])) {
            return Refused({UnknownCommandProblem(Arguments[0], ModesForms()), ""});
        }
        if (Arguments.size() != 3) {
            return Refused({"DISPLAY MODE ROTATION takes three numbers, got " + std::to_string(Arguments.size())});
        }
        return ParseFormWords(IndexForm(), Arguments);
    }
    if (Form->IsVerb()) {
        return ParseFormWords(*Form, std::vector<std::string>(Arguments.begin() + 1, Arguments.end()));
    }
    // Compares rows, not text, so each spelling of the help option gets here.
    if (Form == FindModesForm("--help")) {
        return ParseHelp(Arguments);
    }
    // Any other lone option stands alone.
    return Arguments.size() == 1 ? ModesRequest{Form, NoOptions{}}
                                 : RefusedAlone(Arguments[0] + " takes no argument, got '" + Arguments[1] + "'");
}
