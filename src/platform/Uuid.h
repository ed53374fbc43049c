#pragma once
#include <string>

namespace Uuid {

// A random version-4 UUID in upper-case 8-4-4-4-12 text form.
std::string make();

} // namespace Uuid
