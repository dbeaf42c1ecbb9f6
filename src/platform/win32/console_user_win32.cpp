/*
 * Finds WTSQueryUserToken at run time to get the console user's token, and changes nothing in the
 * session or environment.
 */
#include "platform/win32/console_user_win32.h"

#include <wtsapi32.h>

bool ConsoleUserToken(DWORD Console, OwnedHandle &Token)
{
    static const SystemLibrary TerminalServices("wtsapi32.dll");
    const auto Query = TerminalServices.Find<decltype(&WTSQueryUserToken)>("WTSQueryUserToken");
    if (Query == nullptr) {
        // The caller reads the last error, so a missing call needs one too.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return Query(Console, Token.Out()) != FALSE;
}

bool ConsoleRunInheritsEnvironment()
{
    return false;
}

void AdjustSession(SessionInfo & /*Where*/) {}
