/*
 * Converts between time points and a fixed UTC text form, with a caller-chosen separator between
 * hour, minute and second. Both directions must be given the same separator.
 */
#include "platform/UtcStamp.h"

#include <cstdio>
#include <ctime>

namespace UtcStamp {

std::string format(std::chrono::system_clock::time_point time, char separator)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    const std::string pattern = std::string("%Y-%m-%dT%H") + separator + "%M" + separator + "%SZ";
    char text[32];
    std::strftime(text, sizeof text, pattern.c_str(), &utc);
    return text;
}

std::optional<std::chrono::system_clock::time_point> parse(const std::string& text, char separator)
{
    const std::string format = std::string("%4d-%2d-%2dT%2d") + separator + "%2d" + separator + "%2dZ%n";
    std::tm utc{};
    int consumed = 0;
    // %n stores the length only once the closing Z has matched; without it `consumed` stays 0 and
    // the text is refused. Trailing characters also fail: "2025-03-14T09:26:53Z" must consume all
    // 20.
    if (std::sscanf(text.c_str(), format.c_str(), &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour, &utc.tm_min,
                    &utc.tm_sec, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&utc));
}

} // namespace UtcStamp
