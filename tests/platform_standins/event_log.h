// The Event Log in the native test build: each event the programs write,
// and each registration of the source, kept for the test that looks.
#pragma once

#include <vector>

#include "rules/event_log.h"

namespace standin_events {

// Everything written since the last Clear.
const std::vector<LoggedEvent> &Written();
const std::vector<EventSourceValues> &Registered();

// Forgets both; Windows' error for the next registrations (0: they succeed).
void Clear(unsigned long RegistrationError = 0);

}  // namespace standin_events
