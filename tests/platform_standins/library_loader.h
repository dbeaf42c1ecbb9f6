// The native loader over the in-process stand-in records what it was asked,
// as a test double should, so that tests can check the lookups themselves.
#pragma once

#include <string>
#include <vector>

namespace standin_loader {

// Every entry-point name looked up since the library was last loaded (or
// since ClearLookups), in order.
const std::vector<std::string> &Lookups();
void ClearLookups();

}  // namespace standin_loader
