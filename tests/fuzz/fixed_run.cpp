// The fixed run's main under another name, so that the fuzzer can call it.
#define main KX7ModeMain
#include "main.cpp"
