/*
 * Loads and initialises the display library, checking a form's entry points only once InitADL
 * succeeds.
 */
#include "kx7modes/run.h"

OpenedLibrary OpenLibrary(const ModesForm &Form)
{
    OpenedLibrary Opened;
    Opened.Display = std::make_unique<ADLDisplay>();
    Opened.InitCode = Opened.Display->InitADL();
    if (Opened.InitCode == ADL_OK) {
        Opened.Missing = Opened.Display->FirstMissing(Form.EntryPoints);
    }
    return Opened;
}
