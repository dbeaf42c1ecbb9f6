// Constants of the vendor display library that this program uses.
#pragma once

#define ADL_OK 0
#define ADL_ERR -1

// Length of the vendor's fixed text fields, such as display names.
#define ADL_MAX_PATH 256

// ADLDisplayInfo::iDisplayType
#define ADL_DT_MONITOR 0
#define ADL_DT_TELEVISION 1
#define ADL_DT_LCD_PANEL 2
#define ADL_DT_DIGITAL_FLAT_PANEL 3
#define ADL_DT_COMPONENT_VIDEO 4
#define ADL_DT_PROJECTOR 5

// ADLDisplayInfo::iDisplayInfoValue bit: the display is connected.
#define ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED 0x00000001
