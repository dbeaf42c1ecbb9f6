/*
 * Opens the display library, writes out the displays and sets the first one whose name contains
 * kPanelName to the fixed working mode. InitADL has to succeed first, because it fills the entry
 * points that the queries and SetMode call through. Each display is written as the loop reaches
 * it, so those after the match are not listed.
 */
#include "kx7mode/display_setup.h"

#include <iostream>
#include <string>
#include <vector>

#include "vendor/adl.h"
#include "vendor/output_lines.h"
#include "rules/working_mode.h"

int RunDisplaySetup()
{
    std::vector<DisplayDesc> displays;
    ADLDisplay adl_interface;
    if (adl_interface.InitADL() != ADL_OK) {
        std::cout << kInitErrorLine << std::endl;
        return -1;
    }
    const std::string display_name = adl_interface.GetPrimaryDisplayName();
    std::cout << kPrimaryDisplayLabel << display_name << std::endl;
    // A display query that fails is a broken library, not a desk without the
    // panel: a log-on script must not read it as success.
    if (adl_interface.GetDisplays(displays) != ADL_OK) {
        std::cout << kInitErrorLine << std::endl;
        return -1;
    }
    const std::string disp_name = kPanelName;
    for (int i = 0; i < static_cast<int>(displays.size()); ++i) {
        WriteDisplayLine(std::cout, displays[i]);
        // NameStr is type prefix, manufacturer and display name in one, such as "DFP:" and so on,
        // hence a case-sensitive search anywhere in it.
        const std::size_t found = displays[i].NameStr.find(disp_name);
        if (found != std::string::npos) {
            // Any code but ADL_OK counts as failure, including the ADL_ERR that SetMode gives when
            // no possible mode has exactly these values.
            if (adl_interface.SetMode(displays[i].DispIndex,
                                      kWorkingXRes,
                                      kWorkingYRes,
                                      kWorkingColourDepth,
                                      kWorkingRefreshRate,
                                      kWorkingRotation) != ADL_OK) {
                std::cout << kSetModeErrorLine << std::endl;
                return -1;
            }
            return 0;
        }
    }
    // A desk without the panel is a normal outcome, so the status is 0.
    std::cout << kNotFoundLine << std::endl;
    return 0;
}
