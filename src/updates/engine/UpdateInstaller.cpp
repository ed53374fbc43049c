/*
 * Works on bundles as folders on disk: it makes a hidden staging folder beside the installed
 * bundle, checks what was unpacked there, swaps the two and starts the result. The functions share
 * no state, so the caller keeps the order: staging folder, findBundle, requireNewerBuild, replace,
 * relaunch, and discard last, because by then the old bundle lies in the staging folder. Refused
 * checks and failed system calls are thrown as UpdateError, except that relaunch returns false and
 * discard drops its errors.
 */
#include "updates/engine/UpdateInstaller.h"

#include "platform/BWKVersion.h"
#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "scan/PathPolicy.h"
#include "updates/engine/UpdateFeed.h"

#include <QProcess>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace UpdateInstaller {
namespace {

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

QString systemError(int number, const fs::path& path)
{
    return QString::fromStdString(systemErrorText(number, path));
}

} // namespace

fs::path makeStagingFolder(const fs::path& bundle)
{
    // For /opt/Name.app the pattern is /opt/.Name.app.update-XXXXXX; mkdtemp writes the random
    // ending into the string itself, so it cannot be const. Updater::removeLeftoverStaging looks
    // for the same prefix, so both must change together.
    std::string pattern = (bundle.parent_path() / ("." + bundle.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw UpdateError::engine(UpdateError::notInstallable, systemError(errno, bundle.parent_path()));
    return pattern;
}

fs::path findBundle(const fs::path& folder, const std::string& identifier)
{
    std::vector<fs::path> bundles;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".app")
            bundles.push_back(it->path());
    }
    // The loop also stops on a read error, and a partial listing must not be counted as the whole.
    if (error)
        throw UpdateError::engine(UpdateError::archiveInvalid, systemError(error.value(), folder));
    if (bundles.size() != 1)
        throw UpdateError::engine(UpdateError::archiveInvalid,
                                  QStringLiteral("The archive holds %1 application bundles instead of one.").arg(bundles.size()));
    const fs::path& bundle = bundles.front();
    // is_directory follows links, so a link to a folder elsewhere would pass it; the link test
    // comes first.
    if (PathPolicy::isLink(bundle) || !fs::is_directory(bundle, error))
        throw UpdateError::engine(UpdateError::archiveInvalid, QStringLiteral("%1 is not a bundle folder.").arg(text(bundle.filename())));
    const auto found = PathPolicy::bundleID(bundle);
    if (!found || *found != identifier)
        throw UpdateError::engine(UpdateError::archiveInvalid,
                                  QStringLiteral("The bundle in the archive has the identifier \"%1\" instead of \"%2\".")
                                      .arg(QString::fromStdString(found.value_or("")), QString::fromStdString(identifier)));
    return bundle;
}

QString requireNewerBuild(const fs::path& bundle, const QString& offeredBuild, const QString& installedBuild)
{
    const QString found = QString::fromStdString(BWKVersion::buildIn(bundle).value_or(""));
    if (found.trimmed().isEmpty())
        throw UpdateError::engine(UpdateError::archiveInvalid, QStringLiteral("The bundle in the archive names no build."));
    // With build 41 offered and 40 installed, a bundle of build 39 stops here; one of build 40
    // that was offered as 40 stops at the next test.
    if (UpdateFeed::compareVersions(found, offeredBuild) != 0)
        throw UpdateError::engine(UpdateError::archiveInvalid,
                                  QStringLiteral("The bundle in the archive is build \"%1\"; the feed offered build \"%2\".")
                                      .arg(found, offeredBuild));
    if (UpdateFeed::compareVersions(found, installedBuild) <= 0)
        throw UpdateError::engine(UpdateError::archiveInvalid,
                                  QStringLiteral("The bundle in the archive is build \"%1\", not newer than the installed build \"%2\".")
                                      .arg(found, installedBuild));
    return found;
}

void replace(const fs::path& bundle, const fs::path& replacement)
{
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // EINVAL and ENOSYS mean that the file system or the kernel has no exchange, and only they
    // lead to the fallback; other errors, such as missing permission, are reported at once.
    if (errno != EINVAL && errno != ENOSYS)
        throw UpdateError::engine(UpdateError::installFailed, systemError(errno, bundle));
    // File systems without an exchange: two renames, undoing the first if the second fails.
    const fs::path aside = replacement.parent_path() / ".previous.app";
    if (::rename(bundle.c_str(), aside.c_str()) != 0)
        throw UpdateError::engine(UpdateError::installFailed, systemError(errno, bundle));
    if (::rename(replacement.c_str(), bundle.c_str()) != 0) {
        // The undoing rename may overwrite errno, so the cause is kept first.
        const int failure = errno;
        ::rename(aside.c_str(), bundle.c_str());
        throw UpdateError::engine(UpdateError::installFailed, systemError(failure, bundle));
    }
    ::rename(aside.c_str(), replacement.c_str());
}

bool relaunch(const fs::path& bundle)
{
    const auto program = BundleExecutable::mainExecutable(bundle);
    if (!program)
        return false;
    return QProcess::startDetached(text(*program), {}, text(bundle.parent_path()));
}

void discard(const fs::path& staging)
{
    std::error_code error;
    fs::remove_all(staging, error);
}

} // namespace UpdateInstaller
