/*
 * Words Windows error numbers and HRESULTs for messages, folding the system's text into one line.
 */
#include "rules/windows_error.h"

#include <iomanip>
#include <sstream>

std::string OneLine(const std::string &Text)
{
    std::string Line;
    bool Blank = false;
    for (const char Character : Text) {
        if (Character == ' ' || Character == '\r' || Character == '\n' || Character == '\t') {
            // The blank is only remembered here and written before the next visible character, so
            // " a \r\n" gives "a".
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

std::string HresultText(long Code)
{
    std::ostringstream Text;
    // The width holds for the next output only, so it is set after "0x": 5 gives 0x00000005.
    Text << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << static_cast<unsigned long>(Code);
    return Text.str();
}
