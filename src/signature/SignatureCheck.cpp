/*
 * Decides whether a bundle or a single executable matches its signature, and gives the first
 * reason found when it does not. `verify` normalizes the path, and `checkPath` sends folders to
 * `checkBundle` and other items to `checkCode`. `checkBundle` reads the bound files, has
 * `checkCode` tie their bytes to the executable's signature, and only then lets `checkResources`
 * compare the disk with the seal. That order matters, because the seal's entries carry weight only
 * once the signature has confirmed the seal itself. With the deep option, nested code goes through
 * `checkPath` again.
 */
#include "signature/SignatureCheck.h"

#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "platform/RegularFile.h"
#include "scan/MachOHeader.h"
#include "scan/PathPolicy.h"
#include "scan/ResourceSeal.h"
#include "signature/CodeSignature.h"

#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace SignatureCheck {
namespace {

const std::string sealBroken = "a sealed resource is missing or invalid";

// Passed, or the reason the code does not verify.
using Verdict = Result<Passed, std::string>;

// A regular file mapped read-only for the lifetime of the object; a link, a FIFO or a device is
// not opened (RegularFile), so nothing waits for a writer.
class MappedFile {
public:
    explicit MappedFile(const fs::path& file)
    {
        const RegularFile opened = RegularFile::open(file);
        if (!opened.isOpen())
            return;
        size_ = static_cast<std::size_t>(opened.size());
        // mmap refuses a length of 0, so an empty file counts as a success without a mapping.
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        // A mapping stays valid after its descriptor is closed, so `opened` may end with the
        // constructor.
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, opened.fd(), 0);
        if (data != MAP_FAILED) {
            data_ = static_cast<const char*>(data);
            ok_ = true;
        }
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    // The view is empty both for an empty file and for one that could not be mapped, so callers
    // ask ok() first.
    std::string_view bytes() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// A file the signature binds (Info.plist, the seal, the detached signature), read whole with a
// bound. A missing or unreadable one is absent, as it always was; a link, a FIFO, a device or an
// oversized one is a failure of its own.
using BoundFile = Result<std::optional<std::string>, std::string>;

// The outer Result separates a refused file from the rest, the inner optional a present file from
// an absent one. Callers decide what absence means: checkBundle cannot go on without an
// Info.plist, while a missing detached signature matters only to code that is not Mach-O.
BoundFile boundFile(const fs::path& file, const RegularFile::Contents& contents, const std::string& what)
{
    if (contents)
        return std::optional<std::string>(*contents);
    switch (contents.failure().refusal) {
    case RegularFile::Refusal::none:
    case RegularFile::Refusal::cannotOpen:
        return std::optional<std::string>();
    case RegularFile::Refusal::symbolicLink:
    case RegularFile::Refusal::notRegular:
        return what + " must be a regular file: " + file.string();
    case RegularFile::Refusal::tooLarge:
        return what + " is too large to be read: " + file.string();
    case RegularFile::Refusal::readFailed:
        break;
    }
    return systemErrorText(contents.failure().error, file);
}

using ResourceSeal::BundleLayout;

// What the bundle around an executable offers to its signature's special slots.
struct BoundItems {
    std::optional<std::string> infoPlist;
    std::optional<std::string> resources;
    std::optional<std::string> detachedSignature; // signs a main executable that is not Mach-O
};

Verdict verifySignature(std::string_view code, const CodeSignature::ReadResult& read, const BoundItems& bound)
{
    if (!read)
        return read.failure();
    const auto& signature = *read;
    if (auto pages = CodeSignature::checkPages(code, signature); !pages)
        return pages;
    if (!CodeSignature::slotMatches(signature, CodeSignature::slotInfoPlist, bound.infoPlist))
        return std::string("invalid Info.plist (plist or signature have been modified)");
    // slotMatches would also reject a missing seal; asking slotBound first gives that case its own
    // reason.
    if (CodeSignature::slotBound(signature, CodeSignature::slotResources) && !bound.resources)
        return std::string("code has no resources but signature indicates they must be present");
    if (!CodeSignature::slotMatches(signature, CodeSignature::slotResources, bound.resources))
        return std::string("invalid resource directory (directory or signature have been modified)");
    // These items live in the SuperBlob itself, so the bytes to hash come from there and not from
    // the bundle. A slot that binds a blob the SuperBlob does not hold fails, because `blob` then
    // returns nothing.
    for (const auto& [slot, type] : {std::pair{CodeSignature::slotRequirements, 2u},
                                     std::pair{CodeSignature::slotEntitlements, 5u},
                                     std::pair{CodeSignature::slotDerEntitlements, 7u}}) {
        if (!CodeSignature::slotMatches(signature, slot, CodeSignature::blob(signature, type)))
            return std::string("invalid signature (code or signature have been modified)");
    }
    return Passed();
}

Verdict checkCode(const fs::path& file, const BoundItems& bound)
{
    MappedFile mapped(file);
    if (!mapped.ok())
        return "the main executable or Info.plist must be a regular file: " + file.string();
    // The detached signature is used only on this path; a Mach-O file is judged by the signatures
    // inside its slices.
    if (!ResourceSeal::isMachO(file)) {
        if (!bound.detachedSignature)
            return std::string("code object is not signed at all");
        const auto code = mapped.bytes();
        return verifySignature(code, CodeSignature::readDetached(*bound.detachedSignature, code.size()), bound);
    }
    const auto parsed = MachOHeader::parse(file);
    if (!parsed)
        return std::string("code object is not signed at all");
    // Every slice must verify against the same bundle items. Each is cut out first, because the
    // offsets in its load commands count from the start of the slice, not of the universal file.
    for (const auto& slice : parsed->slices) {
        if (slice.offset + slice.size > mapped.bytes().size())
            return std::string("code object is not signed at all");
        const auto image = mapped.bytes().substr(slice.offset, slice.size);
        if (auto verified = verifySignature(image, CodeSignature::read(image), bound); !verified)
            return verified;
    }
    return Passed();
}

// Declared early because the calls form a cycle: checkPath, checkBundle, checkResources and back
// to checkPath for nested code.
Verdict checkPath(const fs::path& path, Options options);

Verdict checkLink(const ResourceSeal::Item& item, const ResourceSeal::Entry& entry, const fs::path& bundle,
                  Options options)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(item.path, error);
    // The link's text is compared as written, not where it leads: a recorded "Versions/A" does not
    // match "./Versions/A".
    if (error || !entry.symlink || *entry.symlink != target.string())
        return sealBroken + ": " + item.path.string();
    if (options.strict) {
        // A relative target counts from the folder that holds the link. Both paths are made
        // canonical before the comparison, so a link in the path to the bundle itself does not
        // make an inner target look like an outer one.
        const fs::path resolved = target.is_absolute() ? target : item.path.parent_path() / target;
        if (!PathPolicy::contains(PathPolicy::canonical(bundle), PathPolicy::canonical(resolved)))
            return "invalid destination for symbolic link in bundle: " + item.path.string();
    }
    return Passed();
}

Verdict checkFile(const ResourceSeal::Item& item, const ResourceSeal::Entry& entry)
{
    const MappedFile mapped(item.path);
    // The entry tells which kind of hash it stores. A file that cannot be mapped gets no digest
    // and fails like a changed one, whereas an empty file is hashed normally.
    const auto actual = mapped.ok()
        ? CodeSignature::digest(entry.sha1 ? CodeSignature::hashSha1 : CodeSignature::hashSha256, mapped.bytes())
        : std::nullopt;
    if (!entry.hash || !actual || *entry.hash != *actual)
        return sealBroken + ": " + item.path.string();
    return Passed();
}

Verdict checkResources(const fs::path& bundle, const BundleLayout& layout, const fs::path& executable,
                       const std::optional<std::string>& sealBytes, const std::optional<ResourceSeal::Contents>& seal,
                       Options options)
{
    // checkCode has passed by now, so the signature does not bind a seal. The bundle may then hold
    // nothing that the usual rules would seal besides its executable.
    if (!sealBytes) {
        const ResourceSeal::RuleSet usual(ResourceSeal::usualRules());
        if (!ResourceSeal::collect(layout.root, usual, {executable}).empty())
            return std::string("code has no resources but signature indicates they must be present");
        return Passed();
    }
    if (!seal)
        return std::string("invalid resource directory (directory or signature have been modified)");
    const ResourceSeal::RuleSet ruleSet(seal->rules);

    std::vector<fs::path> unreadable;
    // The main executable is excluded because its signature contains the hash of the seal; a seal
    // that also held the executable's hash would be circular.
    const auto items = ResourceSeal::collect(layout.root, ruleSet, {executable}, &unreadable, &seal->files);
    if (!unreadable.empty())
        return sealBroken + ": " + unreadable.front().string();
    std::set<std::string> seen;
    for (const auto& item : items) {
        seen.insert(item.relative);
        const auto entry = seal->files.find(item.relative);
        if (entry == seal->files.end()) {
            if (options.strict)
                return "a file was added that is not sealed: " + item.path.string();
            continue;
        }
        // An item that is neither a link nor a file is nested code. Without the deep option its
        // presence is enough and its contents are not examined.
        Verdict verdict = Passed();
        if (item.kind == ResourceSeal::Item::Kind::link)
            verdict = checkLink(item, entry->second, bundle, options);
        else if (item.kind == ResourceSeal::Item::Kind::file)
            verdict = checkFile(item, entry->second);
        else if (options.deep)
            verdict = checkPath(item.path, options);
        if (!verdict)
            return verdict;
    }
    // The loop above goes from the disk to the seal, this one from the seal to the disk. If the
    // seal names a, b and c but only a and c were found, b is not in `seen` and fails unless it
    // may be missing.
    for (const auto& [relative, entry] : seal->files)
        if (!seen.count(relative) && !ResourceSeal::mayBeMissing(ruleSet, relative, entry))
            return sealBroken + ": " + (layout.root / relative).string();
    return Passed();
}

Verdict checkBundle(const fs::path& bundle, Options options)
{
    const BundleLayout layout = ResourceSeal::layout(bundle);
    // The same bytes give the executable's name and are later hashed for the Info.plist slot, so
    // both uses see one state of the file.
    const BoundFile info = boundFile(layout.infoPlist, RegularFile::read(layout.infoPlist, RegularFile::propertyListLimit),
                                     "Info.plist");
    if (!info)
        return info.failure();
    const auto& infoBytes = *info;
    const auto infoDictionary = infoBytes ? PropertyList::parseDictionary(*infoBytes) : std::nullopt;
    const auto executableName = infoDictionary ? BundleExecutable::name(*infoDictionary) : std::nullopt;
    if (!executableName)
        return std::string("bundle format unrecognized, invalid, or unsuitable");
    const fs::path executable = layout.executableFolder / *executableName;
    // symlink_status does not follow links, so an executable that is a link is refused here.
    if (!fs::is_regular_file(fs::symlink_status(executable)))
        return "the main executable or Info.plist must be a regular file: " + executable.string();

    // One call supplies both the bytes that checkCode hashes and the contents that checkResources
    // relies on; separate reads could see two different seals.
    const ResourceSeal::SealFile sealFile = ResourceSeal::readSeal(layout.seal);
    const BoundFile seal = boundFile(layout.seal, sealFile.bytes, "the resource seal");
    const fs::path detachedFile = layout.seal.parent_path() / CodeSignature::detachedSignatureName;
    const BoundFile detached = boundFile(detachedFile, ResourceSeal::readSealFile(detachedFile), "the detached signature");
    // Only a refused file stops the check here; an absent one is a success without bytes and
    // passes on to checkCode.
    for (const auto* part : {&seal, &detached})
        if (!*part)
            return part->failure();
    const auto& sealBytes = *seal;
    if (auto code = checkCode(executable, {infoBytes, sealBytes, *detached}); !code)
        return code;
    return checkResources(bundle, layout, executable, sealBytes, sealFile.contents, options);
}

Verdict checkPath(const fs::path& path, Options options)
{
    std::error_code error;
    // Links are not followed here either: one that leads to a folder goes to checkCode, where
    // MappedFile does not open it.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status))
        return path.string() + ": No such file or directory";
    if (fs::is_directory(status))
        return checkBundle(path, options);
    // Code on its own has no bundle items to offer, so a non-zero hash in its Info.plist or
    // resources slot fails, and a file that is not Mach-O counts as unsigned.
    return checkCode(path, {});
}

} // namespace

Result<Passed, std::string> verify(const fs::path& path, Options options)
{
    // Some filesystem calls below take no error_code and throw instead; callers still get a
    // one-line reason.
    try {
        return checkPath(PathPolicy::standardized(path), options);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace SignatureCheck
