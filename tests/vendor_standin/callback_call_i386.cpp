// On i386 the stack pointer is compared before and after the call; the
// assembly routine restores it either way, so a wrong callback is reported
// rather than crashing the stand-in.
#include "callback_call.h"

extern "C" void *StandinCallChecked(ADL_MAIN_MALLOC_CALLBACK Callback, int iSize, int *lpPopped);

void *CallAllocationCallback(ADL_MAIN_MALLOC_CALLBACK Callback, int iSize, bool *bPoppedArgument)
{
    int iPopped = 0;
    void *lpBuffer = StandinCallChecked(Callback, iSize, &iPopped);
    *bPoppedArgument = iPopped != 0;
    return lpBuffer;
}
