#include "platform/RootOwnership.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace RootOwnership {

bool onlyRootCanChange(const fs::path& path)
{
    if (!path.is_absolute())
        return false;
    // Walked from the item up, each part as written: a ".." or "." would name another folder than
    // the one checked, so such a path is not trusted at all.
    for (const auto& part : path)
        if (part == ".." || part == ".")
            return false;
    for (fs::path at = path;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (at == at.parent_path())
            return true;
    }
}

} // namespace RootOwnership
