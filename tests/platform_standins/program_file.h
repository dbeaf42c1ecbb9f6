// The program files of the native test build: real files of the host, read
// by POSIX calls, a symbolic link at the name refused as Windows refuses to
// read a reparse point; each opening is recorded.
#pragma once

#include <vector>

#include "platform/program_file.h"

// How each file was opened, in order, since the test cleared it.
std::vector<ProgramFileOpening> &ProgramFileOpenings();
