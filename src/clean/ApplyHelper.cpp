#include "clean/ApplyHelper.h"

#include "clean/ShellQuote.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/RootOwnership.h"
#include "platform/SystemTools.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ApplyHelper {

bool installed()
{
    const std::filesystem::path helper = SystemTools::applyHelper();
    // The mark tells an installation from a build folder that happens to be root's; the check of
    // ownership makes sure that neither the mark nor the helper could have been placed by a user.
    std::filesystem::path mark = helper;
    mark += installedMarkSuffix;
    struct stat info {};
    return ::lstat(helper.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0 &&
           RootOwnership::onlyRootCanChange(helper) && RootOwnership::onlyRootCanChange(mark);
}

Result<Passed, std::string> check(bool english)
{
    // An installed helper may have been stripped or rebuilt by a packager; only root could have.
    if (installed())
        return Passed();
    const std::filesystem::path helper = SystemTools::applyHelper();
    if (expectedDigest().empty())
        return AppText::choose(english, "Prüfsumme des Hilfsprogramms unbekannt: ", "The helper's checksum is unknown: ") +
               helper.string();
    const int fd = ::open(helper.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return helper.string() + ": " + std::strerror(errno);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular || static_cast<std::uint64_t>(info.st_size) != expectedSize())
        return AppText::choose(english, "Hilfsprogramm wurde verändert: ", "The helper was modified: ") + helper.string();
    return Passed();
}

std::string installStep(bool english)
{
    const std::string message = BundleCleaner::shellQuote(
        AppText::choose(english, "Das Hilfsprogramm für die Administratoränderungen wurde verändert. Es wurde nichts geändert.",
                        "The helper for the administrator changes was modified. Nothing was changed."));
    const std::string copy = "\"$parvela_home/parvela-apply\"";
    // Read without following a link and without waiting: whatever now lies at the helper's path in
    // the user-writable bundle (a FIFO held open, a link, a folder) gives a copy that is not the
    // built helper, and the digest comparison below refuses it like any other swap.
    const std::string read = "{ /bin/dd " + BundleCleaner::shellQuote("if=" + SystemTools::applyHelper().string()) +
                             " of=" + copy + " bs=65536 iflag=nofollow,nonblock,count_bytes count=" +
                             std::to_string(expectedSize()) + " 2>/dev/null || :; }";
    // A fixed parent: root's own /tmp, never a TMPDIR the caller chose.
    return "umask 077 && parvela_home=$(/usr/bin/mktemp -d -p /tmp parvela-apply.XXXXXXXXXX) && trap '/bin/rm -rf -- "
           "\"$parvela_home\"' EXIT && " + read + " && /bin/chmod 700 " + copy + " && if [ \"$(/usr/bin/sha256sum < " +
           copy + ")\" != '" + expectedDigest() + "  -' ]; then /usr/bin/printf '%s\\n' " + message + " >&2; exit " +
           std::to_string(helperMismatchStatus) + "; fi && parvela_apply=" + copy;
}

std::optional<std::vector<std::string>> argumentsOf(const std::string& command)
{
    const std::string head = std::string(call) + " ";
    if (!command.starts_with(head))
        return std::nullopt;
    return BundleCleaner::shellWords(std::string_view(command).substr(head.size()));
}

} // namespace ApplyHelper
