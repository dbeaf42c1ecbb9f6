#include <iostream>
#include <string>
#include <vector>

#include "modes_tool.h"

int main(int argc, char *argv[])
{
    return RunModesTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
