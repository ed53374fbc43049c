// The update engine's feed parser on arbitrary documents, and the choice of a release from what
// it returns. Version comparison must be a consistent ordering of the builds the feed names.
#include "FuzzSupport.h"

#include "updates/engine/UpdateFeed.h"

#include <QStringList>

using FuzzSupport::require;

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

void checkOrdering(const QStringList& versions)
{
    for (const auto& a : versions) {
        require(UpdateFeed::compareVersions(a, a) == 0, "a version differs from itself");
        for (const auto& b : versions) {
            const int ab = sign(UpdateFeed::compareVersions(a, b));
            require(ab == -sign(UpdateFeed::compareVersions(b, a)), "version comparison is not antisymmetric");
            for (const auto& c : versions)
                if (ab <= 0 && sign(UpdateFeed::compareVersions(b, c)) <= 0)
                    require(UpdateFeed::compareVersions(a, c) <= 0, "version comparison is not transitive");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList versions;
    if (const auto items = UpdateFeed::parse(document)) {
        for (const auto& item : *items) {
            require(!item.build.isEmpty(), "an item without a build");
            if (versions.size() < 6)
                versions << item.build;
        }
        UpdateFeed::choose(*items, "10", "12.0");
        if (!items->empty())
            UpdateFeed::choose(*items, "1", "99", items->front().build);
    }
    // The raw lines as version texts too, so the comparison sees more than well-formed builds.
    // (Short lines only: the ordering is checked on every triple, which long lines would make slow.)
    for (const auto& line : QString::fromUtf8(document).split('\n'))
        if (versions.size() < 8 && line.size() <= 64)
            versions << line;
    checkOrdering(versions);
    return 0;
}
