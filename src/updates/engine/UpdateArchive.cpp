/*
 * Unpacks an archive with libarchive, entry by entry, into one folder and throws on the first
 * thing it will not accept. Each header goes through checkEntry while its paths are still
 * relative; placeBelow then makes them absolute for the disk writer. The checks look at links
 * already on disk as well as at the text of the paths, so they must run between entries, not once
 * up front. A last pass over the finished tree resolves its links.
 */
#include "updates/engine/UpdateArchive.h"

#include "scan/PathPolicy.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace UpdateArchive {
namespace {

struct FreeReader { void operator()(archive* a) const { archive_read_free(a); } };
struct FreeWriter { void operator()(archive* a) const { archive_write_free(a); } };

// Does not return, so callers may use a value right after testing it. The exception unwinds
// through extract, where the smart pointers free reader and writer.
[[noreturn]] void refuse(const QString& message)
{
    throw UpdateError::engine(UpdateError::archiveInvalid, message);
}

QString describe(const char* path)
{
    return QString::fromLocal8Bit(path ? path : "(unnamed)");
}

// Depth below the folder after walking the parts of `relative` from depth `start`; -1 once it
// would leave the folder.
int depthAfter(const fs::path& relative, int start)
{
    // From depth 0, a/../../b goes 1, 0, -1. Stopping at the first negative depth matters: ../x
    // would otherwise end at 0 and look inside.
    int depth = start;
    for (const fs::path& part : relative) {
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return -1;
    }
    return depth;
}

// True when a folder on the way to `relative` below `root` is a symbolic link on disk.
bool passesThroughLink(const fs::path& root, const fs::path& relative)
{
    fs::path walked = root;
    for (const fs::path& part : relative.parent_path()) {
        walked /= part;
        if (PathPolicy::isLink(walked))
            return true;
    }
    return false;
}

void checkEntry(archive_entry* entry, const fs::path& root)
{
    const char* path = archive_entry_pathname(entry);
    if (!path || !isInsidePath(path))
        refuse(QStringLiteral("Archive entry outside the destination: %1").arg(describe(path)));
    if (passesThroughLink(root, path))
        refuse(QStringLiteral("Archive entry placed through a link: %1").arg(describe(path)));
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        // A hard link's target counts from the archive's root, not from the link's own folder.
        // passesThroughLink looks only at the folders above the target, hence the extra test of
        // the target itself.
        if (!isInsidePath(hardlink) || passesThroughLink(root, hardlink) || PathPolicy::isLink(root / hardlink))
            refuse(QStringLiteral("Hard link pointing outside the destination: %1").arg(describe(path)));
        return;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return;
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !linkStaysInside(path, target))
            refuse(QStringLiteral("Link pointing outside the destination: %1").arg(describe(path)));
        return;
    }
    default:
        refuse(QStringLiteral("Unsupported archive entry type: %1").arg(describe(path)));
    }
}

// Rewrites the entry's paths below `root` (an absolute, link-free folder).
void placeBelow(archive_entry* entry, const fs::path& root)
{
    // Needs an entry that passed checkEntry: the / operator drops `root` when its right side is
    // absolute. Symbolic link targets stay untouched because they are relative to the link.
    archive_entry_set_pathname(entry, (root / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry))
        archive_entry_set_hardlink(entry, (root / hardlink).c_str());
}

void copyData(archive* in, archive* out, const char* name)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        // libarchive's codes fall as they get worse, so a warning passes and only a failed or
        // fatal read stops the copy.
        if (status < ARCHIVE_WARN)
            refuse(QStringLiteral("Cannot read archive entry %1: %2").arg(describe(name), QString::fromLocal8Bit(archive_error_string(in))));
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
            refuse(QStringLiteral("Cannot write %1: %2").arg(describe(name), QString::fromLocal8Bit(archive_error_string(out))));
    }
}

// Links in the archive were judged one by one on their text; a chain of them can still resolve
// outside, so every link on disk is resolved for real afterwards.
void checkResolvedLinks(const fs::path& root)
{
    const fs::path canonicalRoot = PathPolicy::canonical(root);
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        // Example: d/l pointing to .. passes the text check (depth 1, then 0), and so does x
        // pointing to d/l/.. (1, 2, 1). On disk d/l is the root itself, so x leads to the root's
        // parent and is refused here.
        if (it->is_symlink(error) && !PathPolicy::contains(canonicalRoot, PathPolicy::canonical(it->path())))
            refuse(QStringLiteral("Link pointing outside the destination: %1")
                       .arg(QString::fromStdString(it->path().lexically_relative(root).string())));
    }
    if (error)
        refuse(QStringLiteral("Cannot read the extracted files: %1").arg(QString::fromStdString(error.message())));
}

} // namespace

bool isInsidePath(const std::string& relative)
{
    const fs::path path(relative);
    // The depth alone would accept a/../b, which none_of turns down: entry names may hold no ..
    // part, while link targets may.
    return !relative.empty() && !path.has_root_path() && depthAfter(path, 0) >= 0 &&
           std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool linkStaysInside(const std::string& linkLocation, const std::string& target)
{
    const fs::path link(linkLocation);
    const fs::path to(target);
    if (target.empty() || to.has_root_path())
        return false;
    // A target is resolved from the folder holding the link. For bin/x with target ../lib/y the
    // depth starts at 1 and goes 0, 1, 2, so it stays inside; ../../y reaches -1.
    const int folderDepth = depthAfter(link.parent_path(), 0);
    return folderDepth >= 0 && depthAfter(to, folderDepth) >= 0;
}

void extract(const fs::path& archivePath, const fs::path& destination, const std::function<void(double)>& progress)
{
    // The writer is told to refuse links in a path, and the rewritten paths begin with this
    // folder, so it must contain no links of its own.
    const fs::path root = PathPolicy::canonical(destination);
    std::unique_ptr<archive, FreeReader> in(archive_read_new());
    std::unique_ptr<archive, FreeWriter> out(archive_write_disk_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_all(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        refuse(QStringLiteral("Cannot open the archive: %1").arg(QString::fromLocal8Bit(archive_error_string(in.get()))));

    std::error_code error;
    const double total = double(std::max<std::uintmax_t>(fs::file_size(archivePath, error), 1));
    progress(0.0);
    archive_entry* entry = nullptr;
    bool any = false;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            refuse(QStringLiteral("Cannot read the archive: %1").arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
        checkEntry(entry, root);
        // Copied before placeBelow replaces the pathname, so messages show the name used in the
        // archive.
        const std::string name = archive_entry_pathname(entry);
        placeBelow(entry, root);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            refuse(QStringLiteral("Cannot extract %1: %2").arg(describe(name.c_str()), QString::fromLocal8Bit(archive_error_string(out.get()))));
        if (archive_entry_size(entry) > 0)
            copyData(in.get(), out.get(), name.c_str());
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            refuse(QStringLiteral("Cannot finish %1: %2").arg(describe(name.c_str()), QString::fromLocal8Bit(archive_error_string(out.get()))));
        any = true;
        // The count for filter -1 is of bytes taken from the archive file itself, before
        // decompression, so it matches `total`.
        progress(std::min(1.0, double(archive_filter_bytes(in.get(), -1)) / total));
    }
    // Closing applies what the writer put off, such as folder times, so it can still fail after
    // the entries went well.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        refuse(QStringLiteral("Cannot finish the extraction: %1").arg(QString::fromLocal8Bit(archive_error_string(out.get()))));
    if (!any)
        refuse(QStringLiteral("The archive is empty."));
    checkResolvedLinks(root);
    progress(1.0);
}

} // namespace UpdateArchive
