/*
 * Makes the errors a change throws, from a reason in words or from an errno; both functions only
 * build and return them, so the caller has to write the throw.
 */
#include "change/ChangeFailure.h"

#include <cerrno>
#include <cstring>

namespace ChangeFailure {

VarnholtError stopped(const std::string& message)
{
    return VarnholtError(VarnholtCode::changeStopped, message);
}

VarnholtError system(int error, const std::string& path)
{
    const bool moreRightsHelp = error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
    return VarnholtError(moreRightsHelp ? VarnholtCode::changeNeedsRights : VarnholtCode::changeStopped,
                         path + ": " + std::strerror(error));
}

} // namespace ChangeFailure
