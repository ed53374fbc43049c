#pragma once
#include "clean/BundleCleaner.h"

#include <exception>

// The value of a `clean` whose bundle was cleaned; otherwise the error that stopped it is thrown,
// so a test fails with it, or checks it as it checks any thrown error.
inline BundleCleaner::Cleaned orThrow(BundleCleaner::Cleaned cleaned)
{
    if (cleaned.failure)
        std::rethrow_exception(cleaned.failure);
    return cleaned;
}
