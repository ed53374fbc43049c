/*
 * Maps the machine field of uname to one of two names; a failed call also gives x86_64.
 */
#include "scan/HostArchitecture.h"

#include <cstring>
#include <sys/utsname.h>

namespace HostArchitecture {

std::string current()
{
    struct utsname name {};
    if (::uname(&name) == 0 && (std::strcmp(name.machine, "aarch64") == 0 || std::strcmp(name.machine, "arm64") == 0))
        return "arm64";
    return "x86_64";
}

} // namespace HostArchitecture
