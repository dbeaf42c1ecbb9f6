/*
 * Sets the library search directories before RunDisplaySetup loads the vendor library.
 */
#include "kx7mode/display_setup.h"
#include "platform/library_loader.h"
#include "platform/library_search.h"

int main()
{
    SetDefaultLibraryDirectories(kDefaultDllDirectories);
    return RunDisplaySetup();
}
