/*
 * Builds ad-hoc code signatures and resource seals for fixture bundles, writing the signature
 * blobs byte by byte and the seal through libplist. Sealing runs in a fixed order: the resource
 * seal is composed and written first, then the main executable is signed with the digests of that
 * text and of Info.plist in its special slots. A nested bundle has to be sealed before its parent,
 * whose seal records the nested code directory hash. Within an image, sizes are worked out and
 * load commands patched before any page is hashed, because the commands lie inside the hashed
 * bytes. The app builders at the end fill a bundle completely and seal it as their last step.
 */
#include "support/CodeSeal.h"

#include "signature/CodeSignature.h"
#include "scan/ResourceSeal.h"
#include "scan/MachOHeader.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ToolchainBinaries.h"

#include <fstream>
#include <iterator>
#include <plist/plist.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace CodeSeal {
namespace {

constexpr std::uint32_t segment64 = 0x19;
// codeDirectory records this size as the exponent 12 (2^12 = 4096), so the two have to change
// together.
constexpr std::uint64_t pageSize = 4096;
// The memory size of __LINKEDIT is rounded up to a multiple of this: 0x4001 bytes of content take
// 0x8000.
constexpr std::uint64_t segmentAlignment = 0x4000;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Permissions are read before the file is opened. A file that does not exist yet has unknown
// permissions, so the last step is skipped and it keeps the defaults it was created with.
void writeAll(const fs::path& file, const std::string& bytes)
{
    std::error_code error;
    const auto permissions = fs::status(file, error).permissions();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    out.close();
    if (permissions != fs::perms::unknown)
        fs::permissions(file, permissions);
}

// Looks at the entry itself without following links, so a symbolic link counts as absent even when
// it points to a regular file.
std::optional<std::string> readIfPresent(const fs::path& file)
{
    if (!fs::is_regular_file(fs::symlink_status(file)))
        return std::nullopt;
    return readAll(file);
}

// Turns a read beyond the end into an exception, so walking a cut-off image stops with an error
// instead of going on with a made-up value.
std::uint64_t le(const std::string& bytes, std::uint64_t at, int count)
{
    const auto value = MachOHeader::number(bytes, static_cast<std::int64_t>(at), count, true);
    if (!value)
        throw std::runtime_error("truncated Mach-O image");
    return *value;
}

// Overwrites bytes that have to exist already; the string is not grown. The value 0x1234 in two
// bytes is stored as 34 12.
void putLe(std::string& bytes, std::uint64_t at, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<std::uint64_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Signature blobs are big-endian, unlike the load commands that putLe patches: 12 in four bytes
// becomes 00 00 00 0C.
void appendBe(std::string& out, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string sha256(std::string_view bytes)
{
    return *CodeSignature::digest(CodeSignature::hashSha256, bytes);
}

// Zero stands for "not found", which cannot clash with a real offset because the commands start at
// byte 32, after the header.
struct Commands {
    std::uint64_t signatureCommand = 0; // offset of LC_CODE_SIGNATURE
    std::uint64_t linkeditCommand = 0;  // offset of the __LINKEDIT segment command
};

// Takes the number of commands from byte 16 of the header and steps from one to the next by the
// size each command states at its own offset 4.
Commands findCommands(const std::string& image)
{
    if (le(image, 0, 4) != 0xFEEDFACF)
        throw std::runtime_error("not a 64-bit little-endian Mach-O image");
    Commands found;
    std::uint64_t at = 32;
    for (std::uint64_t i = 0, count = le(image, 16, 4); i < count; ++i) {
        const std::uint64_t command = le(image, at, 4);
        if (command == CodeSignature::loadCommandCodeSignature)
            found.signatureCommand = at;
        // Eleven characters are compared, the ending zero included, so a segment whose name merely
        // begins with __LINKEDIT does not match.
        if (command == segment64 && image.compare(at + 8, 11, "__LINKEDIT\0", 11) == 0)
            found.linkeditCommand = at;
        at += le(image, at + 4, 4);
    }
    // signImage patches fields in both commands, so an image that lacks either one is refused
    // here.
    if (!found.signatureCommand || !found.linkeditCommand)
        throw std::runtime_error("image has no signature to replace");
    return found;
}

// The code directory's execute-segment fields, kept from the linker's signature.
std::string executableSegmentFields(const std::string& image, std::uint64_t signatureOffset)
{
    const std::string_view super = std::string_view(image).substr(signatureOffset);
    // The SuperBlob header takes 12 bytes and an index entry is a type followed by an offset, so
    // byte 16 holds where the first blob starts, counted from the start of the SuperBlob.
    const auto blobOffset = MachOHeader::number(super, 16, 4, false);
    if (blobOffset) {
        const std::string_view old = super.substr(*blobOffset);
        const auto version = MachOHeader::number(old, 8, 4, false);
        // The fields are the 24 bytes from offset 64, present from version 0x20400 on; 64 + 24 =
        // 88 is why at least 88 bytes are needed. An older or shorter directory falls through to
        // zeros of the same length.
        if (version && *version >= 0x20400 && old.size() >= 88)
            return std::string(old.substr(64, 24));
    }
    return std::string(24, '\0');
}

// Every type other than SHA-1 counts as 32 bytes long. Slot offsets and blob sizes rest on this,
// so a hash of another length needs its own case here.
std::uint64_t hashSize(std::uint8_t hashType)
{
    return hashType == CodeSignature::hashSha1 ? 20 : 32;
}

std::string hashOf(std::uint8_t hashType, std::string_view bytes)
{
    return *CodeSignature::digest(hashType, bytes);
}

// Lays out 88 fixed bytes, the identifier with its ending zero, the special slots and then one
// hash per page. The stated hash offset points at the first page hash, behind the special slots:
// for "Sample" with three SHA-256 slots it is 88 + 7 + 96 = 191.
std::string codeDirectory(const std::string& image, std::uint64_t codeLimit, const std::string& identifier,
                          const std::vector<std::string>& specialSlots, const std::string& execSegment,
                          std::uint8_t hashType)
{
    const std::uint64_t size = hashSize(hashType);
    // Rounds up, so a partly filled last page gets a slot too: a limit of 8193 bytes makes 3
    // slots.
    const std::uint64_t codeSlots = (codeLimit + pageSize - 1) / pageSize;
    const std::uint64_t identOffset = 88;
    const std::uint64_t hashOffset = identOffset + identifier.size() + 1 + specialSlots.size() * size;
    std::string cd;
    appendBe(cd, CodeSignature::codeDirectoryMagic, 4);
    appendBe(cd, hashOffset + codeSlots * size, 4);
    appendBe(cd, 0x20400, 4);
    appendBe(cd, 0x2, 4); // ad hoc
    appendBe(cd, hashOffset, 4);
    appendBe(cd, identOffset, 4);
    appendBe(cd, specialSlots.size(), 4);
    appendBe(cd, codeSlots, 4);
    appendBe(cd, codeLimit, 4);
    cd.push_back(static_cast<char>(size));
    cd.push_back(static_cast<char>(hashType));
    cd.push_back(0);
    // The page size as a power of two, matching pageSize.
    cd.push_back(12);
    appendBe(cd, 0, 4);  // spare2
    appendBe(cd, 0, 4);  // scatterOffset
    appendBe(cd, 0, 4);  // teamOffset
    appendBe(cd, 0, 4);  // spare3
    appendBe(cd, 0, 8);  // codeLimit64
    // The fields above add up to 64 bytes, so this string has to be exactly 24 bytes long for the
    // identifier to start at offset 88.
    cd += execSegment;
    cd += identifier;
    cd.push_back('\0');
    // Special slots count backwards from the hash offset, slot 1 lying directly before it. The
    // vector starts with slot 1, hence the reversed order: 3, 2, 1.
    for (auto slot = specialSlots.rbegin(); slot != specialSlots.rend(); ++slot)
        cd += *slot;
    // The last page ends at the code limit: with 5000 bytes the first hash covers 4096 bytes and
    // the second the remaining 904.
    for (std::uint64_t page = 0; page < codeSlots; ++page)
        cd += hashOf(hashType, std::string_view(image).substr(page * pageSize, std::min(pageSize, codeLimit - page * pageSize)));
    return cd;
}

// Twelve bytes: magic, its own length and a count of zero. The same bytes are hashed for special
// slot 2 and embedded by superBlob, so the two agree.
std::string emptyRequirements()
{
    std::string requirements;
    appendBe(requirements, 0xFADE0C01, 4);
    appendBe(requirements, 12, 4);
    appendBe(requirements, 0, 4);
    return requirements;
}

// Info.plist (slot 1), the requirement set (slot 2) and the resource seal (slot 3); zeros bind nothing.
std::vector<std::string> specialSlots(const std::optional<std::string>& infoPlist,
                                      const std::optional<std::string>& resources, std::uint8_t hashType)
{
    const std::string unbound(hashSize(hashType), '\0');
    return {infoPlist ? hashOf(hashType, *infoPlist) : unbound, hashOf(hashType, emptyRequirements()),
            resources ? hashOf(hashType, *resources) : unbound};
}

// The size of the SuperBlob signing `codeLimit` bytes: it does not depend on the hashes, so a
// Mach-O image's load commands can be fixed before they are hashed.
std::uint64_t superBlobSize(std::uint64_t codeLimit, const std::string& identifier, std::size_t slotCount,
                            std::uint8_t hashType)
{
    // Mirrors the layout of codeDirectory; a field added there has to be counted here as well,
    // since superBlob writes this result as its length.
    const std::uint64_t codeSlots = (codeLimit + pageSize - 1) / pageSize;
    const std::uint64_t cdSize = 88 + identifier.size() + 1 + (slotCount + codeSlots) * hashSize(hashType);
    // Header, two index entries, directory and requirement set. For 8192 bytes of code, the
    // identifier "Sample" and three SHA-256 slots the directory takes 88 + 7 + 5 × 32 = 255 bytes
    // and the whole 28 + 255 + 12 = 295.
    return 12 + 2 * 8 + cdSize + emptyRequirements().size();
}

// A SuperBlob with a code directory over the first `codeLimit` bytes of `code` and an empty
// requirement set.
std::string superBlob(const std::string& code, std::uint64_t codeLimit, const std::string& identifier,
                      const std::vector<std::string>& slots, const std::string& execSegment, std::uint8_t hashType)
{
    const std::string directory = codeDirectory(code, codeLimit, identifier, slots, execSegment, hashType);
    std::string super;
    appendBe(super, CodeSignature::superBlobMagic, 4);
    appendBe(super, superBlobSize(codeLimit, identifier, slots.size(), hashType), 4);
    // Two index entries follow, each a type and an offset from the start of the SuperBlob. The
    // code directory (type 0) begins right after the index at 12 + 2 × 8 = 28, the requirement set
    // (type 2) where the directory ends.
    appendBe(super, 2, 4);
    appendBe(super, 0, 4);
    appendBe(super, 28, 4);
    appendBe(super, 2, 4);
    appendBe(super, 28 + directory.size(), 4);
    super += directory;
    super += emptyRequirements();
    return super;
}

// Signs one image by replacing the signature at its end. Everything from the old signature's
// offset on is dropped, so the signature has to be the last data in the image.
std::string signImage(std::string image, const std::string& identifier, const std::optional<std::string>& infoPlist,
                      const std::optional<std::string>& resources, std::uint8_t hashType)
{
    const Commands commands = findCommands(image);
    const std::uint64_t dataOffset = le(image, commands.signatureCommand + 8, 4);
    // Has to be read before the resize below cuts the old signature off.
    const std::string execSegment = executableSegmentFields(image, dataOffset);
    const std::vector<std::string> slots = specialSlots(infoPlist, resources, hashType);
    // Rounded up to 16 bytes: a SuperBlob of 295 bytes reserves 304.
    const std::uint64_t dataSize = (superBlobSize(dataOffset, identifier, slots.size(), hashType) + 15) / 16 * 16;

    image.resize(dataOffset);
    // These commands lie in the pages about to be hashed. Patching them after superBlob has run
    // would leave the first page hashes wrong.
    putLe(image, commands.signatureCommand + 12, dataSize, 4);
    const std::uint64_t linkeditFileOffset = le(image, commands.linkeditCommand + 40, 8);
    // __LINKEDIT has to reach the new end of the file. With a segment offset of 0x8000, a
    // signature at 0x9000 and 0x130 bytes reserved, its file size is 0x1130 and its memory size
    // 0x4000.
    const std::uint64_t linkeditSize = dataOffset + dataSize - linkeditFileOffset;
    putLe(image, commands.linkeditCommand + 48, linkeditSize, 8);
    putLe(image, commands.linkeditCommand + 32, (linkeditSize + segmentAlignment - 1) / segmentAlignment * segmentAlignment, 8);

    std::string super = superBlob(image, dataOffset, identifier, slots, execSegment, hashType);
    // The padding lies outside the length the SuperBlob states for itself, but inside the size
    // given in the load command.
    super.resize(dataSize, '\0');
    return image + super;
}

fs::path detachedSignatureFile(const ResourceSeal::BundleLayout& layout)
{
    return layout.seal.parent_path() / CodeSignature::detachedSignatureName;
}

// The detached signature of a main executable that is not Mach-O: page hashes over the whole file.
void signDetached(const fs::path& executable, const fs::path& signatureFile, const std::string& identifier,
                  const std::optional<std::string>& infoPlist, const std::optional<std::string>& resources)
{
    const std::string code = readAll(executable);
    // The code limit is the full file size and the executable itself is not written. Its
    // execute-segment fields are zeros, as there is no linker signature to take them from.
    writeAll(signatureFile, superBlob(code, code.size(), identifier,
                                      specialSlots(infoPlist, resources, CodeSignature::hashSha256),
                                      std::string(24, '\0'), CodeSignature::hashSha256));
}

plist_t dataNode(const std::string& bytes)
{
    return plist_new_data(bytes.data(), bytes.size());
}

// A rule with no flags and weight 1 is written as a bare true. Others become a dictionary that
// lists only the flags that are set, plus the weight. The caller owns the returned node until it
// is put into a dictionary.
plist_t ruleNode(const ResourceSeal::Rule& rule)
{
    if (!rule.omit && !rule.optional && !rule.nested && rule.weight == 1)
        return plist_new_bool(1);
    plist_t node = plist_new_dict();
    if (rule.omit)
        plist_dict_set_item(node, "omit", plist_new_bool(1));
    if (rule.optional)
        plist_dict_set_item(node, "optional", plist_new_bool(1));
    if (rule.nested)
        plist_dict_set_item(node, "nested", plist_new_bool(1));
    plist_dict_set_item(node, "weight", plist_new_real(rule.weight));
    return node;
}

// The code directory hash of a signature: its first directory hashed by its own hash type, 20 bytes.
std::string cdhash(const CodeSignature::ReadResult& read)
{
    // A signature that cannot be read gives an empty string, not an error, and a longer digest
    // such as SHA-256 is cut from 32 to 20 bytes.
    const auto directory = read ? CodeSignature::blob(*read, 0) : std::nullopt;
    return directory ? hashOf(read->directories.front().hashType, *directory).substr(0, 20) : std::string();
}

// The hash of the first code directory of the nested code's main file, as seals record it.
std::string nestedHash(const fs::path& item)
{
    fs::path code = item;
    // A loose file is its own code; for a folder the main file is looked up through its
    // Info.plist.
    if (fs::is_directory(item)) {
        const auto layout = ResourceSeal::layout(item);
        plist_t info = nullptr;
        if (const auto bytes = readIfPresent(layout.infoPlist))
            plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &info);
        plist_t name = info ? plist_dict_get_item(info, "CFBundleExecutable") : nullptr;
        char* text = nullptr;
        if (name && plist_get_node_type(name) == PLIST_STRING)
            plist_get_string_val(name, &text);
        // Without a usable name this remains the folder itself, which readIfPresent reports as
        // absent, so the result is empty. `name` still belongs to `info`, whereas `text` is a
        // separate copy with its own free.
        code = layout.executableFolder / (text ? text : "");
        free(text);
        if (info)
            plist_free(info);
    }
    const auto bytes = readIfPresent(code);
    // A nested bundle whose main file is a script or the like has its signature beside its seal,
    // so the hash comes from there.
    if (bytes && fs::is_directory(item) && !ResourceSeal::isMachO(code)) {
        const auto detached = readIfPresent(detachedSignatureFile(ResourceSeal::layout(item)));
        if (!detached)
            return {};
        return cdhash(CodeSignature::readDetached(*detached, bytes->size()));
    }
    if (!bytes)
        return {};
    const auto parsed = MachOHeader::parse(code);
    const MachOHeader::Layout* slices = parsed ? &parsed.value() : nullptr;
    if (!slices || slices->slices.empty())
        return {};
    const auto& slice = slices->slices.front();
    return cdhash(CodeSignature::read(std::string_view(*bytes).substr(slice.offset, slice.size)));
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// Composes the CodeResources text without writing it. The main executable is named to collect
// because it is signed only afterwards, with the digest of this text inside, so its final bytes
// cannot be recorded here.
std::string resourceSeal(const ResourceSeal::BundleLayout& layout, const fs::path& executable,
                         const std::vector<ResourceSeal::Rule>& rules)
{
    const ResourceSeal::RuleSet ruleSet(rules);
    plist_t root = plist_new_dict();
    plist_t files = plist_new_dict();
    plist_t files2 = plist_new_dict();
    for (const auto& item : ResourceSeal::collect(layout.root, ruleSet, {executable})) {
        plist_t entry = plist_new_dict();
        if (item.kind == ResourceSeal::Item::Kind::link) {
            plist_dict_set_item(entry, "symlink", plist_new_string(fs::read_symlink(item.path).c_str()));
        } else if (item.kind == ResourceSeal::Item::Kind::nestedCode) {
            const std::string hash = nestedHash(item.path);
            plist_dict_set_item(entry, "cdhash", dataNode(hash));
            // The requirement repeats the recorded hash as hex digits, so both have to come from
            // the same nestedHash call.
            plist_dict_set_item(entry, "requirement", plist_new_string(("cdhash H\"" + hex(hash) + "\"").c_str()));
        } else {
            const std::string bytes = readAll(item.path);
            const std::string sha1 = *CodeSignature::digest(CodeSignature::hashSha1, bytes);
            plist_dict_set_item(entry, "hash", dataNode(sha1));
            plist_dict_set_item(entry, "hash2", dataNode(sha256(bytes)));
            if (item.rule.optional)
                plist_dict_set_item(entry, "optional", plist_new_bool(1));
            // Only regular files enter the first-version dictionary, as a bare SHA-1; links and
            // nested code appear in `files2` alone.
            plist_dict_set_item(files, item.relative.c_str(), dataNode(sha1));
        }
        plist_dict_set_item(files2, item.relative.c_str(), entry);
    }
    plist_t rules2 = plist_new_dict();
    for (const auto& rule : rules)
        plist_dict_set_item(rules2, rule.pattern.c_str(), ruleNode(rule));
    // The first-version rules are fixed and do not follow `rules`; only `rules2` reflects what the
    // caller passed.
    plist_t rules1 = plist_new_dict();
    plist_dict_set_item(rules1, "^Resources/", plist_new_bool(1));
    plist_dict_set_item(rules1, "^version.plist$", plist_new_bool(1));
    plist_dict_set_item(root, "files", files);
    plist_dict_set_item(root, "files2", files2);
    plist_dict_set_item(root, "rules", rules1);
    plist_dict_set_item(root, "rules2", rules2);

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    plist_free(root);
    return text;
}

// Gives nothing when Info.plist is absent or cannot be parsed, or when the key is missing or not a
// string. Both callers turn that into an exception.
std::optional<std::string> executableName(const fs::path& infoPlist)
{
    const auto bytes = readIfPresent(infoPlist);
    if (!bytes)
        return std::nullopt;
    plist_t info = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &info);
    std::optional<std::string> name;
    plist_t node = info ? plist_dict_get_item(info, "CFBundleExecutable") : nullptr;
    if (node && plist_get_node_type(node) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        name = text;
        free(text);
    }
    if (info)
        plist_free(info);
    return name;
}

} // namespace

void signExecutable(const fs::path& file, const std::string& identifier, const std::optional<std::string>& infoPlist,
                    const std::optional<std::string>& resources, std::uint8_t hashType)
{
    const std::string bytes = readAll(file);
    const auto parsed = MachOHeader::parse(file);
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    if (!layout)
        throw std::runtime_error("not a Mach-O file: " + file.string());
    if (!layout->fat) {
        writeAll(file, signImage(bytes, identifier, infoPlist, resources, hashType));
        return;
    }
    std::vector<std::string> slices;
    // Signing can change a slice's length, so the universal file is put together again from the
    // signed slices, in the fat format it had, instead of being patched in place.
    for (const auto& slice : layout->slices)
        slices.push_back(signImage(bytes.substr(slice.offset, slice.size), identifier, infoPlist, resources, hashType));
    writeAll(file, MachOBuilder::universal(slices, layout->format));
}

void seal(const fs::path& bundle)
{
    seal(bundle, ResourceSeal::usualRules());
}

void seal(const fs::path& bundle, const std::vector<ResourceSeal::Rule>& rules, std::uint8_t hashType)
{
    const auto layout = ResourceSeal::layout(bundle);
    const auto name = executableName(layout.infoPlist);
    if (!name)
        throw std::runtime_error("bundle without CFBundleExecutable: " + bundle.string());
    const fs::path executable = layout.executableFolder / *name;
    // A freshly built bundle has no such folder yet, and writeAll does not create parent folders.
    fs::create_directories(layout.seal.parent_path());
    const std::string seal = resourceSeal(layout, executable, rules);
    // The bytes written here and the string handed to the signer have to be identical, as special
    // slot 3 is their digest.
    writeAll(layout.seal, seal);
    // `hashType` reaches only the Mach-O branch. The identifier is the bundle's folder name
    // without its extension, so Sample.app is signed as "Sample".
    if (ResourceSeal::isMachO(executable))
        signExecutable(executable, bundle.stem().string(), readIfPresent(layout.infoPlist), seal, hashType);
    else
        signDetached(executable, detachedSignatureFile(layout), bundle.stem().string(), readIfPresent(layout.infoPlist), seal);
}

void keepFirstVersionOnly(const fs::path& bundle, std::uint8_t hashType)
{
    const auto layout = ResourceSeal::layout(bundle);
    const std::string bytes = readAll(layout.seal);
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root || !plist_dict_get_item(root, "files2"))
        throw std::runtime_error("no second-version seal in " + bundle.string());
    // Copies are needed because a node belongs to one parent, and removing the second-version
    // entries below frees the originals. `files` thus ends up with the richer `files2` entries,
    // not bare SHA-1 values.
    plist_dict_set_item(root, "files", plist_copy(plist_dict_get_item(root, "files2")));
    plist_dict_set_item(root, "rules", plist_copy(plist_dict_get_item(root, "rules2")));
    plist_dict_remove_item(root, "files2");
    plist_dict_remove_item(root, "rules2");
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    const std::string seal(xml, length);
    plist_to_xml_free(xml);
    plist_free(root);
    writeAll(layout.seal, seal);
    const auto name = executableName(layout.infoPlist);
    if (!name)
        throw std::runtime_error("bundle without CFBundleExecutable: " + bundle.string());
    signExecutable(layout.executableFolder / *name, bundle.stem().string(), readIfPresent(layout.infoPlist), seal,
                   hashType);
}

void sealDeep(const fs::path& bundle)
{
    const auto layout = ResourceSeal::layout(bundle);
    const ResourceSeal::RuleSet rules(ResourceSeal::usualRules());
    // The list is complete before the first nested bundle changes. Loose nested code files keep
    // the signature they have; only folders are sealed again.
    for (const auto& item : ResourceSeal::collect(layout.root, rules, {}))
        if (item.kind == ResourceSeal::Item::Kind::nestedCode && fs::is_directory(item.path))
            sealDeep(item.path);
    seal(bundle);
}

fs::path sealedApp(const fs::path& folder, bool withOutsideLink)
{
    BundleBuilder app = BundleBuilder::app(folder / "Sample.app", "Sample", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    app.file("Contents/Resources/icon.png", fillerBytes(3000, 1))
        .lproj("Contents/Resources", "fr", {400, 500})
        .lproj("Contents/Resources", "de", {300})
        .file("Contents/Resources/Base.lproj/Main.nib", fillerBytes(700, 2))
        .link("Contents/Resources/current.png", "icon.png")
        .file("Contents/PkgInfo", "APPL????");
    const fs::path version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
    // framework() returns the version folder relative to the bundle, so this language belongs to
    // the framework and is covered by the framework's own seal.
    app.lproj(version / "Resources", "fr", {250});
    if (withOutsideLink)
        app.link("Contents/Resources/escape", "/etc");
    // Has to stay last: anything added after sealing would be missing from the seal.
    sealDeep(app.path());
    return app.path();
}

fs::path sealedLanguageApp(const fs::path& folder, const std::string& name, bool withFramework)
{
    BundleBuilder bundle = BundleBuilder::app(folder / (name + ".app"), name,
                                              ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    // fr and ja together hold 6000 + 3000 + 2000 = 11000 bytes; the framework's fr adds 700 more.
    bundle.lproj("Contents/Resources", "fr", {6000, 3000})
        .lproj("Contents/Resources", "ja", {2000})
        .lproj("Contents/Resources", "de", {1000})
        .lproj("Contents/Resources", "en", {1000})
        .lproj("Contents/Resources", "Base", {500})
        .file("Contents/Resources/data.bin", 5000);
    if (withFramework) {
        const fs::path version = bundle.framework("Engine", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
        bundle.lproj(version / "Resources", "fr", {700});
    }
    sealDeep(bundle.path());
    return bundle.path();
}

fs::path unsignedLanguageApp(const fs::path& folder, const std::string& name)
{
    BundleBuilder bundle = BundleBuilder::app(folder / (name + ".app"), name,
                                              ToolchainBinaries::bytes(ToolchainBinaries::unsignedArm64Executable()));
    // The same language sizes as in sealedLanguageApp, without Base and data.bin. No sealDeep
    // follows, so no seal is written.
    bundle.lproj("Contents/Resources", "fr", {6000, 3000})
        .lproj("Contents/Resources", "ja", {2000})
        .lproj("Contents/Resources", "de", {1000})
        .lproj("Contents/Resources", "en", {1000});
    return bundle.path();
}

} // namespace CodeSeal
