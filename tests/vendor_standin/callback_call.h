// Calls the allocation callback the way the vendor library does, and tells
// whether the callback removed its argument from the stack as __stdcall
// requires. A __cdecl callback leaves it there, which corrupts the caller's
// stack on 32-bit Windows.
#pragma once

#include "vendor/adl_sdk.h"

void *CallAllocationCallback(ADL_MAIN_MALLOC_CALLBACK Callback, int iSize, bool *bPoppedArgument);
