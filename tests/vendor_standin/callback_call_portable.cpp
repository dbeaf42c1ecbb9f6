// Where there is only one calling convention, every callback pops correctly.
#include "callback_call.h"

void *CallAllocationCallback(ADL_MAIN_MALLOC_CALLBACK Callback, int iSize, bool *bPoppedArgument)
{
    *bPoppedArgument = true;
    return Callback(iSize);
}
