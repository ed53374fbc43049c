#include "scan/BundleScannerInventory.h"

#include "platform/AppText.h"
#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "scan/BundleScannerCounters.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/MachOHeader.h"
#include "scan/PathPolicy.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BundleScanner {
namespace {

const std::array<const char*, 6> codeFolderNames{"MacOS", "Frameworks", "PlugIns", "XPCServices", "Helpers",
                                                 "Library/LoginItems"};

const std::array<std::array<unsigned char, 4>, 8> codeSignatures{{
    {0xFE, 0xED, 0xFA, 0xCE}, {0xCE, 0xFA, 0xED, 0xFE}, {0xFE, 0xED, 0xFA, 0xCF}, {0xCF, 0xFA, 0xED, 0xFE},
    {0xCA, 0xFE, 0xBA, 0xBE}, {0xBE, 0xBA, 0xFE, 0xCA}, {0xCA, 0xFE, 0xBA, 0xBF}, {0xBF, 0xBA, 0xFE, 0xCA},
}};

const std::string unsupportedType = "Nicht unterstützter Dateityp.";
const std::string unsupportedTypeEnglish = "Unsupported file type.";
const std::string linkOutside = "Verweis außerhalb des App-Pakets wurde nicht verfolgt.";
const std::string linkOutsideEnglish = "A link leading out of the app bundle was not followed.";
const std::string unknownDevelopmentRegion = "Unbekannte Basissprache – keine automatische Änderung: ";
const std::string unknownDevelopmentRegionEnglish = "Unknown development language – no automatic change: ";

std::string describeOsError(int error, const std::string& path)
{
    return systemErrorText(error, path);
}

// The name without its ".lproj" extension (any letter case) when it is a localisation folder name.
std::optional<std::string> lprojStem(std::string_view name)
{
    static constexpr std::string_view suffix = ".lproj";
    if (name.size() <= suffix.size())
        return std::nullopt;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i])
            return std::nullopt;
    return std::string(name.substr(0, name.size() - suffix.size()));
}

struct Entry {
    std::string name;
    unsigned char type;
    FileDescriptor opened; // opened ahead of the visit so its first page is already on the way
    std::array<unsigned char, 4> head{};
    int headBytes = -1; // how much of `head` was read ahead from memory; -1: the visit reads it
};

// Reads the first bytes of `fd`, waiting for the disk if it must; -1 with errno on a failure.
ssize_t readHead(int fd, std::array<unsigned char, 4>& head)
{
    ssize_t got;
    do {
        got = ::read(fd, head.data(), head.size());
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads the first bytes of an opened candidate when they are already in memory, so a warm scan
// neither asks for them nor reads them a second way; false when they would come from the disk.
bool readHeadFromMemory(Entry& entry)
{
    iovec part{entry.head.data(), entry.head.size()};
    const ssize_t got = ::preadv2(entry.opened.get(), &part, 1, 0, RWF_NOWAIT);
    if (got < 0)
        return false;
    entry.headBytes = static_cast<int>(got);
    return true;
}

// How many entries of a folder are listed ahead of the one being visited. The header reads of
// these run at once, so the disk has many requests to serve instead of one per worker; the bound
// keeps the descriptors and names held per folder few.
constexpr std::size_t lookahead = 64;

// Whether the visit of an entry of this type may descend, so nothing must be held open across it.
bool mayDescend(unsigned char type)
{
    return type != DT_REG && type != DT_LNK;
}

// The outermost localisation folder an item lies in: its normalized code and its path.
struct OuterLproj {
    std::string code;
    std::string path;
};

// A directory listing read one entry at a time; it owns the directory's descriptor, which stays
// usable for openat/fstatat beside the reading. Holding no list keeps memory independent of how
// many entries a folder has.
class Listing {
public:
    explicit Listing(int directoryFd)
    {
        listing_ = ::fdopendir(directoryFd);
        if (!listing_) {
            error_ = errno;
            ::close(directoryFd);
        }
    }
    ~Listing()
    {
        if (listing_)
            ::closedir(listing_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    int fd() const { return listing_ ? ::dirfd(listing_) : -1; }

    // The next entry other than "." and ".."; absent at the end or on an error (see error()).
    std::optional<Entry> next()
    {
        while (listing_) {
            errno = 0;
            const dirent* entry = ::readdir(listing_);
            if (!entry) {
                error_ = errno;
                return std::nullopt;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                return Entry{entry->d_name, entry->d_type, FileDescriptor(), {}, -1};
        }
        return std::nullopt;
    }

    // The next entries in listing order, at most `count`, ending early after one that may be a
    // folder; empty at the end or on an error (see error()).
    std::vector<Entry>& nextWindow(std::vector<Entry>& window, std::size_t count)
    {
        window.clear();
        while (window.size() < count) {
            auto entry = next();
            if (!entry)
                break;
            window.push_back(std::move(*entry));
            if (mayDescend(window.back().type))
                break;
        }
        return window;
    }

    int error() const { return error_; }

private:
    DIR* listing_ = nullptr;
    int error_ = 0;
};

class InventoryWalk {
public:
    InventoryWalk(const fs::path& bundle, const PropertyList& info, ScanInventory& result)
        : root_(PathPolicy::canonical(bundle)), result_(result)
    {
        contents_ = root_ / "Contents";
        for (const char* name : codeFolderNames)
            codeFolders_.push_back(PathPolicy::canonical(contents_ / name).string());
        exe_ = info.string("CFBundleExecutable");
        exeNameValid_ = BundleExecutable::name(info).has_value();
        if (exe_)
            mainPath_ = PathPolicy::canonical(contents_ / ("MacOS/" + *exe_)).string();
    }

    void run()
    {
        checkMainExecutable();
        const int fd = ::open(contents_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            addIssue(contents_.string(), "Verzeichnis konnte nicht vollständig gelesen werden: " + contents_.string(),
                     "The folder could not be read completely: " + contents_.string());
            return;
        }
        Listing contents(fd);
        walkDirectory(contents, contents_.string(), std::nullopt);
    }

private:
    void addIssue(std::string path, std::string message, std::string englishMessage = {})
    {
        result_.issues.emplace_back(std::move(path), std::move(message), std::move(englishMessage));
    }

    void checkMainExecutable()
    {
        if (!exe_) {
            addIssue(root_.string(), "CFBundleExecutable fehlt.", "CFBundleExecutable is missing.");
            return;
        }
        const fs::path main = contents_ / ("MacOS/" + *exe_);
        struct stat info {};
        if (!PathPolicy::contains(root_, PathPolicy::canonical(main)))
            addIssue(main.string(), "Hauptprogramm verweist außerhalb der App.", "The main program leads out of the app.");
        else if (!exeNameValid_ || ::stat(main.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            addIssue(main.string(), "Hauptprogramm fehlt.", "The main program is missing.");
    }

    // Visits the entries of one directory in listing order, each before its own contents.
    // `lproj` is the outermost localisation folder (code and path) this directory lies in.
    // A window of entries ends with the only one whose visit may descend, so no descriptor opened
    // ahead is held while a subfolder is walked.
    void walkDirectory(Listing& listing, const std::string& directoryPath, const std::optional<OuterLproj>& lproj)
    {
        std::vector<Entry> window;
        std::string path = directoryPath + "/";
        const std::size_t stem = path.size();
        std::int64_t lprojBytes = 0;
        while (!listing.nextWindow(window, lookahead).empty()) {
            readAhead(listing.fd(), path, window);
            for (auto& entry : window) {
                path.resize(stem);
                path += entry.name;
                if (const auto size = visit(listing.fd(), path, entry, lproj); size && lproj)
                    lprojBytes += *size;
            }
        }
        if (lproj) {
            result_.locales[lproj->code] += lprojBytes;
            result_.localeFolders[lproj->path] += lprojBytes;
        }
        if (listing.error())
            addIssue(directoryPath, describeOsError(listing.error(), directoryPath));
    }

    // Opens the files of the window whose first bytes the visits will read (candidate binaries, the
    // property lists, the seals read after the walk) and asks for their pages at once. Only a head
    // start: an entry that cannot be opened here is opened again by its visit, which reports it.
    // `path` is the folder's path with a trailing "/"; it is left as it was.
    void readAhead(int parentFd, std::string& path, std::vector<Entry>& window) const
    {
        const std::size_t stem = path.size();
        for (auto& entry : window) {
            if (entry.type != DT_REG)
                continue;
            path.resize(stem);
            path += entry.name;
            const bool candidate = isCodeCandidate(path);
            const bool wholeFile = entry.name == "Info.plist" || entry.name == "CodeResources";
            if (!candidate && !wholeFile)
                continue;
            entry.opened.reset(::openat(parentFd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (entry.opened.valid() && !(candidate && readHeadFromMemory(entry)))
                ::posix_fadvise(entry.opened.get(), 0, wholeFile ? 0 : 4096, POSIX_FADV_WILLNEED);
            if (!candidate)
                entry.opened.reset();
        }
        path.resize(stem);
    }

    // Whether the walk needs anything of a regular file: its size (below a localisation folder,
    // or as a code binary) or its contents (a property list, a candidate binary). Any other file is
    // known well enough by its listing.
    bool needsFile(const std::string& path, const Entry& entry, const std::optional<OuterLproj>& lproj) const
    {
        return lproj || entry.name == "Info.plist" || isCodeCandidate(path);
    }

    // The size of a regular file visited, for the localisation bytes of its folder.
    std::optional<std::int64_t> visit(int parentFd, const std::string& path, Entry& entry, const std::optional<OuterLproj>& lproj)
    {
        ++result_.itemsWalked;
        unsigned char type = entry.type;
        if (type == DT_REG && !needsFile(path, entry, lproj))
            return std::nullopt;
        struct stat info {};
        bool haveInfo = false;
        if (type == DT_UNKNOWN || type == DT_REG) {
            const int status = entry.opened.valid() ? ::fstat(entry.opened.get(), &info)
                                                    : ::fstatat(parentFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
            if (status != 0) {
                addIssue(path, describeOsError(errno, path));
                return std::nullopt;
            }
            haveInfo = true;
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_LNK) {
            visitLink(path);
            return std::nullopt;
        }
        if (type == DT_DIR) {
            visitDirectory(parentFd, path, entry.name, lproj);
            return std::nullopt;
        }
        if (type != DT_REG || !haveInfo) {
            addIssue(path, unsupportedType, unsupportedTypeEnglish);
            return std::nullopt;
        }
        const auto size = static_cast<std::int64_t>(info.st_size);
        visitFile(parentFd, path, entry, size);
        return size;
    }

    void visitLink(const std::string& path)
    {
        if (!PathPolicy::contains(root_, PathPolicy::canonical(path)))
            addIssue(path, linkOutside, linkOutsideEnglish);
    }

    void visitDirectory(int parentFd, const std::string& path, const std::string& name,
                        const std::optional<OuterLproj>& lproj)
    {
        std::optional<OuterLproj> innerLproj = lproj;
        if (const auto stem = lprojStem(name)) {
            const std::string code = languageCode(*stem);
            result_.locales.try_emplace(code, 0);
            if (!innerLproj) {
                innerLproj = OuterLproj{code, path};
                result_.localeFolders.try_emplace(path, 0);
            }
        }
        // A folder whose path no longer fits a path name is reported as the enumerator of the
        // platform does, and not entered: one level of recursion per folder would otherwise let a
        // hostile chain of folders overflow the stack (and its paths grow the memory quadratically).
        if (path.size() >= PATH_MAX)
            return addIssue(path, describeOsError(ENAMETOOLONG, path));
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return addIssue(path, describeOsError(errno, path));
        Listing directory(fd);
        walkDirectory(directory, path, innerLproj);
    }

    void visitFile(int parentFd, const std::string& path, Entry& entry, std::int64_t size)
    {
        if (entry.name == "Info.plist")
            readDevelopmentRegion(path);
        if (isCodeCandidate(path))
            checkCodeBinary(parentFd, path, entry, size);
    }

    void readDevelopmentRegion(const std::string& path)
    {
        const PropertyList::Read read = PropertyList::read(path);
        // A file it may not open stays silent, as an unparsable one does; one refused for its type
        // or size is named (the top-level one's link or open failure is the scan's to name).
        if (read.refusal != RegularFile::Refusal::none && read.refusal != RegularFile::Refusal::cannotOpen
            && read.refusal != RegularFile::Refusal::readFailed)
            addIssue(path, refusalMessage(read.refusal, read.error, path, false), refusalMessage(read.refusal, read.error, path, true));
        if (!read.list)
            return;
        const auto region = read.list->string("CFBundleDevelopmentRegion");
        if (!region)
            return;
        if (isKnownLanguage(*region))
            result_.protectedLanguages.insert(primarySubtag(languageCode(*region)));
        else
            addIssue(path, unknownDevelopmentRegion + *region, unknownDevelopmentRegionEnglish + *region);
    }

    bool isCodeCandidate(const std::string& path) const
    {
        if (mainPath_ && path == *mainPath_)
            return true;
        for (const auto& folder : codeFolders_)
            if (path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
                && (path.size() == folder.size() || path[folder.size()] == '/'))
                return true;
        return false;
    }

    void checkCodeBinary(int parentFd, const std::string& path, Entry& entry, std::int64_t size)
    {
        FileDescriptor file = std::move(entry.opened);
        if (!file.valid())
            file.reset(::openat(parentFd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid())
            return addIssue(path, describeOsError(errno, path));
        std::array<unsigned char, 4> head = entry.head;
        const ssize_t got = entry.headBytes >= 0 ? entry.headBytes : readHead(file.get(), head);
        if (got < 0)
            return addIssue(path, describeOsError(errno, path));
        if (got < 4)
            return;
        for (const auto& signature : codeSignatures)
            if (head == signature) {
                result_.binaries.emplace_back(path, size);
                // The architecture reading follows this walk; its slice headers are asked for now.
                MachOHeader::adviseSliceHeaders(file.get());
                return;
            }
    }

    fs::path root_;
    fs::path contents_;
    std::vector<std::string> codeFolders_;
    std::optional<std::string> exe_;
    bool exeNameValid_ = false; // the name passes the one CFBundleExecutable rule
    std::optional<std::string> mainPath_;
    ScanInventory& result_;
};

// The entries of `folder` that are real directories, in listing order; the listing stops at the
// first entry whose type cannot be read. The folder is closed before the caller descends.
std::vector<std::string> subdirectories(const fs::path& folder)
{
    std::vector<std::string> names;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    Listing listing(fd);
    while (const auto entry = listing.next()) {
        struct stat info {};
        if (::fstatat(listing.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (S_ISDIR(info.st_mode))
            names.push_back(entry->name);
    }
    return names;
}

void collectLocaleDirectories(const fs::path& folder, std::vector<fs::path>& found)
{
    for (const auto& name : subdirectories(folder)) {
        if (lprojStem(name))
            found.push_back(folder / name);
        else
            collectLocaleDirectories(folder / name, found);
    }
}

} // namespace

ScanInventory inventory(const fs::path& bundle, const PropertyList& info)
{
    ScanInventory result;
    InventoryWalk(bundle, info, result).run();
    counters().itemsWalked += result.itemsWalked;
    return result;
}

std::string refusalMessage(RegularFile::Refusal refusal, int error, const fs::path& path, bool english)
{
    const std::string limit = std::to_string(RegularFile::propertyListLimit >> 20);
    switch (refusal) {
    case RegularFile::Refusal::symbolicLink:
        return AppText::choose(english, "Symbolischer Link wird nicht gelesen.", "A symbolic link is not read.");
    case RegularFile::Refusal::notRegular:
        return AppText::choose(english, "Nicht unterstützter Dateityp.", "Unsupported file type.");
    case RegularFile::Refusal::tooLarge:
        return AppText::choose(english, "Datei größer als " + limit + " MB wird nicht gelesen.",
                               "A file larger than " + limit + " MB is not read.");
    case RegularFile::Refusal::cannotOpen:
    case RegularFile::Refusal::readFailed:
    case RegularFile::Refusal::none:
        break;
    }
    return systemErrorText(error, path);
}

std::vector<fs::path> localeDirectories(const fs::path& folder)
{
    std::vector<fs::path> found;
    collectLocaleDirectories(PathPolicy::standardized(folder), found);
    return found;
}

} // namespace BundleScanner
