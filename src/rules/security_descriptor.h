// A self-relative security descriptor, as GetSecurityInfo hands it back,
// read in portable code: whether it has a DACL at all (none, or a null one,
// lets everyone do anything, unlike an empty one, which lets nobody), its
// owner and its ACEs.
#pragma once

#include <cstddef>
#include <string>

#include "rules/object_security.h"

// The SID at Bytes as Windows writes it ("S-1-5-18"); empty when Size
// cannot hold it.
std::string SidTextOf(const unsigned char *Bytes, std::size_t Size);

// The owner and DACL of the descriptor in Bytes; an ACE whose SID cannot be
// read is kept under the name "unreadable", which no trusted SID has.
SecurityDescription DescribedDescriptor(const unsigned char *Bytes, std::size_t Size);
