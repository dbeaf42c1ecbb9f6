// The native programs' session answers from the stand-in's scenario, and
// counts how often it is asked.
#pragma once

namespace standin_session {

// The times CurrentSession was called since the process started.
unsigned long Questions();

}  // namespace standin_session
