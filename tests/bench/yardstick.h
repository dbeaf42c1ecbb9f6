// What the yardsticks of scripts/bench share: the library's calls as plain
// function types, its allocation callback, and the lookup of an entry point.
#pragma once

#include <windows.h>

#include <cstdlib>

#include "vendor/adl_sdk.h"

using CREATE = int (*)(ADL_MAIN_MALLOC_CALLBACK, int);
using DESTROY = int (*)();
using DISPLAYINFO_GET = int (*)(int, int *, ADLDisplayInfo **, int);
using MODES_GET = int (*)(int, int, int *, ADLMode **);
using MODES_SET = int (*)(int, int, int, ADLMode *);
using POSSIBLEMODE_GET = int (*)(int, int *, ADLMode **);

inline void *__stdcall Alloc(int iSize)
{
    return std::malloc(static_cast<std::size_t>(iSize));
}

template <typename T>
T Entry(HMODULE Library, const char *Name)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(Library, Name)));
}
