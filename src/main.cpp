#include "display_setup.h"

int main()
{
    return RunDisplaySetup();
}
