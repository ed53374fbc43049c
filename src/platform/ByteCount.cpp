#include "platform/ByteCount.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace ByteCount {
namespace {

struct CloseFormat {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

// `value` in the decimal form of `locale`, grouped, with `minFraction` to
// `maxFraction` fraction digits; empty when the locale services fail.
std::string decimal(double value, const char* locale, int minFraction, int maxFraction)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, CloseFormat> format(unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status));
    if (U_FAILURE(status))
        return {};
    unum_setAttribute(format.get(), UNUM_GROUPING_USED, 1);
    unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, minFraction);
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, maxFraction);

    UChar wide[64];
    const int32_t length = unum_formatDouble(format.get(), value, wide, 64, nullptr, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    char utf8[256];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, wide, length, &status);
    if (U_FAILURE(status))
        return {};
    return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

} // namespace

std::string text(std::int64_t bytes, bool english)
{
    const char* form = english ? "en_US" : "de_DE";
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const char* unit = english ? (magnitude == 1 ? "byte" : "bytes") : "Byte";
        return decimal(static_cast<double>(bytes), form, 0, 0) + ' ' + unit;
    }

    static const std::array<const char*, 6> units = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Two fraction digits from MB up: a notice of "1.97 MB" and a report of "2 MB" for one run
    // would read as two different numbers.
    static const std::array<int, 6> fractionDigits = {0, 2, 2, 2, 2, 2};
    const double sign = bytes < 0 ? -1.0 : 1.0;
    double scaled = magnitude;
    for (std::size_t index = 0; index < units.size(); ++index) {
        scaled /= 1000.0;
        const double factor = std::pow(10.0, fractionDigits[index]);
        const double rounded = std::round(scaled * factor) / factor;
        // 999 999 bytes round to 1000 KB; that is shown as 1 MB instead.
        if (rounded < 1000 || index + 1 == units.size())
            return decimal(sign * rounded, form, 0, fractionDigits[index]) + ' ' + units[index];
    }
    return {};
}

} // namespace ByteCount
