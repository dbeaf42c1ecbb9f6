// The machine's policy, as the stand-in's scenario gives it (none unless it
// says), in the two views of 64-bit Windows.
#include "kx7modes/policy.h"

#include <algorithm>

#include "vendor_standin/standin.h"

bool RegistryHasTwoViews()
{
    return true;
}

PolicyViewRead ReadPolicyView(RegistryView View, unsigned long /*Access*/, const std::vector<std::string> &Names)
{
    PolicyViewRead Read;
    Read.View = View;
    Read.Error = kErrorFileNotFound;
    for (const PolicyViewRead &Given : standin::Current().Policy) {
        if (Given.View != View) {
            continue;
        }
        Read.Error = 0;
        std::copy_if(Given.Values.begin(),
                     Given.Values.end(),
                     std::back_inserter(Read.Values),
                     [&Names](const RegistryValue &Value) {
                         return std::find(Names.begin(), Names.end(), Value.Name) != Names.end();
                     });
    }
    return Read;
}
