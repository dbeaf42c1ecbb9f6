// A reader of the part of SDDL that the tests write security descriptors
// in: an owner (O:), a DACL (D:) with its flags, NO_ACCESS_CONTROL for a
// null one, and ACEs of the allow and deny types with flags, rights (as
// letters or hex) and a SID (an alias or S-1-...).
#pragma once

#include <string>

#include "rules/object_security.h"

namespace scenario {

// Throws std::invalid_argument with what is wrong.
SecurityDescription ReadSddl(const std::string &Sddl);

}  // namespace scenario
