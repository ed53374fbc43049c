/*
 * Looks up the version and build texts in a bundle's info and puts a default in place of a key
 * that gives no string, so callers need not handle a missing value.
 */
#include "updates/BWKVersion.h"

#include "platform/OwnBundle.h"
#include "scan/PathPolicy.h"

namespace BWKVersion {

QString of(const std::filesystem::path& bundle)
{
    const auto version = PathPolicy::bundleInfo(bundle).string("CFBundleShortVersionString");
    return version ? QString::fromStdString(*version) : QStringLiteral("1.0.0");
}

QString current()
{
    return of(OwnBundle::url());
}

QString buildOf(const std::filesystem::path& bundle, const QString& fallback)
{
    const auto build = PathPolicy::bundleInfo(bundle).string("CFBundleVersion");
    return build ? QString::fromStdString(*build) : fallback;
}

} // namespace BWKVersion
