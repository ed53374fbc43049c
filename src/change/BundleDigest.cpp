/*
 * Computes one SHA-256 over a folder tree by walking it depth first and feeding each item into a
 * shared hash. The walk opens each entry relative to its parent's descriptor, feeds type, path and
 * mode, and then the contents, the link target or the entries below. The order of these calls is
 * part of the result, so a change to the order or form of what is fed changes every digest. The
 * first item that cannot be read ends the walk with an exception, and no digest is returned.
 */
#include "change/BundleDigest.h"

#include "change/ChangeFailure.h"
#include "change/TreeRemoval.h"
#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// With O_NOFOLLOW and O_DIRECTORY the open fails when the name is a link or anything but a folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class TreeHash {
public:
    TreeHash() : context_(EVP_MD_CTX_new())
    {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw ChangeFailure::stopped("SHA-256 is not available");
    }

    // Every field with its length first, so no two different trees feed the same bytes.
    void field(std::string_view bytes)
    {
        // The length goes in as eight bytes in the machine's own byte order. Without it, the
        // fields ab and c would feed the same bytes as a and bc.
        const std::uint64_t length = bytes.size();
        add(&length, sizeof length);
        add(bytes.data(), bytes.size());
    }

    void item(char type, const std::string& relative, mode_t mode)
    {
        field(std::string_view(&type, 1));
        field(relative);
        // Write permission for group and others is left out, so 0775 counts as 0755 and 0664 as
        // 0644. Set-id and sticky bits do not count either.
        const std::uint32_t bits = mode & 0755;
        add(&bits, sizeof bits);
    }

    // Here the length follows the bytes, because it is counted while reading in pieces of 1 MiB; a
    // size taken beforehand could differ from what is actually read.
    void contents(int fd, const std::string& path)
    {
        std::vector<char> buffer(1 << 20);
        std::uint64_t total = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw ChangeFailure::system(errno, path);
            if (got == 0)
                break;
            add(buffer.data(), static_cast<std::size_t>(got));
            total += static_cast<std::uint64_t>(got);
        }
        add(&total, sizeof total);
    }

    // Finishes the context, so it may be called only once and nothing can be added afterwards.
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1)
            throw ChangeFailure::stopped("SHA-256 failed");
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // The high half of the byte comes first: 0x3f gives 3, then f.
            text += digits[digest[i] >> 4];
            text += digits[digest[i] & 15];
        }
        return text;
    }

private:
    void add(const void* bytes, std::size_t size)
    {
        if (size > 0 && EVP_DigestUpdate(context_.get(), bytes, size) != 1)
            throw ChangeFailure::stopped("SHA-256 failed");
    }

    std::unique_ptr<EVP_MD_CTX, FreeContext> context_;
};

// OpenSSL keeps state per thread until the thread ends; a restore digests on a detached worker
// that may still be ending when the program exits, so the state is let go as soon as the digest is
// done (OpenSSL sets it up again should the thread need it later).
struct ThreadStateRelease {
    ~ThreadStateRelease() { OPENSSL_thread_stop(); }
};

struct Walk {
    TreeHash& hash;
    bool english;

    void folder(int fd, const std::string& path, const std::string& relative)
    {
        std::vector<std::string> names = entriesOf(fd, path);
        // Folder listings come in no fixed order; sorting by bytes makes equal trees feed their
        // items in the same sequence.
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            entry(fd, path + "/" + name, relative.empty() ? name : relative + "/" + name, name);
    }

    void entry(int parent, const std::string& path, const std::string& relative, const std::string& name)
    {
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            throw ChangeFailure::system(errno, path);
        if (S_ISLNK(info.st_mode))
            return link(parent, path, relative, name, info);
        if (S_ISDIR(info.st_mode))
            return subfolder(parent, path, relative, name);
        if (!S_ISREG(info.st_mode))
            throw ChangeFailure::stopped(notAsPlanned(path, english));
        // The name is opened anew after the check above, so the mode hashed below comes from the
        // opened file, the same one whose bytes are read.
        RegularFile file = RegularFile::openAt(parent, name);
        if (!file.isOpen())
            throw file.refusal() == RegularFile::Refusal::cannotOpen ? ChangeFailure::system(file.error(), path)
                                                                     : ChangeFailure::stopped(notAsPlanned(path, english));
        hash.item('f', relative, file.status().st_mode);
        hash.contents(file.fd(), path);
    }

    void link(int parent, const std::string& path, const std::string& relative, const std::string& name,
              const struct stat& info)
    {
        // One byte more than the reported size reveals a link that grew in between. With a size of
        // 5 the buffer holds 6, and a result of 6 may be a cut-off target, so it is refused.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(parent, name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            throw ChangeFailure::system(length < 0 ? errno : ENAMETOOLONG, path);
        target.resize(static_cast<std::size_t>(length));
        // A link's own permission bits have no effect, so a constant stands in for them.
        hash.item('l', relative, 0);
        hash.field(target);
    }

    void subfolder(int parent, const std::string& path, const std::string& relative, const std::string& name)
    {
        FileDescriptor fd(::openat(parent, name.c_str(), folderFlags));
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
            throw ChangeFailure::system(errno, path);
        // The folder is fed before its entries, so even an empty one counts.
        hash.item('d', relative, info.st_mode);
        folder(fd.get(), path, relative);
    }
};

} // namespace

std::string bundleDigest(const AnchoredFolder& parent, const std::string& name, bool english)
{
    const std::string path = parent.path() == "/" ? "/" + name : parent.path() + "/" + name;
    FileDescriptor fd(::openat(parent.fd(), name.c_str(), folderFlags));
    if (!fd.valid())
        throw ChangeFailure::system(errno, path);
    // Declared before the hash and therefore destroyed after it: the digest context is freed
    // first, then the thread's state, also when an exception leaves the function.
    const ThreadStateRelease release;
    TreeHash hash;
    Walk walk{hash, english};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw ChangeFailure::system(errno, path);
    // The top folder is entered with an empty path, so its own name is not part of the digest and
    // a copy under another name still matches.
    hash.item('d', "", info.st_mode);
    walk.folder(fd.get(), path, "");
    return hash.hex();
}
