// The panel and its working mode: the fixed run sets it, the companion's
// apply, check and watch want it unless told otherwise, and the task's
// description and --help name it. The fixed run's not-found line
// (output_lines.h) spells the panel's name out again, as the fixed text it is.
#pragma once

constexpr const char kPanelName[] = "KX7_DISP";  // held by the panel's display name
constexpr int kWorkingXRes = 800;
constexpr int kWorkingYRes = 600;
constexpr int kWorkingColourDepth = 32;
constexpr int kWorkingRefreshRate = 61;  // hertz
constexpr int kWorkingRotation = 90;     // degrees
