// The clock of the native programs: a pause advances the time at once, so
// that no test waits in real time; the day starts at 2026-01-01T00:00:00Z.
#include "platform/clock.h"

#include <cstdio>

namespace {

unsigned long long iNow = 0;

}  // namespace

unsigned long long MonotonicMilliseconds()
{
    return iNow;
}

void PauseMilliseconds(unsigned int iMilliseconds)
{
    iNow += iMilliseconds;
}

std::string UtcTimestamp()
{
    return UtcTimestampIn(0);
}

std::string UtcTimestampIn(unsigned long long iMilliseconds)
{
    const unsigned long long iSeconds = (iNow + iMilliseconds) / 1000;
    char Text[32];
    std::snprintf(
        Text, sizeof Text, "2026-01-01T%02llu:%02llu:%02lluZ", iSeconds / 3600 % 24, iSeconds / 60 % 60, iSeconds % 60);
    return Text;
}
