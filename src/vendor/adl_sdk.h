// The vendor display library's interface as this program uses it.
#pragma once

#include "vendor/adl_defines.h"
#include "vendor/adl_structures.h"

// The library calls its allocation callback with the __stdcall convention.
// The convention exists only on Windows; elsewhere (the native test build) it
// has no meaning and is defined away here, in this one place.
#if !defined(_WIN32)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's own keyword on Windows
#define __stdcall
#endif

using ADL_MAIN_MALLOC_CALLBACK = void *(__stdcall *)(int);
