#include "window/AppNameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

namespace AppNameOrder {

namespace {

// The user's locale; the POSIX locale of a bare environment collates by code point (every capital
// before every small letter), so it stands for "no preference" and the root order is used instead.
icu::Locale userLocale()
{
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string name = locale.getName();
    if (name.empty() || name == "c" || name == "C" || name.find("POSIX") != std::string::npos)
        return icu::Locale::getRoot();
    return locale;
}

} // namespace

void sortByName(std::vector<AppScan>& scans)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(userLocale(), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator)
        return;
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);

    std::vector<icu::UnicodeString> names;
    names.reserve(scans.size());
    for (const AppScan& scan : scans)
        names.push_back(icu::UnicodeString::fromUTF8(scan.name));

    std::vector<std::size_t> order(scans.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(names[a], names[b], compareStatus) == UCOL_LESS;
    });

    std::vector<AppScan> sorted;
    sorted.reserve(scans.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(scans[index]));
    scans = std::move(sorted);
}

} // namespace AppNameOrder
