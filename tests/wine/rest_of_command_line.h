// The command line after the program's own name, as it was given: what the
// tools of the Wine runs start.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring RestOfCommandLine(const wchar_t *Line = GetCommandLineW())
{
    const wchar_t *Rest = Line;
    const bool Quoted = *Rest == L'"';
    for (++Rest; *Rest != L'\0' && (Quoted ? *Rest != L'"' : *Rest != L' '); ++Rest) {
    }
    if (Quoted && *Rest == L'"') {
        ++Rest;
    }
    while (*Rest == L' ') {
        ++Rest;
    }
    return Rest;
}
