// The security of an object the Windows bodies hold open, for the rule of
// object_security.h: object_security_win32.cpp reads it.
#pragma once

#include <windows.h>

#include <string>

#include "rules/object_security.h"

// Handle's owner and DACL (it must have READ_CONTROL), as Path in Role.
SecuredObject SecuredObjectOf(HANDLE Handle, const std::string &Path, TrustRole Role);
