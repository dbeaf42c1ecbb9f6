// The checks of a privileged kx7modes run, for the yardstick checked_modes.exe.
#pragma once

// Makes them for the form Form ("check", "apply" or "list"), each once.
void PrivilegedChecks(const char *Form);
