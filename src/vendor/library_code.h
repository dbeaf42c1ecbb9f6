// A result code of the display library inside kx7modes: any int, exactly as
// the library returned it, never mistaken for a count or a status.
#pragma once

#include <string>

#include "vendor/adl_defines.h"

class LibraryCode {
public:
    explicit LibraryCode(int Code) : Code(Code) {}

    int Value() const { return Code; }
    bool IsOk() const { return Code == ADL_OK; }
    // Negative codes are errors; positive ones are the library's warnings.
    bool IsError() const { return Code < 0; }
    // "code -2", as the log and the outcome lines give it.
    std::string Text() const { return "code " + std::to_string(Code); }

private:
    int Code;
};
