// What a form's Declare function builds its options of: each option bound
// to its typed field with its help line, and checked by the strict
// readers of kx7modes/command_line.h, so that its message is ours.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kx7modes/command_line.h"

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

CLI::Option *AddFlag(CLI::App &App, const char *Name, bool &Value, const char *Help);

// A word that must be given, with its help line; --help names it by its
// kind, its name unless told otherwise.
template <typename Field>
CLI::Option *AddWord(CLI::App &App, const char *Name, Field &Value, const char *Help)
{
    return App.add_option(Name, Value, Help)->required()->type_name(Name);
}

// The checks, each with the reader's own words. An int's text becomes its
// plain decimal form, so that CLI11's own reading, which takes 010 as octal
// and 0x10 as hex, sees only what the reader accepted.
CLI::Validator IntCheck(std::function<bool(const std::string &, int &, std::string &)> Parse);
CLI::Validator ModeCheck();
CLI::Validator NotEmptyCheck(const std::string &Problem);
CLI::Validator DecimalCheck(const std::string &Name);
CLI::Validator RotationCheck(const std::string &Name);

// A word that names one of Names, handed on as its value's number for
// CLI11 to read into the enum; any other word is refused as "FIELD 'WORD'
// is not A, B or C".
CLI::Validator NameCheck(const std::string &Field, const std::vector<std::pair<std::string, int>> &Names);
template <typename Value, std::size_t Count>
CLI::Validator NameCheck(const std::string &Field, const std::pair<const char *, Value> (&Names)[Count])
{
    std::vector<std::pair<std::string, int>> Numbered;
    std::transform(std::begin(Names), std::end(Names), std::back_inserter(Numbered), [](const auto &Each) {
        return std::make_pair(std::string(Each.first), static_cast<int>(Each.second));
    });
    return NameCheck(Field, Numbered);
}

// ", at most 86400": what a help line says of a bound.
std::string AtMost(int Most);

// Marks a value as the command line's, once its option is read.
std::function<void(const std::string &)> FromCommandLine(ValueSource &Source);

// SECONDS, from 0 to Most, marked in Source as the command line's once
// read; its help line, Help, ends with the bound that the check holds it to.
CLI::Option *AddSecondsOption(CLI::App &App, const char *Name, int &Seconds, const std::string &Help, int Most,
                              ValueSource &Source);

// The help lines of --match, --mode and --rotation, wherever they are.
constexpr const char kMatchHelp[] = "the display: the first connected one whose name holds TEXT, in the same case";
constexpr const char kModeHelp[] = "the mode; BPP is 32 when left out";
constexpr const char kRotationHelp[] = "0, 90, 180 or 270 degrees";

// --via WAY, and --log FILE.
void DeclareWayOption(CLI::App &App, DisplayWay &Via);
void DeclareLogOption(CLI::App &App, std::string &LogFile);
