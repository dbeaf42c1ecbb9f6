// kx7modes list, or kx7modes alone: every connected display's modes, as
// text or JSON; and kx7modes DISPLAY MODE ROTATION, which sets a display to
// one of them. Both are kx7mode.exe's list and set, with its lines and its
// statuses.
#pragma once

#include "kx7modes/command_line.h"
#include "kx7modes/run.h"

struct ListOptions {
    bool Json = false;
    DisplayWay Via = DisplayWay::Auto;
};

struct SetOptions {
    int DisplayIndex = 0;
    int ModeIndex = 0;
    int Rotation = 0;  // degrees
};

// Exit statuses of the list and DISPLAY MODE ROTATION, as kx7mode.exe's.
enum class ListStatus : int {
    Done = 0,
    LibraryFailed = -1,
    BadCommandLine = kBadCommandLineStatus,
};

constexpr ExitStatus kListStatuses[] = {
    {ListStatus::Done, "done"},
    {ListStatus::LibraryFailed, "the display library failed"},
    {ListStatus::BadCommandLine, "bad arguments"},
};
static_assert(EachOnce(kListStatuses), "each status once");

// The list and the set by index need the display query; their later calls
// say their own failures, as the fixed run's lines do.
constexpr EntryPointSet kDisplayQuery{ADLEntryPoint::ADL_Display_DisplayInfo_Get};

constexpr FormTerms kListTerms{
    FormKind::Verb,
    "list",
    nullptr,
    kDisplayQuery,
    nullptr,
    ConsoleUse::Relaunch,
    static_cast<int>(ListStatus::LibraryFailed),
    "list, or kx7modes alone, lists every connected display's modes, through the display library or, through "
    "Windows, each by its GDI device, its monitor's own name and its adapter.",
    StatusesOf(kListStatuses),
};

constexpr FormTerms kSetTerms{
    FormKind::IndexForm,
    "",
    nullptr,
    kDisplayQuery,
    nullptr,
    ConsoleUse::Relaunch,
    static_cast<int>(ListStatus::LibraryFailed),
    "DISPLAY MODE ROTATION sets a display to one of its modes.",
    StatusesOf(kListStatuses),
};

void DeclareListOptions(CLI::App &App, ListOptions &Options);
void DeclareSetOptions(CLI::App &App, SetOptions &Options);

int RunList(const ListOptions &Options, const ModesRun &Io);
int RunSetByIndex(const SetOptions &Options, const ModesRun &Io);

// list --json writes its lines on standard error, the document alone on
// standard output.
PlacementTerms PlacementOf(const ListOptions &Options, const char *LogName);
