/*
 * Supplies the program's time on Windows: a tick count for measuring spans, a pause, and the UTC
 * wall clock as text.
 */
#include "clock.h"

#include <windows.h>

#include <cstdio>

#include "wrapping_ticks.h"

unsigned long long MonotonicMilliseconds()
{
    // One thread calls it.
    static WrappingTicks Ticks;
    // GetTickCount has 32 bits and starts again at 0 after about 49.7 days, so Ticks is static to
    // live across calls.
    return Ticks.Extend(GetTickCount());
}

void PauseMilliseconds(unsigned int Milliseconds)
{
    Sleep(Milliseconds);
}

std::string UtcTimestamp()
{
    SYSTEMTIME Time;
    GetSystemTime(&Time);
    char Text[32];
    // 20 characters: never cut.
    static_cast<void>(std::snprintf(Text, sizeof Text, "%04u-%02u-%02uT%02u:%02u:%02uZ", Time.wYear, Time.wMonth,
                                    Time.wDay, Time.wHour, Time.wMinute, Time.wSecond));
    return Text;
}
