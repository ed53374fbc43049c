#pragma once
#include "scan/AppScan.h"

#include <vector>

namespace AppNameOrder {

// Sorts ascending by name the way the user's locale compares words, ignoring case; records with
// equal names keep their order.
void sortByName(std::vector<AppScan>& scans);

} // namespace AppNameOrder
