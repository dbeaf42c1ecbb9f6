// The program's folder and the folders above it, as the stand-in's
// scenario describes them (none unless it says: nothing to distrust); the
// system directory TrustedInstaller's, as Windows ships it; the names of
// the accounts the tests' descriptors hold, as Windows gives them.
#include "rules/object_security.h"

#include <algorithm>
#include <iterator>

#include "vendor_standin/standin.h"

namespace {

struct Account {
    const char *Sid;
    const char *Name;
};

const Account kAccounts[] = {
    {"S-1-1-0", "Everyone"},
    {"S-1-5-4", "NT AUTHORITY\\INTERACTIVE"},
    {"S-1-5-7", "NT AUTHORITY\\ANONYMOUS LOGON"},
    {"S-1-5-11", "NT AUTHORITY\\Authenticated Users"},
    {"S-1-5-18", "NT AUTHORITY\\SYSTEM"},
    {"S-1-5-32-544", "BUILTIN\\Administrators"},
    {"S-1-5-32-545", "BUILTIN\\Users"},
    {"S-1-5-21-1-2-3-500", "KIOSK\\Administrator"},
    {"S-1-5-21-1-2-3-1001", "KIOSK\\kiosk"},
};

}  // namespace

std::vector<SecuredObject> ProgramChain()
{
    return standin::Current().ProgramChain;
}

std::vector<SecuredObject> ProgramChainOf(const std::string &)
{
    return standin::Current().ProgramChain;
}

std::string SystemDirectoryOwner()
{
    return "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

std::string AccountName(const std::string &Sid)
{
    const Account *const Found = std::find_if(
        std::begin(kAccounts), std::end(kAccounts), [&Sid](const Account &Known) { return Sid == Known.Sid; });
    return Found == std::end(kAccounts) ? std::string() : Found->Name;
}
