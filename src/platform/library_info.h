// What the loaded display library is, for the inventory of list --json:
// library_info_win32.cpp asks Windows for the file's path and its version
// resource; the native test build answers for the stand-in.
#pragma once

#include <string>

#include "platform/library_loader.h"

// The full path (UTF-8) where LoadSystemLibrary looks for FileName, for the
// lines that name a library that cannot be loaded.
std::string SystemLibraryPath(const char *FileName);

// The full path (UTF-8) of the file that LoadSystemLibrary loaded as Library.
std::string LibraryFilePath(HINSTANCE Library);

// Its file version from its version resource, as "23.20.1.0"; empty when it
// has none.
std::string LibraryFileVersion(HINSTANCE Library);
