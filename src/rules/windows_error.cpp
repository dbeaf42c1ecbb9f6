#include "rules/windows_error.h"

std::string OneLine(const std::string &Text)
{
    std::string Line;
    bool Blank = false;
    for (const char Character : Text) {
        if (Character == ' ' || Character == '\r' || Character == '\n' || Character == '\t') {
            Blank = !Line.empty();
            continue;
        }
        if (Blank) {
            Line += ' ';
            Blank = false;
        }
        Line += Character;
    }
    return Line;
}

std::string WindowsError(unsigned long Error)
{
    const std::string Text = OneLine(WindowsErrorText(Error));
    return "Windows error " + std::to_string(Error) + (Text.empty() ? std::string() : ": " + Text);
}
