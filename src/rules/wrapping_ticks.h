// A monotonic count of milliseconds from Windows' 32-bit tick count, which
// wraps after 49.7 days (GetTickCount64 needs Vista). Apart from the clock's
// Windows body, so that the counting of wraps is tested in every build.
#pragma once

#include <cstdint>

class WrappingTicks {
public:
    // The milliseconds for a tick count read now; reads come often enough
    // that no wrap is missed, and two reads of one tick are no wrap.
    unsigned long long Extend(std::uint32_t Now)
    {
        if (Now < Last) {
            ++Wraps;
        }
        Last = Now;
        return (Wraps << 32U) + Now;
    }

private:
    std::uint32_t Last = 0;
    unsigned long long Wraps = 0;
};
