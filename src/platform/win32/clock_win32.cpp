/*
 * Reads two clocks: the tick count, for lengths of time, and the system time, for UTC text.
 * UtcTimestamp is UtcTimestampIn with no delay added.
 */
#include "platform/clock.h"

#include <windows.h>

#include <cstdio>

#include "rules/wrapping_ticks.h"

unsigned long long MonotonicMilliseconds()
{
    // One thread calls it.
    static WrappingTicks Ticks;
    // GetTickCount has 32 bits and starts again at 0 after about 49.7 days, so readings go through
    // one WrappingTicks kept between calls.
    return Ticks.Extend(GetTickCount());
}

void PauseMilliseconds(unsigned int Milliseconds)
{
    Sleep(Milliseconds);
}

std::string UtcTimestamp()
{
    return UtcTimestampIn(0);
}

std::string UtcTimestampIn(unsigned long long Milliseconds)
{
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    // The two halves are joined into 64 bits so that the sum carries from the low to the high one:
    // 1500 ms adds 15,000,000.
    ULARGE_INTEGER Later;
    Later.LowPart = Now.dwLowDateTime;
    Later.HighPart = Now.dwHighDateTime;
    Later.QuadPart += Milliseconds * 10000ULL;  // FILETIME counts 100 ns
    const FILETIME Then = {Later.LowPart, Later.HighPart};
    SYSTEMTIME Time = {};
    FileTimeToSystemTime(&Then, &Time);
    char Text[32];
    // 20 characters: never cut.
    static_cast<void>(std::snprintf(Text,
                                    sizeof Text,
                                    "%04u-%02u-%02uT%02u:%02u:%02uZ",
                                    Time.wYear,
                                    Time.wMonth,
                                    Time.wDay,
                                    Time.wHour,
                                    Time.wMinute,
                                    Time.wSecond));
    return Text;
}
