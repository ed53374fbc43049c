#include "change/ChangeFailure.h"

#include <cerrno>
#include <cstring>

ChangeFailure ChangeFailure::system(int error, const std::string& path)
{
    return ChangeFailure(path + ": " + std::strerror(error), error);
}

bool ChangeFailure::wantsMoreRights() const
{
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}
