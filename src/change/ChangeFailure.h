#pragma once
#include "platform/Errors.h"

#include <string>

// Why one change stopped, thrown as the VarnholtError every caller catches; its message is the whole
// text shown for it (by the administrator script or by the cleaner).
namespace ChangeFailure {

// What was found is not what was planned, or the change cannot be made for a reason more rights
// would not remove: code changeStopped.
VarnholtError stopped(const std::string& message);

// The system refused a step with `error` (errno): "<path>: <strerror>". Code changeNeedsRights when
// more rights could make the change — the user's were refused, or a limit that binds only the user
// (quota, blocks reserved for root) was reached — else changeStopped.
VarnholtError system(int error, const std::string& path);

} // namespace ChangeFailure
