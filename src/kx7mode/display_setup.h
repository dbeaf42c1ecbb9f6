// The fixed run of kx7mode: the panel to 800 x 600, 32 bpp, 61 Hz, rotated
// by 90 degrees.
#pragma once

// Runs it, writing its lines to standard output; the result is the process's
// exit status, 0 or -1.
int RunDisplaySetup();
