// The program's folder and the folders above it, as the stand-in's
// scenario describes them (none unless it says: nothing to distrust); an
// administrator's run has an elevated user of its own.
#include "object_security.h"

#include "standin/standin.h"

std::vector<SecuredObject> ProgramChain()
{
    return standin::Current().ProgramChain;
}

std::vector<SecuredObject> ProgramChainOf(const std::string &)
{
    return standin::Current().ProgramChain;
}

std::string ElevatedUserSid()
{
    return standin::Current().Session.Where.Administrator ? "S-1-5-21-1-2-3-500" : std::string();
}
