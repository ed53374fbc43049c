/*
 * Builds the material the update tests work on: a signing key, gzip-compressed tar archives and
 * small program bundles. A bundle exists in two forms, as archive entries and as files on disk,
 * and both take their Info.plist and script from the same two helpers, so equal arguments give
 * equal contents. The updater's plist entries are plain text that callers pass in as the extra
 * part of either form. Arguments go into the XML unescaped, so they must already be valid there.
 */
#include "updates/UpdateFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

TestSigningKey::TestSigningKey() : key_(nullptr)
{
    // EVP_PKEY_keygen allocates the key itself when the pointer it is given is null, which is why
    // key_ starts as nullptr.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_) != 1)
        throw std::runtime_error("cannot generate a test key");
    EVP_PKEY_CTX_free(context);
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(key_);
}

QString TestSigningKey::publicKey() const
{
    // The length is the buffer's capacity going in and the written size coming out. An Ed25519
    // public key has 32 bytes, which become 44 base64 characters.
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return QString::fromLatin1(raw.toBase64());
}

QString TestSigningKey::sign(const QByteArray& message) const
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes the message itself. For the same reason the
    // message must go through the one-shot EVP_DigestSign and not through separate update calls.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(context);
    return QString::fromLatin1(signature.toBase64());
}

void writeArchive(const fs::path& file, const std::vector<ArchiveEntry>& entries)
{
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    // Restricted pax writes plain ustar headers and adds pax headers only for entries that need
    // them.
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write archive");
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, mode_t(item.mode));
        switch (item.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A tar header stores the size ahead of the data, so it must be set before the header
            // is written.
            archive_entry_set_size(entry, la_int64_t(item.content.size()));
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Overrides the permission set above: a folder gets 0755 whatever its mode field says.
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        case ArchiveEntry::Type::hardlink:
            // A hard link is a regular-file entry that names its target. It has no size and gets
            // no data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.content.c_str());
            break;
        case ArchiveEntry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(out, entry);
        // For links, content holds the target and is already in the header, so only plain files
        // write it as data.
        if (item.type == ArchiveEntry::Type::file && !item.content.empty())
            archive_write_data(out, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the end of the archive; the file is complete only
    // after this.
    archive_write_close(out);
    archive_write_free(out);
}

namespace {

std::string infoPlist(const std::string& identifier, const std::string& version, const std::string& build,
                      const std::string& extra)
{
    // `extra` must consist of whole key and value pairs, since it lands directly inside the dict.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
           "<key>CFBundleExecutable</key><string>parVELA</string>"
           "<key>CFBundleShortVersionString</key><string>" + version + "</string>"
           "<key>CFBundleVersion</key><string>" + build + "</string>" + extra + "</dict></plist>\n";
}

std::string shellScript(const std::string& script)
{
    return "#!/bin/sh\n" + script + "\n";
}

} // namespace

std::vector<ArchiveEntry> bundleEntries(const std::string& name, const std::string& identifier,
                                        const std::string& version, const std::string& build,
                                        const std::string& script, const std::string& extraPlist)
{
    using T = ArchiveEntry::Type;
    // Each folder precedes what it contains, so an extractor working in order finds the parents in
    // place.
    return {
        {name, T::folder, {}, 0755},
        {name + "/Contents", T::folder, {}, 0755},
        {name + "/Contents/MacOS", T::folder, {}, 0755},
        {name + "/Contents/Info.plist", T::file, infoPlist(identifier, version, build, extraPlist), 0644},
        {name + "/Contents/MacOS/parVELA", T::file, shellScript(script), 0755},
    };
}

fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& identifier,
                    const std::string& version, const std::string& build, const std::string& script,
                    const std::string& extraPlist)
{
    const fs::path bundle = folder / name;
    fs::create_directories(bundle / "Contents" / "MacOS");
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // the next step.
    std::ofstream(bundle / "Contents" / "Info.plist") << infoPlist(identifier, version, build, extraPlist);
    const fs::path executable = bundle / "Contents" / "MacOS" / "parVELA";
    std::ofstream(executable) << shellScript(script);
    // A newly created file has no execute permission, and the script could not be started without
    // it.
    fs::permissions(executable, fs::perms(0755));
    return bundle;
}

std::string updaterPlistEntries(const QString& feedURL, const QString& publicKey, std::optional<bool> signedFeed)
{
    std::string entries = "<key>BWKUpdateFeedURL</key><string>" + feedURL.toStdString() +
                          "</string><key>BWKUpdatePublicEDKey</key><string>" + publicKey.toStdString() + "</string>";
    // An unset value writes no key at all, which differs from false: that writes an explicit
    // <false/>.
    if (signedFeed)
        entries += std::string("<key>BWKUpdateRequireSignedFeed</key>") + (*signedFeed ? "<true/>" : "<false/>");
    return entries;
}
