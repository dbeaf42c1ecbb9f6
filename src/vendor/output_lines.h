// The fixed texts that scripts and people read in the programs' output, in
// one place, so that no copy of one can drift from the others.
#pragma once

#include <ostream>

#include "vendor/adl.h"

// The fixed run's lines (kx7mode.exe); the list and DISPLAY MODE ROTATION
// forms of kx7modes write the same ones.
constexpr const char kPrimaryDisplayLabel[] = "primary display: ";
constexpr const char kIndexLabel[] = "index: ";
constexpr const char kDisplayNameLabel[] = "display_name: ";
constexpr const char kModeSetLine[] = "mode set";
constexpr const char kInitErrorLine[] = "adl interface init error";
constexpr const char kSetModeErrorLine[] = "adl interface Set mode error";
constexpr const char kNotFoundLine[] = "display KX7_DISP not found";  // kPanelName, as the fixed text has it

// A display's line as both programs write it: the index runs straight into
// the name's label, with no separator.
inline void WriteDisplayLine(std::ostream &Out, const DisplayDesc &Desc)
{
    Out << kIndexLabel << Desc.DispIndex << kDisplayNameLabel << Desc.NameStr << std::endl;
}
