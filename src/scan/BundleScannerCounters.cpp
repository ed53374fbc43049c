/*
 * Holds the one Counters instance shared by all callers.
 */
#include "scan/BundleScannerCounters.h"

namespace BundleScanner {

Counters& counters()
{
    static Counters shared;
    return shared;
}

} // namespace BundleScanner
