/*
 * Reduces an item to device, inode and owner, and carries the three numbers through a text and
 * back so that a later step can compare them with what it then finds.
 */
#include "change/Identity.h"

#include "change/ChangeFailure.h"
#include "platform/Errors.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <sys/stat.h>

namespace {

bool parseNumber(std::string_view text, unsigned long long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Without the check of the end, "12x" would pass as 12, because from_chars stops at the first
    // character it cannot use.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

Identity Identity::of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw osError(errno, path);
    return {info.st_dev, info.st_ino, info.st_uid};
}

std::string Identity::text() const
{
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(owner);
}

Identity Identity::parse(const std::string& text)
{
    unsigned long long parts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The last part runs to the end of the text, so a fourth one is refused: "1:2:3:4" leaves
        // "3:4", which is no number.
        const std::size_t end = i < 2 ? text.find(':', start) : text.size();
        if (end == std::string::npos || !parseNumber(std::string_view(text).substr(start, end - start), parts[i]))
            throw ChangeFailure::stopped("parvela-apply: malformed identity: " + text);
        start = end + 1;
    }
    return {static_cast<dev_t>(parts[0]), static_cast<ino_t>(parts[1]), static_cast<uid_t>(parts[2])};
}
