/*
 * Turns the raw bytes of a thin Mach-O image, or of a detached SuperBlob, into an
 * EmbeddedSignature and compares its hashes with supplied bytes. `read` finds the signature's
 * range in the load commands and, like `readDetached`, hands it to `superBlob`, which parses each
 * code directory. The result then goes to `checkPages`, `slotMatches` and `slotBound`, which keep
 * no state. Parsing shows only that the structure fits its bounds; no hash is compared until
 * `checkPages` or `slotMatches` runs.
 */
#include "signature/CodeSignature.h"

#include "scan/MachOHeader.h"

#include <algorithm>
#include <openssl/evp.h>

namespace CodeSignature {
namespace {

using MachOHeader::number;

// Signature blobs store their numbers big-endian whatever the image's byte order is, so neither
// this nor be64 takes an order from the caller.
std::optional<std::uint32_t> be32(std::string_view bytes, std::uint64_t offset)
{
    const auto value = number(bytes, static_cast<std::int64_t>(offset), 4, false);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint64_t> be64(std::string_view bytes, std::uint64_t offset)
{
    return number(bytes, static_cast<std::int64_t>(offset), 8, false);
}

// Types 2 and 3 share SHA-256 because they differ only in length; `digest` does the shortening. A
// null result ends up in checkPages as an unsupported hash type.
const EVP_MD* algorithm(std::uint8_t hashType)
{
    switch (hashType) {
    case hashSha1:
        return EVP_sha1();
    case hashSha256:
    case hashSha256Truncated:
        return EVP_sha256();
    case hashSha384:
        return EVP_sha384();
    default:
        return nullptr;
    }
}

bool allZero(const std::string& hash)
{
    return std::all_of(hash.begin(), hash.end(), [](char c) { return c == 0; });
}

struct LoadCommands {
    bool little = true;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> signature; // dataoff, datasize
};

// The failure is the reason, as one line.
Result<LoadCommands, std::string> loadCommands(std::string_view image)
{
    // Read big-endian, the magic reveals the byte order: a little-endian 64-bit image starts with
    // the bytes CF FA ED FE and gives 0xCFFAEDFE, a big-endian one gives 0xFEEDFACF. A universal
    // file has another magic and is refused, so callers pass one slice at a time.
    const auto magic = number(image, 0, 4, false);
    LoadCommands result;
    std::uint64_t headerSize = 0;
    if (magic == 0xCFFAEDFE) {
        headerSize = 32;
    } else if (magic == 0xCEFAEDFE) {
        headerSize = 28;
    } else if (magic == 0xFEEDFACF) {
        headerSize = 32;
        result.little = false;
    } else if (magic == 0xFEEDFACE) {
        headerSize = 28;
        result.little = false;
    } else {
        return std::string("not a Mach-O image");
    }
    const auto count = number(image, 16, 4, result.little);
    const auto size = number(image, 20, 4, result.little);
    if (!count || !size || headerSize + *size > image.size())
        return std::string("the load commands do not fit in the file");
    std::uint64_t at = headerSize;
    const std::uint64_t end = headerSize + *size;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto command = number(image, static_cast<std::int64_t>(at), 4, result.little);
        const auto commandSize = number(image, static_cast<std::int64_t>(at + 4), 4, result.little);
        // A command holds at least its own 8 bytes of type and size. Without that minimum, a size
        // of 0 would leave `at` in place and read the same command again.
        if (!command || !commandSize || *commandSize < 8 || at + *commandSize > end)
            return std::string("the load commands are malformed");
        if (*command == loadCommandCodeSignature) {
            const auto offset = number(image, static_cast<std::int64_t>(at + 8), 4, result.little);
            const auto length = number(image, static_cast<std::int64_t>(at + 12), 4, result.little);
            // Type, size, data offset and data length take 4 bytes each, hence 16. A second
            // signature command is refused, so there is no doubt which signature applies.
            if (*commandSize < 16 || !offset || !length || result.signature)
                return std::string("the signature load command is malformed");
            result.signature = {{static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*length)}};
        }
        at += *commandSize;
    }
    return result;
}

std::optional<CodeDirectory> codeDirectory(std::string_view blob)
{
    const auto length = be32(blob, 4);
    const auto version = be32(blob, 8);
    const auto flags = be32(blob, 12);
    const auto hashOffset = be32(blob, 16);
    const auto identOffset = be32(blob, 20);
    const auto specialCount = be32(blob, 24);
    const auto codeCount = be32(blob, 28);
    const auto codeLimit = be32(blob, 32);
    if (!length || *length != blob.size() || !version || !flags || !hashOffset || !identOffset || !specialCount ||
        !codeCount || !codeLimit || blob.size() < 40)
        return std::nullopt;

    CodeDirectory directory;
    directory.version = *version;
    directory.flags = *flags;
    directory.hashSize = static_cast<std::uint8_t>(blob[36]);
    directory.hashType = static_cast<std::uint8_t>(blob[37]);
    directory.pageSizeLog2 = static_cast<std::uint8_t>(blob[39]);
    directory.codeLimit = *codeLimit;
    // From this version on, a 64-bit limit at offset 56 can replace the 32-bit one; zero there
    // leaves the 32-bit value in force.
    if (*version >= 0x20300) {
        const auto limit64 = be64(blob, 56);
        if (!limit64)
            return std::nullopt;
        if (*limit64 != 0)
            directory.codeLimit = *limit64;
    }
    // The cap of 32 keeps the shift in checkPages well below 64, where shifting a 64-bit value
    // becomes undefined.
    if (directory.hashSize == 0 || directory.pageSizeLog2 > 32)
        return std::nullopt;

    const std::uint64_t hashSize = directory.hashSize;
    // Special slots lie before hashOffset, counting backwards, and code slots after it. With
    // hashOffset 200, hashSize 32 and 3 special slots, slot 1 starts at 168 and slot 3 at 104, so
    // hashOffset must be at least 96. Checking this first keeps the subtraction below from
    // wrapping.
    if (*hashOffset < static_cast<std::uint64_t>(*specialCount) * hashSize ||
        *hashOffset + static_cast<std::uint64_t>(*codeCount) * hashSize > blob.size())
        return std::nullopt;
    for (std::uint64_t slot = 1; slot <= *specialCount; ++slot)
        directory.specialSlots.emplace_back(blob.substr(*hashOffset - slot * hashSize, hashSize));
    for (std::uint64_t slot = 0; slot < *codeCount; ++slot)
        directory.codeSlots.emplace_back(blob.substr(*hashOffset + slot * hashSize, hashSize));

    if (*identOffset >= blob.size())
        return std::nullopt;
    const std::size_t identEnd = blob.find('\0', *identOffset);
    if (identEnd == std::string_view::npos)
        return std::nullopt;
    directory.identifier = std::string(blob.substr(*identOffset, identEnd - *identOffset));
    return directory;
}

// Type 0 is the primary code directory, 0x1000 to 0x1004 are alternates. One malformed directory
// among them fails the whole signature.
bool isCodeDirectorySlot(std::uint32_t type)
{
    return type == 0 || (type >= 0x1000 && type < 0x1005);
}

const std::string invalidSignature = "invalid signature (code or signature have been modified)";

// Parses the SuperBlob `super`, which signs the code before `offset`.
ReadResult superBlob(std::string_view super, std::uint64_t offset)
{
    const auto magic = be32(super, 0);
    const auto length = be32(super, 4);
    const auto count = be32(super, 8);
    // The index needs a 12-byte header and 8 bytes per entry, so 3 entries need 36. `length` may
    // be smaller than `super`, as the space reserved by the load command can be padded; blobs are
    // then confined to `length`.
    if (super.size() < 12 || magic != superBlobMagic || !length || *length > super.size() || *length < 12 || !count ||
        12 + static_cast<std::uint64_t>(*count) * 8 > *length)
        return invalidSignature;

    EmbeddedSignature signature;
    signature.offset = offset;
    signature.size = super.size();
    const std::string_view blobs = super.substr(0, *length);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = be32(blobs, 12 + 8 * static_cast<std::uint64_t>(i));
        const auto at = be32(blobs, 16 + 8 * static_cast<std::uint64_t>(i));
        const auto blobLength = at ? be32(blobs, *at + 4) : std::nullopt;
        if (!type || !at || !blobLength || *blobLength < 8 || static_cast<std::uint64_t>(*at) + *blobLength > blobs.size())
            return invalidSignature;
        const std::string_view blob = blobs.substr(*at, *blobLength);
        signature.blobs.emplace_back(*type, std::string(blob));
        if (isCodeDirectorySlot(*type)) {
            auto directory = be32(blob, 0) == codeDirectoryMagic ? codeDirectory(blob) : std::nullopt;
            if (!directory)
                return invalidSignature;
            signature.directories.push_back(std::move(*directory));
        }
    }
    // Without a directory the loop in checkPages would have nothing to compare and would pass.
    if (signature.directories.empty())
        return invalidSignature;
    return signature;
}

} // namespace

std::optional<std::string> digest(std::uint8_t hashType, std::string_view bytes)
{
    const EVP_MD* md = algorithm(hashType);
    if (!md)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1)
        return std::nullopt;
    if (hashType == hashSha256Truncated)
        length = 20;
    return std::string(reinterpret_cast<const char*>(out), length);
}

ReadResult read(std::string_view image)
{
    const auto commands = loadCommands(image);
    if (!commands)
        return commands.failure();
    if (!commands->signature)
        return std::string("code object is not signed at all");
    const auto [offset, size] = *commands->signature;
    // Both fields are 32 bits wide, so the sum cannot wrap in 64. The offset is handed on as the
    // amount of code before the signature, which checkPages requires codeLimit to equal.
    if (static_cast<std::uint64_t>(offset) + size > image.size())
        return invalidSignature;
    return superBlob(image.substr(offset, size), offset);
}

ReadResult readDetached(std::string_view super, std::uint64_t codeLimit)
{
    return superBlob(super, codeLimit);
}

Result<Passed, std::string> checkPages(std::string_view image, const EmbeddedSignature& signature)
{
    const std::string& modified = invalidSignature;
    for (const auto& directory : signature.directories) {
        // Everything before the signature must be covered, and nothing of the signature itself.
        if (directory.codeLimit != signature.offset || directory.codeLimit > image.size())
            return modified;
        // An exponent of 0 means the whole code is one page, and the floor of 1 avoids dividing by
        // zero when there is no code. With exponent 12 and codeLimit 10000, `pages` is 14095 /
        // 4096 = 3, and the last page covers the remaining 10000 - 8192 = 1808 bytes.
        const std::uint64_t pageSize = directory.pageSizeLog2 ? (std::uint64_t{1} << directory.pageSizeLog2)
                                                              : std::max<std::uint64_t>(directory.codeLimit, 1);
        const std::uint64_t pages = (directory.codeLimit + pageSize - 1) / pageSize;
        if (directory.codeSlots.size() != pages)
            return modified;
        for (std::uint64_t page = 0; page < pages; ++page) {
            const std::uint64_t start = page * pageSize;
            const std::uint64_t length = std::min(pageSize, directory.codeLimit - start);
            const auto hash = digest(directory.hashType, image.substr(start, length));
            // A hashSize that disagrees with the hash type is caught here; otherwise the
            // comparison below would report it as modified code.
            if (!hash || hash->size() != directory.hashSize)
                return std::string("unsupported hash type in the code directory");
            if (*hash != directory.codeSlots[page])
                return modified;
        }
    }
    return Passed();
}

bool slotMatches(const EmbeddedSignature& signature, int slot, const std::optional<std::string>& bytes)
{
    for (const auto& directory : signature.directories) {
        if (slot < 1 || static_cast<std::size_t>(slot) > directory.specialSlots.size())
            continue;
        const std::string& bound = directory.specialSlots[static_cast<std::size_t>(slot) - 1];
        if (allZero(bound))
            continue;
        // A non-zero hash promises that the item exists, so its absence is a mismatch.
        if (!bytes)
            return false;
        const auto hash = digest(directory.hashType, *bytes);
        if (!hash || *hash != bound)
            return false;
    }
    return true;
}

// One binding directory is enough here, while slotMatches needs every binding directory to agree.
bool slotBound(const EmbeddedSignature& signature, int slot)
{
    return std::any_of(signature.directories.begin(), signature.directories.end(), [&](const CodeDirectory& directory) {
        return slot >= 1 && static_cast<std::size_t>(slot) <= directory.specialSlots.size() &&
               !allZero(directory.specialSlots[static_cast<std::size_t>(slot) - 1]);
    });
}

// The first index entry of this type wins if there are several. The bytes include the blob's own
// 8-byte header, because the special slot's hash covers the blob as a whole.
std::optional<std::string> blob(const EmbeddedSignature& signature, std::uint32_t type)
{
    for (const auto& [slot, bytes] : signature.blobs)
        if (slot == type)
            return bytes;
    return std::nullopt;
}

} // namespace CodeSignature
