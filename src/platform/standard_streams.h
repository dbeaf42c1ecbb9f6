// Whether the process was given a standard stream: a windowless program
// started by the Task Scheduler has none, which is no failure to write.
// standard_streams_win32.cpp asks Windows; the native test build asks for
// the descriptor.
#pragma once

enum class StandardStream { Output, Error };

bool HasStandardStream(StandardStream Stream);

// Makes standard output take bytes as they are, without turning line
// feeds into CRLF: for a file that has its own encoding.
void UseBinaryOutput();
