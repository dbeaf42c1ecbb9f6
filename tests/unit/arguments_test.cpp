// kx7modes' command line: what each form asks for, and what is refused.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <sstream>

#include "kx7modes/command_line.h"
#include "kx7modes/forms.h"

namespace {

// The form a request is for, by its name; "bad" for a refused command line.
std::string FormOf(const ModesRequest &Request)
{
    // The null test comes first, because the name is read through Form. The form of three numbers
    // has an empty name, so it is given a readable one here.
    return Request.Form == nullptr         ? "bad"
           : Request.Form->Name[0] == '\0' ? "DISPLAY MODE ROTATION"
                                           : Request.Form->Name;
}

std::string ProblemOf(const ModesRequest &Request)
{
    // get_if gives null when Options holds another alternative, so an accepted command line yields
    // an empty problem.
    const BadCommandLine *const Bad = std::get_if<BadCommandLine>(&Request.Options);
    return Bad == nullptr ? "" : Bad->Problem;
}

struct ArgumentsCase {
    std::vector<std::string> Arguments;
    const char *Form;
    const char *Problem;  // for a refused one

    // GoogleTest finds this by argument-dependent lookup and uses it to show a failing case;
    // without it the struct would be printed as raw bytes. The brackets make empty and padded
    // words visible: {"1", " 2", "90"} is shown as [1][ 2][90].
    friend void PrintTo(const ArgumentsCase &Case, std::ostream *Out)
    {
        for (const std::string &Argument : Case.Arguments) {
            *Out << '[' << Argument << ']';
        }
    }
};

class ModesArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ModesArgumentsTest, Parses)
{
    // GetParam is the one case of this run. Both the form and the problem are compared, so an
    // accepted line must also have an empty problem.
    const ModesRequest Request = ParseModesArguments(GetParam().Arguments);
    EXPECT_EQ(FormOf(Request), GetParam().Form);
    EXPECT_EQ(ProblemOf(Request), GetParam().Problem);
}

// A first word of "-1" is a number and not an option, while "-h" asks for help even with two
// numbers after it, and is then refused for having too many words. 2147483648 and -2147483649 lie
// one beyond each end of a 32-bit int. A suggestion is made only for a near miss: "chekc" gets
// one, "frobnicate" does not. A help word in the place of a number is read as a bad number.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModesArgumentsTest,
    ::testing::Values(
        ArgumentsCase{{}, "list", ""}, ArgumentsCase{{"--help"}, "--help", ""}, ArgumentsCase{{"-h"}, "--help", ""},
        ArgumentsCase{{"-1", "0", "270"}, "DISPLAY MODE ROTATION", ""}, ArgumentsCase{{"help"}, "--help", ""},
        ArgumentsCase{{"/?"}, "--help", ""}, ArgumentsCase{{"help", "apply"}, "--help", ""},
        ArgumentsCase{{"--help", "list"}, "--help", ""},
        ArgumentsCase{{"--help", "1"},
                      "bad",
                      "unknown command \"1\"; the commands are: list, apply, check, watch, task, --version, --help"},
        ArgumentsCase{{"frobnicate"},
                      "bad",
                      "unknown command \"frobnicate\"; the commands are: list, apply, check, watch, task, --version, "
                      "--help"},
        ArgumentsCase{{"chekc", "--wait", "5"},
                      "bad",
                      "unknown command \"chekc\" (did you mean \"check\"?); the commands are: list, apply, check, "
                      "watch, task, --version, --help"},
        ArgumentsCase{{"--verison"},
                      "bad",
                      "unknown command \"--verison\" (did you mean \"--version\"?); the commands are: list, apply, "
                      "check, watch, task, --version, --help"},
        ArgumentsCase{{"--version", "apply"}, "bad", "--version takes no argument, got 'apply'"},
        ArgumentsCase{{"1", "2", "90", "4"}, "bad", "DISPLAY MODE ROTATION takes three numbers, got 4"},
        ArgumentsCase{{"1"}, "bad", "DISPLAY MODE ROTATION takes three numbers, got 1"},
        ArgumentsCase{{"1x", "2", "90"}, "bad", "DISPLAY '1x' is not a decimal integer"},
        ArgumentsCase{{"1", " 2", "90"}, "bad", "MODE ' 2' is not a decimal integer"},
        ArgumentsCase{{"1", "+2", "90"}, "bad", "MODE '+2' is not a decimal integer"},
        ArgumentsCase{{"1", "", "90"}, "bad", "MODE '' is not a decimal integer"},
        ArgumentsCase{{"1", "0x2", "90"}, "bad", "MODE '0x2' is not a decimal integer"},
        ArgumentsCase{{"2147483648", "2", "90"}, "bad", "DISPLAY '2147483648' is out of range"},
        ArgumentsCase{{"1", "2", "-2147483649"}, "bad", "ROTATION '-2147483649' is out of range"},
        ArgumentsCase{{"1", "2", "45"}, "bad", "ROTATION 45 is not 0, 90, 180 or 270"},
        ArgumentsCase{{"1", "2", "360"}, "bad", "ROTATION 360 is not 0, 90, 180 or 270"},
        ArgumentsCase{{"1", "2", "--help"}, "bad", "ROTATION '--help' is not a decimal integer"},
        ArgumentsCase{{"-h", "2", "90"}, "bad", "-h takes one command at most, got 2"},
        ArgumentsCase{{"-", "2", "90"}, "bad", "DISPLAY '-' is not a decimal integer"},
        ArgumentsCase{{"--version"}, "--version", ""}));

// The values that reach the set form are the ones typed, read as decimals.
TEST(ModesIndexFormTest, ReadsDecimals)
{
    // Read as octal, "-010" would be -8 and "0270" would be 184, which is no valid rotation.
    const ModesRequest Request = ParseModesArguments({"-010", "007", "0270"});
    // A reference into Request, which therefore has to be a named object. If the line had been
    // refused, std::get would throw and fail the test.
    const SetOptions &Options = std::get<SetOptions>(Request.Options);
    EXPECT_EQ(Options.DisplayIndex, -10);
    EXPECT_EQ(Options.ModeIndex, 7);
    EXPECT_EQ(Options.Rotation, 270);
}

}  // namespace

namespace {

// The verbs: what each good form asks for.
TEST(ModesVerbArgumentsTest, GoodFormsAsk)
{
    const ModesRequest DefaultRequest = ParseModesArguments({"apply"});
    // ASSERT_EQ stops the test here with the form's name, before std::get could throw on another
    // alternative.
    ASSERT_EQ(FormOf(DefaultRequest), "apply");
    const ApplyOptions &Defaults = std::get<ApplyOptions>(DefaultRequest.Options);
    // These are the values used for each option left out. They are written out as literals, so
    // changing a default means changing this test too.
    EXPECT_EQ(Defaults.Match, "KX7_DISP");
    EXPECT_EQ(Defaults.Mode.iXRes, 800);
    EXPECT_EQ(Defaults.Mode.iYRes, 600);
    EXPECT_EQ(Defaults.Mode.iColourDepth, 32);
    EXPECT_EQ(Defaults.Mode.fRefreshRate, 61.0f);
    EXPECT_EQ(Defaults.Rotation, 90);
    EXPECT_EQ(Defaults.WaitSeconds, 0);
    EXPECT_FALSE(Defaults.Force || Defaults.DryRun);
    // Empty can only mean that no log was asked for, since an empty --log is refused in
    // BadFormsSayWhy.
    EXPECT_EQ(Defaults.LogFile, "");

    // Every option is given a value other than its default, so one that is ignored shows up. Both
    // spellings are used, "--mode=VALUE" in one word and the others in two, and "Kiosk 2" has to
    // stay whole.
    const ModesRequest GivenRequest = ParseModesArguments({"apply",
                                                           "--match",
                                                           "Kiosk 2",
                                                           "--mode=1024x768x16@59.94",
                                                           "--rotation",
                                                           "270",
                                                           "--wait",
                                                           "120",
                                                           "--force",
                                                           "--dry-run",
                                                           "--log",
                                                           "C:\\ProgramData\\kx7mode\\x.log"});
    ASSERT_EQ(FormOf(GivenRequest), "apply") << ProblemOf(GivenRequest);
    const ApplyOptions &Given = std::get<ApplyOptions>(GivenRequest.Options);
    EXPECT_EQ(Given.Match, "Kiosk 2");
    EXPECT_EQ(Given.Mode.iXRes, 1024);
    EXPECT_EQ(Given.Mode.iColourDepth, 16);
    EXPECT_EQ(Given.Mode.fRefreshRate, 59.94f);  // the float nearest 59.94
    EXPECT_EQ(Given.Rotation, 270);
    EXPECT_EQ(Given.WaitSeconds, 120);
    EXPECT_TRUE(Given.Force && Given.DryRun);
    EXPECT_EQ(Given.LogFile, "C:\\ProgramData\\kx7mode\\x.log");

    // The depth may be left out and is then 32. Reading a field straight from the temporary
    // request is fine here, as it lives until the end of the full expression.
    EXPECT_EQ(std::get<CheckOptions>(ParseModesArguments({"check", "--mode", "640x480@75"}).Options).Mode.iColourDepth,
              32);
    EXPECT_EQ(FormOf(ParseModesArguments({"check"})), "check");
    EXPECT_TRUE(std::get<ListOptions>(ParseModesArguments({"list", "--json"}).Options).Json);
    // An empty command line is a list request too, without JSON.
    EXPECT_FALSE(std::get<ListOptions>(ParseModesArguments({}).Options).Json);
    // Help after a verb replaces the verb's own request, so the form is --help and not apply.
    EXPECT_EQ(FormOf(ParseModesArguments({"apply", "--help"})), "--help");
    EXPECT_EQ(FormOf(ParseModesArguments({"check", "-h"})), "--help");
    // Help after a verb, or before it, is that verb's; alone, or of a lone option, the overview.
    const auto HelpOf = [](const std::vector<std::string> &Arguments) -> std::string {
        // The temporary request is gone after this statement, yet Verb is used in the next one, so
        // it must point to a form that outlives the request. Null stands for the overview.
        const ModesForm *const Verb = std::get<HelpOptions>(ParseModesArguments(Arguments).Options).Verb;
        return Verb == nullptr ? "overview" : Verb->Name;
    };
    EXPECT_EQ(HelpOf({"task", "install", "--help"}), "task");
    EXPECT_EQ(HelpOf({"watch", "--stop", "-h"}), "watch");
    EXPECT_EQ(HelpOf({"help", "check"}), "check");
    EXPECT_EQ(HelpOf({"/?", "list"}), "list");
    EXPECT_EQ(HelpOf({"-h"}), "overview");
    EXPECT_EQ(HelpOf({"help", "--version"}), "overview");
    EXPECT_EQ(std::get<TaskOptions>(ParseModesArguments({"task", "install"}).Options).Action, TaskAction::Install);
    EXPECT_EQ(std::get<TaskOptions>(ParseModesArguments({"task", "remove"}).Options).Action, TaskAction::Remove);
    EXPECT_EQ(std::get<TaskOptions>(ParseModesArguments({"task", "show"}).Options).Action, TaskAction::Show);
}

// The package's own copy names the folder it installed as Windows
// Installer gives it, with a final backslash, and its programs' digests.
TEST(ModesVerbArgumentsTest, TaskTakesTheFolderAndTheDigestsOfItsPrograms)
{
    const std::string Digest(64, 'a');
    // The third digest is 16 digits and 48 more, 64 in all, and has capitals in it to show that
    // they are accepted. The folder has a space and an ampersand, which are allowed in a name.
    const ModesRequest Request =
        ParseModesArguments({"task",
                             "install",
                             "--folder",
                             "C:\\Kiosk Tools & Co\\",
                             "--sha256",
                             Digest + "," + Digest + ",0123456789ABCDEF" + std::string(48, 'f')});
    ASSERT_EQ(FormOf(Request), "task") << ProblemOf(Request);
    const TaskOptions &Given = std::get<TaskOptions>(Request.Options);
    // One final backslash is cut off. Two are refused, as the "C:\a\\" case in BadFormsSayWhy
    // shows.
    EXPECT_EQ(Given.Folder, "C:\\Kiosk Tools & Co");
    // Digests come back in lower case, however they were typed.
    EXPECT_EQ(Given.Digests, Digest + "," + Digest + ",0123456789abcdef" + std::string(48, 'f'));
    // A folder without digests is accepted for remove, and a small drive letter is kept as given.
    EXPECT_EQ(std::get<TaskOptions>(ParseModesArguments({"task", "remove", "--folder", "d:\\a\\b"}).Options).Folder,
              "d:\\a\\b");
}

// Numbers are read as the decimals they are: CLI11 alone would read a
// leading 0 as octal.
TEST(ModesVerbArgumentsTest, NumbersAreDecimal)
{
    // Taken by value, since the request is a temporary and a reference into it would dangle. As
    // octal, "010" would be 8, and "090" would not be a number at all.
    const CheckOptions Options =
        std::get<CheckOptions>(ParseModesArguments({"check", "--wait", "010", "--rotation", "090"}).Options);
    EXPECT_EQ(Options.WaitSeconds, 10);
    EXPECT_EQ(Options.Rotation, 90);
    // The longest wait allowed, 24 * 60 * 60 seconds; 86401 is refused below.
    EXPECT_EQ(std::get<CheckOptions>(ParseModesArguments({"check", "--wait", "86400"}).Options).WaitSeconds, 86400);
}

// Problem is a std::string here, unlike in ArgumentsCase, because some of the expected texts are
// put together at run time.
struct BadVerbCase {
    std::vector<std::string> Arguments;
    std::string Problem;
};

// Every bad form is refused with what is wrong, before anything runs.
TEST(ModesVerbArgumentsTest, BadFormsSayWhy)
{
    // "-800" is a valid integer and fails only the range check, while "+800" is already refused as
    // a number. The rate is all that follows the first @, hence '61@61'. A 1 with 40 zeros is
    // beyond the largest float, about 3.4e38. A repeated option is refused instead of the last one
    // winning. The digests with an empty middle part are 64 + 2 + 128 = 194 characters long, just
    // as three good ones are, so each part has to be measured and not the whole.
    const BadVerbCase Cases[] = {
        {{"apply", "--match", ""}, "--match TEXT is empty"},
        {{"apply", "--log", ""}, "--log FILE is empty"},
        {{"apply", "--mode", "800x600"}, "--mode '800x600' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "800@61"}, "--mode '800@61' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "1x2x3x4@61"}, "--mode '1x2x3x4@61' is not WxH[xBPP]@HZ"},
        {{"apply", "--mode", "-800x600@61"}, "--mode width -800 is not above 0"},
        {{"apply", "--mode", "800x600x0@61"}, "--mode depth 0 is not above 0"},
        {{"apply", "--mode", "800x600@0.0"}, "--mode rate 0.0 is not above 0"},
        {{"apply", "--mode", "800x600@61."}, "--mode rate '61.' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@.5"}, "--mode rate '.5' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@1e2"}, "--mode rate '1e2' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@61@61"}, "--mode rate '61@61' is not a decimal number of hertz"},
        {{"apply", "--mode", "800x600@1" + std::string(40, '0')},
         "--mode rate '1" + std::string(40, '0') + "' is not a decimal number of hertz"},
        {{"apply", "--mode", "99999999999x600@61"}, "--mode width '99999999999' is out of range"},
        {{"apply", "--mode", "+800x600@61"}, "--mode width '+800' is not a decimal integer"},
        {{"check", "--rotation", "-90"}, "--rotation -90 is not 0, 90, 180 or 270"},
        {{"check", "--rotation", "0x5a"}, "--rotation '0x5a' is not a decimal integer"},
        {{"check", "--wait", "86401"}, "--wait 86401 is not from 0 to 86400 seconds"},
        {{"check", "--wait", " 5"}, "--wait ' 5' is not a decimal integer"},
        {{"check", "--force"}, "unknown option --force for check"},
        {{"list", "--match", "x"}, "unknown option --match for list"},
        {{"apply", "--wait", "1", "--wait", "2"}, "--wait takes one value, got 2"},
        {{"apply", "--match"}, "--match needs a value (TEXT)"},
        {{"apply", "--match", "A", "--match"}, "--match needs a value (TEXT)"},
        {{"apply", "--force", "--dry-run", "--force"}, "--force may be given once, got 2"},
        {{"apply", "--dryrun"}, "unknown option --dryrun for apply (did you mean \"--dry-run\"?)"},
        {{"apply", "--colour=red"}, "unknown option --colour for apply"},
        {{"watch", "--stop", "--every", "5"}, "--every cannot be given with --stop"},
        // A flag takes no value: with one, it would be read as "not given".
        {{"apply", "--dry-run=0"}, "--dry-run takes no value, got '--dry-run=0'"},
        {{"apply", "--dry-run=1"}, "--dry-run takes no value, got '--dry-run=1'"},
        {{"apply", "--dry-run=true"}, "--dry-run takes no value, got '--dry-run=true'"},
        {{"apply", "--dry-run=-1"}, "--dry-run takes no value, got '--dry-run=-1'"},
        {{"apply", "--force=yes"}, "--force takes no value, got '--force=yes'"},
        {{"apply", "--force="}, "--force takes no value, got '--force='"},
        {{"list", "--json=false"}, "--json takes no value, got '--json=false'"},
        {{"task"}, "task needs ACTION (install|remove|show)"},
        {{"task", "add"}, "ACTION 'add' is not install, remove or show"},
        {{"task", "Install"}, "ACTION 'Install' is not install, remove or show"},
        {{"task", "show", "now"}, "unexpected argument 'now' for task"},
        {{"task", "install", "--force"}, "unknown option --force for task"},
        // Only a full path on a drive, each name a plain one: the folders
        // above it are its own names cut off one by one.
        {{"task", "install", "--folder", "kx7"}, "--folder 'kx7' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\"}, "--folder 'C:\\' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:kx7"},
         "--folder 'C:kx7' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a\\..\\Windows"},
         "--folder 'C:\\a\\..\\Windows' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a\\.\\b"},
         "--folder 'C:\\a\\.\\b' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a\\\\b"},
         "--folder 'C:\\a\\\\b' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a\\\\"},
         "--folder 'C:\\a\\\\' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a:b"},
         "--folder 'C:\\a:b' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "C:\\a/b"},
         "--folder 'C:\\a/b' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--folder", "\\\\server\\share\\kx7"},
         "--folder '\\\\server\\share\\kx7' is not a full path on a drive, such as C:\\kx7mode"},
        {{"task", "install", "--sha256", std::string(64, 'a') + "," + std::string(64, 'a')},
         "--sha256 is not three SHA-256 digests of 64 hexadecimal digits, separated by commas"},
        {{"task",
          "install",
          "--sha256",
          std::string(64, 'a') + "," + std::string(64, 'a') + "," + std::string(63, 'a') + "g"},
         "--sha256 is not three SHA-256 digests of 64 hexadecimal digits, separated by commas"},
        {{"task", "install", "--sha256", std::string(64, 'a') + ",," + std::string(128, 'a')},
         "--sha256 is not three SHA-256 digests of 64 hexadecimal digits, separated by commas"},
        {{"task", "remove", "--sha256", std::string(64, 'a') + "," + std::string(64, 'a') + "," + std::string(64, 'a')},
         "--sha256 is for task install alone"},
    };
    for (const BadVerbCase &Case : Cases) {
        // The expected problem names the case in a failure, as several rows differ in one word
        // only.
        SCOPED_TRACE(Case.Problem);
        const ModesRequest Request = ParseModesArguments(Case.Arguments);
        EXPECT_EQ(FormOf(Request), "bad");
        // The whole text is compared, so rewording a message means changing its rows here. What
        // was typed is quoted unchanged, as in '--dry-run=0'.
        EXPECT_EQ(ProblemOf(Request), Case.Problem);
    }
}

// Each option's help line is declared with it: a new option without one
// fails here, and the overview and each verb's help keep every line within
// their width.
TEST(ModesHelpTest, EveryOptionHasItsHelpLineAndEveryLineFits)
{
    for (const ModesForm &Form : ModesForms()) {
        // A form without a Declare function has no options to look at, and calling it through the
        // null pointer would crash.
        if (Form.Declare == nullptr) {
            continue;
        }
        // A new App for each form, because verbs share option names such as --wait, and CLI11
        // throws when a name is added twice to one App.
        CLI::App App(Form.Name);
        ModesOptions Options;
        // Declaring is enough to read the descriptions; no command line is parsed here.
        Form.Declare(App, Options);
        for (const CLI::Option *Option : App.get_options()) {
            // CLI11 adds its own help option to every App. Its description does not come from
            // Declare, so it is left out of the check.
            if (Option != App.get_help_ptr()) {
                EXPECT_FALSE(Option->get_description().empty()) << Form.Name << " " << Option->get_name();
            }
        }
    }
    // The overview and the help of each verb are joined into one text, so that a single loop can
    // measure all their lines.
    std::string Texts = ModesHelpText(ModesForms());
    for (const ModesForm &Form : ModesForms()) {
        if (Form.IsVerb()) {
            Texts += VerbHelpText(Form);
        }
    }
    std::istringstream Help(Texts);
    for (std::string Line; std::getline(Help, Line);) {
        // getline drops the line break, so 79 is the length of the visible text, one less than a
        // console 80 columns wide. size() counts bytes, so a character outside ASCII would count
        // more than once.
        EXPECT_LE(Line.size(), 79U) << Line;
    }
}

}  // namespace
