#include "clean/ApplyHelper.h"

#include "clean/ShellQuote.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/SystemTools.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ApplyHelper {

std::optional<std::string> problem(bool english)
{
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
    return std::nullopt;
}

std::string installStep(bool english)
{
    const std::string message = BundleCleaner::shellQuote(
        AppText::choose(english, "Das Hilfsprogramm für die Administratoränderungen wurde verändert. Es wurde nichts geändert.",
                        "The helper for the administrator changes was modified. Nothing was changed."));
    const std::string copy = "\"$parvela_home/parvela-apply\"";
    return "umask 077 && parvela_home=$(/usr/bin/mktemp -d -t parvela-apply.XXXXXXXXXX) && trap '/bin/rm -rf -- "
           "\"$parvela_home\"' EXIT && /usr/bin/head -c " +
           std::to_string(expectedSize()) + " -- " + BundleCleaner::shellQuote(SystemTools::applyHelper().string()) +
           " > " + copy + " && /bin/chmod 700 " + copy + " && if [ \"$(/usr/bin/sha256sum < " + copy + ")\" != '" +
           expectedDigest() + "  -' ]; then /usr/bin/printf '%s\\n' " + message +
           " >&2; exit " + std::to_string(helperMismatchStatus) + "; fi && parvela_apply=" + copy;
}

} // namespace ApplyHelper
