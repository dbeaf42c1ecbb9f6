// The passing of time, for kx7modes' waits and its log: the one place where
// the program reads a clock or pauses. clock_win32.cpp implements it on
// Windows; the native test build links a clock whose pauses take no real time.
#pragma once

#include <string>

// Milliseconds from some fixed moment; only differences mean anything.
unsigned long long MonotonicMilliseconds();

// Pauses for about Milliseconds.
void PauseMilliseconds(unsigned int Milliseconds);

// The time of day in UTC, as 2026-12-18T13:30:05Z.
std::string UtcTimestamp();

// The same, Milliseconds from now.
std::string UtcTimestampIn(unsigned long long Milliseconds);
