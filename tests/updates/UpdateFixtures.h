#pragma once
#include "support/BuildFolder.h"
#include "support/EventLoopWait.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct evp_pkey_st;

// A test-only Ed25519 key pair, generated afresh for each use; it never leaves the test process.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    QString publicKey() const;                       // base64 of the raw 32 bytes
    QString sign(const QByteArray& message) const;   // base64 of the 64-byte signature

private:
    evp_pkey_st* key_;
};

// One entry of an archive built for a test.
struct ArchiveEntry {
    enum class Type { file, folder, symlink, hardlink, fifo };
    std::string path;
    Type type = Type::file;
    std::string content;   // file content, or the target of a link
    int mode = 0644;
};

inline ArchiveEntry folderEntry(std::string path) { return {std::move(path), ArchiveEntry::Type::folder, {}, 0755}; }
inline ArchiveEntry fileEntry(std::string path, std::string content) { return {std::move(path), ArchiveEntry::Type::file, std::move(content), 0644}; }
inline ArchiveEntry linkEntry(std::string path, std::string target) { return {std::move(path), ArchiveEntry::Type::symlink, std::move(target), 0777}; }
inline ArchiveEntry hardlinkEntry(std::string path, std::string target) { return {std::move(path), ArchiveEntry::Type::hardlink, std::move(target), 0644}; }
inline ArchiveEntry fifoEntry(std::string path) { return {std::move(path), ArchiveEntry::Type::fifo, {}, 0644}; }

// Writes a gzip-compressed tar archive with exactly these entries, in order.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// The entries of a bundle folder `name` (e.g. "parVELA.app") with an Info.plist and an executable
// shell script `Contents/MacOS/parVELA` running `script`.
std::vector<ArchiveEntry> bundleEntries(const std::string& name, const std::string& identifier,
                                        const std::string& version, const std::string& build,
                                        const std::string& script, const std::string& extraPlist = {});

// Creates the same bundle on disk below `folder`.
std::filesystem::path makeBundle(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& identifier, const std::string& version, const std::string& build,
                                 const std::string& script, const std::string& extraPlist = {});

// The Info.plist entries that point an updater at `feedURL` with `publicKey`; `signedFeed` adds
// the entry saying whether the feed must be signed (left out: the updater's default).
std::string updaterPlistEntries(const QString& feedURL, const QString& publicKey,
                                std::optional<bool> signedFeed = std::nullopt);

