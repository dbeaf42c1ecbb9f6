// Constants of the vendor display library that this program uses.
#pragma once

constexpr int ADL_OK = 0;
constexpr int ADL_ERR = -1;

// Length of the vendor's fixed text fields, such as display names.
constexpr int ADL_MAX_PATH = 256;

// ADLDisplayInfo::iDisplayType
constexpr int ADL_DT_MONITOR = 0;
constexpr int ADL_DT_TELEVISION = 1;
constexpr int ADL_DT_LCD_PANEL = 2;
constexpr int ADL_DT_DIGITAL_FLAT_PANEL = 3;
constexpr int ADL_DT_COMPONENT_VIDEO = 4;
constexpr int ADL_DT_PROJECTOR = 5;

// ADLDisplayInfo::iDisplayInfoValue bit: the display is connected.
constexpr int ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED = 0x00000001;
