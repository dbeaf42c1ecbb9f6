// A result code of the display library inside kx7modes: any int, exactly as
// the library returned it, never mistaken for a count or a status.
#pragma once

#include <ostream>
#include <string>

#include "adl_defines.h"

class LibraryCode {
public:
    explicit LibraryCode(int Value) : Value(Value) {}

    bool IsOk() const { return Value == ADL_OK; }
    // Negative codes are errors; positive ones are the library's warnings.
    bool IsError() const { return Value < 0; }
    // "code -2", as the log and the outcome lines give it.
    std::string Text() const { return "code " + std::to_string(Value); }

    friend std::ostream &operator<<(std::ostream &Out, LibraryCode Code) { return Out << Code.Value; }

private:
    int Value;
};
