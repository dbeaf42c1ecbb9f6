// The vendor display library's records, laid out byte for byte as the library
// builds and reads them. Natural alignment of 4-byte fields: no padding.
#pragma once

#include <cstddef>

#include "vendor/adl_defines.h"

struct ADLDisplayID {
    int iDisplayLogicalIndex;
    int iDisplayPhysicalIndex;
    int iDisplayLogicalAdapterIndex;
    int iDisplayPhysicalAdapterIndex;
};
using LPADLDisplayID = ADLDisplayID *;

struct ADLDisplayInfo {
    ADLDisplayID displayID;
    int iDisplayControllerIndex;
    char strDisplayName[ADL_MAX_PATH];
    char strDisplayManufacturerName[ADL_MAX_PATH];
    int iDisplayType;
    int iDisplayOutputType;
    int iDisplayConnector;
    int iDisplayInfoMask;
    int iDisplayInfoValue;
};
using LPADLDisplayInfo = ADLDisplayInfo *;

struct ADLMode {
    int iAdapterIndex;
    ADLDisplayID displayID;
    int iXPos;
    int iYPos;
    int iXRes;
    int iYRes;
    int iColourDepth;
    float fRefreshRate;
    int iOrientation;
    int iModeFlag;
    int iModeMask;
    int iModeValue;
};
using LPADLMode = ADLMode *;

static_assert(sizeof(ADLDisplayID) == 16, "ADLDisplayID layout");
static_assert(sizeof(ADLDisplayInfo) == 552, "ADLDisplayInfo layout");
static_assert(sizeof(ADLMode) == 60, "ADLMode layout");
static_assert(offsetof(ADLDisplayInfo, strDisplayName) == 20, "ADLDisplayInfo layout");
static_assert(offsetof(ADLDisplayInfo, strDisplayManufacturerName) == 276, "ADLDisplayInfo layout");
static_assert(offsetof(ADLDisplayInfo, iDisplayType) == 532, "ADLDisplayInfo layout");
static_assert(offsetof(ADLDisplayInfo, iDisplayInfoValue) == 548, "ADLDisplayInfo layout");
static_assert(offsetof(ADLMode, iXRes) == 28, "ADLMode layout");
static_assert(offsetof(ADLMode, fRefreshRate) == 40, "ADLMode layout");
static_assert(offsetof(ADLMode, iOrientation) == 44, "ADLMode layout");
static_assert(offsetof(ADLMode, iModeValue) == 56, "ADLMode layout");

// Records behind entry points that are resolved but never called: this
// program neither builds nor reads them.
struct AdapterInfo;
using LPAdapterInfo = struct AdapterInfo *;
struct ADLDisplayMode;
struct ADLDisplayModeInfo;
struct ADLBiosInfo;
