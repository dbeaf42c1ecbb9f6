#include "clock.h"

#include <windows.h>

#include <cstdio>

unsigned long long MonotonicMilliseconds()
{
    // GetTickCount64 needs Vista; GetTickCount wraps after 49 days, so the
    // wraps are counted. One thread calls it, often enough not to miss one.
    static DWORD Last = 0;
    static unsigned long long Wraps = 0;
    const DWORD Now = GetTickCount();
    if (Now < Last) {
        ++Wraps;
    }
    Last = Now;
    return (Wraps << 32) + Now;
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
