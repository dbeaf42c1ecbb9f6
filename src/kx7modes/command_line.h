// kx7modes' command line: the options of each form, as typed fields, and
// the parsing that fills them.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "rules/working_mode.h"

namespace CLI {
class App;
}  // namespace CLI

struct ModesForm;

// A display mode as asked for on the command line: WxH[xBPP]@HZ.
struct WantedMode {
    WantedMode() {}  // provided, so that CLI11 reads one from its text alone
    int iXRes = kWorkingXRes;
    int iYRes = kWorkingYRes;
    int iColourDepth = kWorkingColourDepth;
    float fRefreshRate = static_cast<float>(kWorkingRefreshRate);  // the float nearest the text's HZ
};

// Reads WxH[xBPP]@HZ strictly; the stream fails on any other text.
std::istream &operator>>(std::istream &In, WantedMode &Mode);

// A refresh rate as the shortest text that reads back the same float.
std::string RefreshRateText(float Rate);

// Writes WxHxBPP@HZ.
std::ostream &operator<<(std::ostream &Out, const WantedMode &Mode);

// The way to the displays: the vendor library, Windows' display
// configuration, or the library when it loads and holds the display, else
// Windows'.
enum class DisplayWay { Auto, Vendor, Windows };

// kx7modes and kx7modes list.
struct ListOptions {
    bool Json = false;
    DisplayWay Via = DisplayWay::Auto;
};

// kx7modes DISPLAY MODE ROTATION.
struct SetOptions {
    int DisplayIndex = 0;
    int ModeIndex = 0;
    int Rotation = 0;  // degrees
};

// The most that --wait and --every take, and --settle; policy's values too.
constexpr int kMaxWaitSeconds = 86400;
constexpr int kMaxSettleSeconds = 600;

// Where a wanted value came from: the command line wins over policy, and
// policy over the built-in value.
enum class ValueSource { BuiltIn, Policy, CommandLine };

// What apply and check both take.
struct UnattendedOptions {
    std::string Match = kPanelName;
    WantedMode Mode;
    int Rotation = kWorkingRotation;  // degrees
    int WaitSeconds = 0;
    std::string LogFile;  // empty: no log
    // Set by the parser for what the command line gives, and by policy.
    ValueSource MatchFrom = ValueSource::BuiltIn;
    ValueSource ModeFrom = ValueSource::BuiltIn;
    ValueSource RotationFrom = ValueSource::BuiltIn;
    ValueSource WaitFrom = ValueSource::BuiltIn;
    DisplayWay Via = DisplayWay::Auto;
};

struct ApplyOptions : UnattendedOptions {
    bool Force = false;
    bool DryRun = false;
};

struct CheckOptions : UnattendedOptions {};

// kx7modes watch: apply's pass at the start, and again after each event
// that may have knocked the display out of its mode; --stop ends this
// session's watcher, --status shows it; with --all, SYSTEM's or an
// administrator's run does so for every session.
struct WatchOptions : UnattendedOptions {
    WatchOptions() { WaitSeconds = 120; }
    int SettleSeconds = 3;
    int EverySeconds = 300;  // 0: never
    bool Stop = false;
    ValueSource SettleFrom = ValueSource::BuiltIn;
    ValueSource EveryFrom = ValueSource::BuiltIn;
    bool Status = false;
    bool All = false;   // --stop, --status: every session's
    bool Json = false;  // --status: as JSON
};

// kx7modes task install|remove|show: the log-on task.
enum class TaskAction { Install, Remove, Show };

struct TaskOptions {
    TaskAction Action = TaskAction::Show;
    std::string Folder;   // the programs' folder, without a final backslash; empty: this program's own
    std::string Digests;  // install: the SHA-256 of kx7mode.exe, kx7modes.exe, kx7modesw.exe, comma-separated
    std::string LogFile;  // empty: no log
    // What install writes into the watcher's arguments; empty: left to
    // policy, or built in.
    std::string Match;
    std::string Mode;
    std::string Rotation;
};

// An action's name, as ACTION gives it.
const char *TaskActionName(TaskAction Action);

// --version takes nothing.
struct NoOptions {};

// --help, alone or with a command (or after one).
struct HelpOptions {
    const ModesForm *Verb = nullptr;  // null: the overview
};

// What is wrong with a command line that is refused, and after it where to
// read what is right.
struct BadCommandLine {
    std::string Problem;
    std::string Hint = " (usage: kx7modes [DISPLAY MODE ROTATION] | --help)";
};

// The options of one form; a field of one form cannot be read in another.
using ModesOptions = std::variant<BadCommandLine, NoOptions, HelpOptions, ListOptions, SetOptions, ApplyOptions,
                                  CheckOptions, WatchOptions, TaskOptions>;

struct ModesRequest {
    const ModesForm *Form = nullptr;  // null: a bad command line
    ModesOptions Options;
};

// The request that the arguments (without the program name) make. Nothing
// outside the arguments is looked at.
ModesRequest ParseModesArguments(const std::vector<std::string> &Arguments);

// Each verb's options, bound to their fields, each with its check.
void DeclareListOptions(CLI::App &App, ListOptions &Options);
void DeclareSetOptions(CLI::App &App, SetOptions &Options);
void DeclareApplyOptions(CLI::App &App, ApplyOptions &Options);
void DeclareCheckOptions(CLI::App &App, CheckOptions &Options);
void DeclareWatchOptions(CLI::App &App, WatchOptions &Options);
void DeclareTaskOptions(CLI::App &App, TaskOptions &Options);

// The overview, for --help: the forms' usage lines, then what each form
// does (DISPLAY MODE ROTATION, which no verb names, with its words and its
// statuses); it ends in a line end.
std::string ModesHelpText();

// A verb's help, for VERB --help: its usage line, what it does, its
// options' lines made from their declarations, with their defaults, and its
// exit statuses; it ends in a line end.
std::string VerbHelpText(const ModesForm &Verb);
