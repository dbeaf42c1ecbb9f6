// kx7modes' command line, knowing no form: the values its options take,
// the parsing of a form's words into its options with CLI11's errors said
// in this program's words, and --help made from the rows and their
// declarations. A form's declaration is built of kx7modes/options.h.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "kx7modes/run.h"
#include "rules/working_mode.h"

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

// The most that --wait and --every take, and --settle; policy's values too.
constexpr int kMaxWaitSeconds = 86400;
constexpr int kMaxSettleSeconds = 600;

// Where a wanted value came from: the command line wins over policy, and
// policy over the built-in value.
enum class ValueSource { BuiltIn, Policy, CommandLine };

// The strict readers of the options' values: false, with the problem that
// names the option (Name), for any other text.
// A whole argument as a decimal int: no blanks, no sign but '-', no overflow.
bool ParseDecimal(const std::string &Name, const std::string &Text, int &Value, std::string &Problem);
// 0, 90, 180 or 270.
bool ParseRotation(const std::string &Name, const std::string &Text, int &Degrees, std::string &Problem);
// WxH[xBPP]@HZ, for --mode.
bool ParseMode(const std::string &Text, WantedMode &Mode, std::string &Problem);
// SECONDS: a decimal number of seconds from 0 to Most.
bool ParseSeconds(const std::string &Name, int Most, const std::string &Text, int &Seconds, std::string &Problem);

// What is wrong with a command line that is refused, and after it where to
// read what is right.
struct BadCommandLine {
    std::string Problem;
    std::string Hint = " (usage: kx7modes [DISPLAY MODE ROTATION] | --help)";
};

// A form's words (a verb's after its name; the index form's, all of them)
// read into its options, Into: the problem in this program's words, empty
// when there is none; Help when a verb's words ask for its help.
struct WordsRead {
    std::string Problem;
    bool Help = false;
};
WordsRead ReadFormWords(const ModesForm &Form, const std::vector<std::string> &Words, ModesOptions &Into);

// A first word that is meant as a command: a word, an option (-x, --x) or
// a Windows-style one (/x, /?); anything else is DISPLAY's.
bool IsCommandWord(const std::string &Word);

// "unknown command ...", with the nearest of Forms' spellings when one is
// close and the list of their names.
std::string UnknownCommandProblem(const std::string &Word, ModesFormTable Forms);

// The overview, for --help: the forms' usage lines, then what each form
// does (DISPLAY MODE ROTATION, which no verb names, with its words and its
// statuses); it ends in a line end.
std::string ModesHelpText(ModesFormTable Forms);

// A verb's help, for VERB --help: its usage line, what it does, its
// options' lines made from their declarations, with their defaults, and its
// exit statuses; it ends in a line end.
std::string VerbHelpText(const ModesForm &Verb);

// Writes "kx7modes: PROBLEM HINT"; the result is the bad command line's
// status.
int RefuseCommandLine(std::ostream &Err, const BadCommandLine &Bad);
