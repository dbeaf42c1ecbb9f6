#include <iostream>

#include "modes_tool.h"
#include "text_encoding.h"

int main(int argc, char *argv[])
{
    return RunModesTool(ProgramArguments(argc, argv), std::cout, std::cerr);
}
