/*
 * Sets the default library directories first, then runs the display setup.
 */
#include "display_setup.h"
#include "library_loader.h"
#include "library_search.h"

int main()
{
    SetDefaultLibraryDirectories(kDefaultDllDirectories);
    return RunDisplaySetup();
}
