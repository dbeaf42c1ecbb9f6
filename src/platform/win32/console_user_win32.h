// Whose run the console run is, for session_win32.cpp: the token of the
// user at the console, and whether SYSTEM's own session is what this run
// reports. console_user_win32.cpp is the shipped body; a test-only body
// lets a build under Wine, where every process is in session 1, play a
// SYSTEM run in session 0.
#pragma once

#include <windows.h>

#include "platform/win32/owned_win32.h"
#include "platform/session.h"

// The user's token in session Console (only SYSTEM may have it); false,
// with Windows' last error, when it cannot be had.
bool ConsoleUserToken(DWORD Console, OwnedHandle &Token);

// Whether the console run's environment block takes in this process's own
// (the shipped body: no, it is the user's alone, not SYSTEM's).
bool ConsoleRunInheritsEnvironment();

// Where is what Windows says of this run; the body may say otherwise.
void AdjustSession(SessionInfo &Where);
