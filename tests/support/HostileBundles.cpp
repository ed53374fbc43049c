/*
 * Builds application bundles with damaged, oversized or unusual contents as a list of named cases,
 * and compares or removes folder trees around a test. A case pairs a name with a function that
 * starts from one common app, alters it inside the given place and returns its path, so a bundle
 * appears on disk only when that function runs. A snapshot taken before and another taken after
 * can be passed to differences, which reports what changed. Walking, building and removing trees
 * goes folder by folder through the process's current folder, so no other thread may depend on
 * relative paths meanwhile.
 */
#include "support/HostileBundles.h"

#include "support/MachOBuilder.h"
#include "support/ToolchainBinaries.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace HostileBundles {
namespace {

using namespace MachOBuilder;
using MachOHeader::FatFormat;

// With a context it finishes that running digest and ignores `data` and `size`; without one it
// hashes the given bytes in one go. Either way the result is lower-case hex, 64 characters for
// SHA-256.
std::string sha256(const void* data, std::size_t size, EVP_MD_CTX* context = nullptr)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (context) {
        EVP_DigestFinal_ex(context, digest, &length);
    } else {
        EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    }
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string sha256(const std::string& text)
{
    return sha256(text.data(), text.size());
}

// The SHA-256 of a regular file in the current folder, read in pieces (files may be 50 MB).
std::string fileHash(const char* name)
{
    // O_NOFOLLOW refuses a link that has taken the file's place, and O_NONBLOCK keeps the open
    // from waiting for a writer should the entry be a named pipe by now.
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The error becomes the hash text, so a snapshot goes on, and a file that stays unreadable for
    // the same reason still compares equal.
    if (fd < 0)
        return std::string("unreadable:") + std::strerror(errno);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt a read before any byte arrives; that is not the end of the file,
        // so the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string text = sha256(nullptr, 0, context);
    EVP_MD_CTX_free(context);
    return text;
}

// Runs `work` with the current folder set to `folder`, and restores the previous one whatever
// happens. Deep trees are only reachable folder by folder, never by one path.
template <typename Work>
void inFolder(const fs::path& folder, Work work)
{
    // Remembered as an open descriptor, not as a path: `work` may end 20 000 folders down, where
    // no path is short enough to name the way back.
    const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0)
        throw std::runtime_error("cannot remember the current folder");
    if (::chdir(folder.c_str()) != 0) {
        ::close(saved);
        throw std::runtime_error("cannot enter " + folder.string() + ": " + std::strerror(errno));
    }
    try {
        work();
    } catch (...) {
        (void)::fchdir(saved);
        ::close(saved);
        throw;
    }
    (void)::fchdir(saved);
    ::close(saved);
}

// The entries of the current folder (without . and ..); false when it cannot be listed.
bool listHere(std::vector<std::string>& names)
{
    // The listing is read completely and closed before anyone descends, so a deep walk does not
    // hold one open handle per level. Names are appended, so callers pass an empty vector.
    DIR* dir = ::opendir(".");
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Yields 'l' only for a mode that came from lstat, because stat would describe the link's target.
char typeOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISREG(mode))
        return 'f';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISSOCK(mode))
        return 's';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    return '?';
}

// Keys stay short even 20 000 folders down: a long path is replaced by its hash.
std::string childKey(const std::string& parent, const std::string& name)
{
    // A key over 512 characters shrinks to "#" plus 64 hex digits, and deeper keys grow from
    // there. In a chain of folders named "d" each level adds 2 characters, so 65 characters pass
    // the limit again after 224 levels.
    std::string key = parent.empty() ? name : parent + "/" + name;
    if (key.size() > 512)
        key = "#" + sha256(key);
    return key;
}

// Expects the current folder to be the one holding `name`. Folders and special files get only
// their type and mode, so a folder's own size is not compared.
Item itemHere(const std::string& name, const struct stat& info)
{
    Item item;
    item.type = typeOf(info.st_mode);
    // Keeps the permission, set-id and sticky bits and drops the file type, which `type` already
    // holds.
    item.mode = info.st_mode & 07777;
    if (item.type == 'f') {
        item.size = static_cast<std::uint64_t>(info.st_size);
        // Empty files are not opened at all, which spares a folder of 100 000 empty entries as
        // many opens and reads.
        item.hash = item.size == 0 ? std::string("empty") : fileHash(name.c_str());
    } else if (item.type == 'l') {
        // readlink adds no ending zero and returns the length, so the buffer is cut to that length
        // afterwards. A failed read leaves an empty target.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        item.size = target.size();
        item.hash = sha256(target);
    }
    return item;
}

// `body` is inserted as it stands, without escaping, so it has to be XML already.
std::string plistWith(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

fs::path appPath(const Place& place, const std::string& name)
{
    return place.applications / (name + ".app");
}

// The target is worked out only when the case runs, because the place is not known before.
// Everything is captured by value, since the returned case outlives this call and its arguments.
Case linkCase(const std::string& name, const std::function<fs::path(const Place&)>& target,
              const std::function<void(BundleBuilder&, const fs::path&)>& place)
{
    return {name, [=](const Place& where) {
                BundleBuilder app = cleanableApp(appPath(where, name));
                place(app, target(where));
                return app.path();
            }};
}

// A link cannot be created over an existing entry, so the old one goes first; remove_all handles
// files and whole folders alike.
void replaceWithLink(BundleBuilder& app, const fs::path& relative, const fs::path& target)
{
    fs::remove_all(app / relative);
    app.link(relative, target);
}

// Three targets at three spots make 9 cases, and the four single ones below bring the total to 13.
void addLinkCases(std::vector<Case>& all)
{
    const std::vector<std::pair<std::string, std::function<fs::path(const Place&)>>> targets = {
        {"Root", [](const Place&) { return fs::path("/"); }},
        {"Home", [](const Place& place) { return place.home; }},
        {"Etc", [](const Place&) { return fs::path("/etc"); }},
    };
    for (const auto& [label, target] : targets) {
        all.push_back(linkCase("LprojLinkTo" + label, target, [](BundleBuilder& app, const fs::path& to) {
            app.link("Contents/Resources/it.lproj", to);
        }));
        all.push_back(linkCase("ResourcesLinkTo" + label, target, [](BundleBuilder& app, const fs::path& to) {
            replaceWithLink(app, "Contents/Resources", to);
        }));
        all.push_back(linkCase("ExecutableLinkTo" + label, target, [](BundleBuilder& app, const fs::path& to) {
            replaceWithLink(app, "Contents/MacOS/App", to);
        }));
    }
    // Index 2 is the "Etc" entry, so this depends on the order of the list above.
    all.push_back(linkCase("MacOSFolderLinkToEtc", targets[2].second, [](BundleBuilder& app, const fs::path& to) {
        replaceWithLink(app, "Contents/MacOS", to);
    }));
    all.push_back(linkCase("FrameworkLinkToOutside", [](const Place& place) { return place.outside; },
                           [](BundleBuilder& app, const fs::path& to) { app.link("Contents/Frameworks/Ext.framework", to); }));
    // The link lies in Contents/Resources/fr.lproj. Five steps up pass Resources, Contents, the
    // bundle and the applications folder and end in that folder's parent, so the link names an
    // entry "outside" next to the applications folder.
    all.push_back(linkCase("RelativeLinkLeavingTheBundle", [](const Place&) { return fs::path("../../../../../outside"); },
                           [](BundleBuilder& app, const fs::path& to) { app.link("Contents/Resources/fr.lproj/up", to); }));
    all.push_back(linkCase("LinkInsideLprojToHomeFile", [](const Place& place) { return place.home / ".profile"; },
                           [](BundleBuilder& app, const fs::path& to) { app.link("Contents/Resources/ja.lproj/secret", to); }));
}

void addNameCases(std::vector<Case>& all)
{
    // The names hold shell syntax, a line feed, the bytes FF and FE, which do not occur in UTF-8,
    // and an e followed by a combining accent. Were the first name ever run through a shell, its
    // touch commands would leave pwned files behind.
    const std::vector<std::pair<std::string, std::string>> bundleNames = {
        {"HostileBundleName", "Bob's $(touch pwned1) `touch pwned2`; touch pwned3 \"q\" Zq"},
        {"LineFeedBundleName", "Line\nFeed Zq7"},
        {"InvalidUtf8BundleName", "Bad\xff\xfeName"},
        {"DecomposedBundleName", "Cafe\xcc\x81 Zq"},
    };
    // The init-capture gives the case its own copy: a structured binding cannot be captured by
    // name in C++17, and the list is gone by the time the case runs.
    for (const auto& [name, file] : bundleNames)
        all.push_back({name, [file = file](const Place& place) { return cleanableApp(appPath(place, file)).path(); }});

    all.push_back({"HostileLprojNames", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Names"));
                       // None of these names contains a slash, so each one stays a single folder;
                       // each gets one file of 100 bytes.
                       for (const std::string folder : {"ja-$(touch pwned4)", "ko-`touch pwned5`", "it-a;touch pwned6",
                                                        "es-line\nfeed", "pt-\xff\xfe", "fr-Cafe\xcc\x81", "zh_Hans'\"q",
                                                        "nl-'; touch pwned7; '"})
                           app.lproj("Contents/Resources", folder, {100});
                       return app.path();
                   }});
}

void addLoopCase(std::vector<Case>& all)
{
    // Covers a pair of links naming each other, links naming themselves and links to a folder
    // above them. The last one climbs from the framework's Resources past A, Versions and
    // Kit.framework to Frameworks, which contains Kit.framework again, so a walk that followed
    // links would not end.
    all.push_back({"LinkLoops", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Loops"));
                       app.link("Contents/Resources/a", "b")
                           .link("Contents/Resources/b", "a")
                           .link("Contents/Resources/self", "self")
                           .link("Contents/Resources/up", "..")
                           .link("Contents/Resources/fr.lproj/again", "../fr.lproj")
                           .link("Contents/Resources/loop.lproj", "loop.lproj")
                           .link("Contents/Frameworks/Kit.framework/Versions/A/Resources/back", "../../../..");
                       return app.path();
                   }});
}

void addHeavyCases(std::vector<Case>& all)
{
    all.push_back({"DeepChain20000", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Deep"));
                       // 20 000 levels of "/d" make a path of 40 000 bytes, far beyond the 4096
                       // that Linux accepts in one call.
                       deepChain(app / "Contents/Resources/fr.lproj/deep", 20'000);
                       return app.path();
                   }});
    all.push_back({"WideFolder100000", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Wide"));
                       wideFolder(app / "Contents/Resources/wide", 100'000);
                       return app.path();
                   }});
}

void addSpecialFileCases(std::vector<Case>& all)
{
    all.push_back({"FifoInResources", [](const Place& place) {
                       return cleanableApp(appPath(place, "Fifo")).fifo("Contents/Resources/pipe").path();
                   }});
    all.push_back({"FifoInLproj", [](const Place& place) {
                       return cleanableApp(appPath(place, "FifoLproj")).fifo("Contents/Resources/fr.lproj/pipe").path();
                   }});
    all.push_back({"FifoAsExecutable", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "FifoExe"));
                       // The regular executable has to go first, because a named pipe cannot be
                       // created where an entry exists.
                       fs::remove(app / "Contents/MacOS/App");
                       return app.fifo("Contents/MacOS/App").path();
                   }});
    all.push_back({"FifoBesideContents", [](const Place& place) {
                       return cleanableApp(appPath(place, "FifoTop")).fifo("pipe").path();
                   }});
    all.push_back({"SocketInResources", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Socket"));
                       socketAt(app / "Contents/Resources/socket");
                       return app.path();
                   }});
}

void addUnreadableCases(std::vector<Case>& all)
{
    all.push_back({"UnreadableFolder", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Locked"));
                       app.file("Contents/Resources/private/data", fillerBytes(100, 4));
                       fs::permissions(app / "Contents/Resources/private", fs::perms::owner_all);
                       return app.path();
                   }});
    all.push_back({"UnreadableLproj", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "LockedLproj"));
                       // Mode 0 shuts out even the owner, though a process running as root still
                       // gets in.
                       fs::permissions(app / "Contents/Resources/fr.lproj", fs::perms::none);
                       return app.path();
                   }});
    all.push_back({"UnreadableExecutable", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "LockedExe"));
                       // With only the owner's write bit the file can be seen and its size read,
                       // but its owner cannot open it for reading unless running as root.
                       fs::permissions(app / "Contents/MacOS/App", fs::perms::owner_write);
                       return app.path();
                   }});
}

void addInfoPlistCases(std::vector<Case>& all)
{
    for (const auto& [name, bytes] : brokenInfoPlists())
        all.push_back({"InfoPlist" + name, [name = name, bytes = bytes](const Place& place) {
                           BundleBuilder app = cleanableApp(appPath(place, "Plist" + name));
                           app.file("Contents/Info.plist", bytes);
                           return app.path();
                       }});
    // Binary form: the XML form of the same size takes the property-list parser seconds per
    // reading under the sanitizers, which only slows the suite without testing more.
    all.push_back({"InfoPlistHuge50MB", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Huge"));
                       // The 50 million characters are created inside the case's function, so
                       // merely listing the cases does not allocate them.
                       app.info({{"CFBundleExecutable", std::string("App")},
                                 {"CFBundleIdentifier", std::string("com.example.huge")},
                                 {"Padding", std::string(50'000'000, 'x')}},
                                PlistFormat::binary);
                       return app.path();
                   }});
    all.push_back({"NestedInfoPlistGarbage", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "NestedPlist"));
                       // Only the framework's property list is replaced; the application's own
                       // stays valid.
                       app.file("Contents/Frameworks/Kit.framework/Versions/A/Resources/Info.plist", fillerBytes(3000, 9));
                       return app.path();
                   }});
}

void addMachOCases(std::vector<Case>& all)
{
    // Each broken file is added as a loose library beside the framework, so the main executable
    // stays intact and the bundle is still a working candidate for cleaning.
    for (const auto& [name, bytes] : brokenMachOFiles())
        all.push_back({"MachO" + name, [name = name, bytes = bytes](const Place& place) {
                           BundleBuilder app = cleanableApp(appPath(place, "MachO" + name));
                           app.file("Contents/Frameworks/Broken.dylib", bytes);
                           return app.path();
                       }});
    all.push_back({"MainExecutableListsArm64Twice", [](const Place& place) {
                       BundleBuilder app = cleanableApp(appPath(place, "Twice"));
                       const std::string arm = thin(cpuTypeArm64, subtypeArm64);
                       // Both table entries name arm64 and carry the same image, at 4096 and 8192.
                       // Each is 4096 bytes long and aligned to 2^12, so the repeated architecture
                       // is the only oddity.
                       app.file("Contents/MacOS/App", fat({{cpuTypeArm64, 0, 4096, 4096, 12, ""},
                                                           {cpuTypeArm64, 0, 8192, 4096, 12, ""}},
                                                          {arm, arm}));
                       return app.path();
                   }});
}

} // namespace

// The common starting point of the cases. They address its parts by path, such as
// Contents/MacOS/App, fr.lproj, ja.lproj and Kit.framework, so renaming one of these also changes
// what the cases test.
BundleBuilder cleanableApp(const fs::path& bundle)
{
    BundleBuilder app = BundleBuilder::app(bundle, "App", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    app.lproj("Contents/Resources", "fr", {4000, 5000})
        .lproj("Contents/Resources", "ja", {3000})
        .lproj("Contents/Resources", "de", {300})
        .lproj("Contents/Resources", "en", {300})
        .lproj("Contents/Resources", "French", {300})
        .file("Contents/Resources/Base.lproj/Main.nib", fillerBytes(700, 2))
        .file("Contents/Helpers/tool", ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable()))
        .executableBit("Contents/Helpers/tool");
    const fs::path version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
    app.lproj(version / "Resources", "fr", {2500});
    return app;
}

// GoogleTest finds this function by its name and argument types and uses it to print a case, so
// messages show the name instead of raw bytes.
void PrintTo(const Case& hostile, std::ostream* out)
{
    *out << hostile.name;
}

// The byte strings of the broken property lists and Mach-O files are made while the list is built;
// the bundles themselves follow when a case is run.
std::vector<Case> cases()
{
    std::vector<Case> all;
    addLinkCases(all);
    addLoopCase(all);
    addNameCases(all);
    addHeavyCases(all);
    addSpecialFileCases(all);
    addUnreadableCases(all);
    addInfoPlistCases(all);
    addMachOCases(all);
    return all;
}

// Goes down one folder at a time with the one-letter name "d", so no call sees a long path. mkdir
// fails on an existing entry, so `folder` must not hold a "d" yet.
void deepChain(const fs::path& folder, std::size_t depth)
{
    fs::create_directories(folder);
    inFolder(folder, [&] {
        for (std::size_t i = 0; i < depth; ++i) {
            if (::mkdir("d", 0755) != 0 || ::chdir("d") != 0)
                throw std::runtime_error(std::string("deep chain: ") + std::strerror(errno));
        }
        const int fd = ::open("leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "leaf", 4) != 4)
            throw std::runtime_error("deep chain: cannot write the leaf");
        ::close(fd);
    });
}

void wideFolder(const fs::path& folder, std::size_t entries)
{
    fs::create_directories(folder);
    inFolder(folder, [&] {
        char name[32];
        for (std::size_t i = 0; i < entries; ++i) {
            // Zero-padded names sort in the order of creation: 100 000 entries run from
            // entry-000000 to entry-099999. Even a 20-digit number needs only 27 of the 32
            // characters.
            std::snprintf(name, sizeof name, "entry-%06zu", i);
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                throw std::runtime_error(std::string("wide folder: ") + std::strerror(errno));
            ::close(fd);
        }
    });
}

void socketAt(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    // A socket address has room for only about a hundred characters of path, so the socket is
    // bound by its bare file name from within its folder.
    inFolder(file.parent_path(), [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, file.filename().c_str(), sizeof address.sun_path - 1);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Saved at once, because close may overwrite errno before the message is composed. Closing
        // the descriptor leaves the socket's entry in the folder, which is what the caller wants.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!bound)
            throw std::runtime_error(std::string("socket: ") + std::strerror(error));
    });
}

std::vector<std::pair<std::string, std::string>> brokenInfoPlists()
{
    const std::string good = plistWith("<dict><key>CFBundleExecutable</key><string>App</string></dict>");
    // The entries go wrong at different points: no bytes at all, XML cut in half, the binary
    // format's opening bytes followed by filler, an array where the top-level dictionary belongs,
    // and an integer where the executable's name should be a string.
    return {
        {"Empty", ""},
        {"Truncated", good.substr(0, good.size() / 2)},
        {"Garbage", "bplist00" + fillerBytes(2000, 7)},
        {"WrongTopLevelType", plistWith("<array><string>CFBundleExecutable</string><string>App</string></array>")},
        {"ExecutableNotAString", plistWith("<dict><key>CFBundleExecutable</key><integer>7</integer></dict>")},
    };
}

// Table entries give processor type, subtype, offset, size and alignment exponent, followed by the
// images placed in the file. Most entries depart from a valid file in one respect, so a rejection
// can be traced to one check.
std::vector<std::pair<std::string, std::string>> brokenMachOFiles()
{
    const std::string arm = thin(cpuTypeArm64, subtypeArm64);
    const std::string intel = thin(cpuTypeX86_64, subtypeX86_64);
    // The wide format allows 64-bit values that plain arithmetic mishandles. The offset
    // 0x8000000000000000 is negative once read as signed, and 4096 + 0xFFFFFFFFFFFFF000 wraps
    // around to exactly 0, so a check on the sum alone would accept it.
    const FatFormat fat64{false, true};
    // Some limits in numbers: 32 table entries need 8 + 32 × 20 = 648 bytes where 100 are given;
    // the overlapping slices span 4096 to 12288 and 8192 to 12288; offset 4100 is no multiple of
    // 2^12; and offset 16 lies inside a table that ends at 8 + 20 = 28.
    return {
        {"FatMagicOnly", std::string("\xCA\xFE\xBA\xBE", 4)},
        {"FatZeroEntries", fatHeaderOnly(0, 4096)},
        {"Fat33Entries", fatHeaderOnly(33, 8192)},
        {"FatTableBeyondEnd", fatHeaderOnly(32, 100)},
        {"DuplicateArchitecture", fat({{cpuTypeArm64, 0, 4096, 4096, 12, ""}, {cpuTypeArm64, 0, 8192, 4096, 12, ""}}, {arm, arm})},
        {"OverlappingSlices", fat({{cpuTypeX86_64, 3, 4096, 8192, 12, ""}, {cpuTypeArm64, 0, 8192, 4096, 12, ""}}, {intel, arm})},
        {"SlicePastTheEnd", fat({{cpuTypeArm64, 0, 4096, 1 << 20, 12, ""}}, {arm})},
        {"SliceOf27Bytes", fat({{cpuTypeArm64, 0, 4096, 27, 12, ""}}, {arm})},
        {"MisalignedSlice", fat({{cpuTypeArm64, 0, 4100, 4096, 12, ""}}, {arm})},
        {"AlignmentOf63", fat({{cpuTypeArm64, 0, 4096, 4096, 63, ""}}, {arm})},
        {"AlignmentOfAllOnes", fat({{cpuTypeArm64, 0, 4096, 4096, 0xFFFFFFFFu, ""}}, {arm})},
        {"SliceInsideTheTable", fat({{cpuTypeArm64, 0, 16, 4096, 0, ""}}, {}, {}, 8192)},
        {"SliceHeaderDisagrees", fat({{cpuTypeX86_64, 3, 4096, 4096, 12, ""}, {cpuTypeArm64, 0, 8192, 4096, 12, ""}}, {arm, intel})},
        {"HugeOffset64", fat({{cpuTypeArm64, 0, 0x8000000000000000ull, 4096, 12, ""}}, {}, fat64, 8192)},
        {"HugeSize64", fat({{cpuTypeArm64, 0, 4096, 0xFFFFFFFFFFFFF000ull, 12, ""}}, {arm}, fat64)},
        {"UnknownCpuInFatTable", fat({{0x12345678u, 0, 4096, 4096, 12, ""}, {cpuTypeArm64, 0, 8192, 4096, 12, ""}}, {arm, arm})},
        {"ThinHeaderCutShort", thin(cpuTypeArm64, subtypeArm64, 30)},
        {"ThinPowerPC", thin(MachOHeader::cpuTypePowerPC, 0, 4096, false, false)},
    };
}

// Walks the tree with its own stack instead of recursion, so 20 000 levels do not exhaust the call
// stack. The top frame always describes the current folder, and keys are paths relative to `root`.
Snapshot snapshot(const fs::path& root, const std::set<std::string>& excluded)
{
    Snapshot result;
    // One level of the walk: its entries, the index of the next one to visit and the key that its
    // children extend.
    struct Frame {
        std::vector<std::string> names;
        std::size_t next = 0;
        std::string key;
    };
    inFolder(root, [&] {
        std::vector<Frame> stack(1);
        if (!listHere(stack.back().names))
            throw std::runtime_error("cannot list " + root.string());
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // A finished level is left with one step up. The root's frame is popped without a
            // step, as inFolder restores the folder from there.
            if (frame.next == frame.names.size()) {
                stack.pop_back();
                if (!stack.empty() && ::chdir("..") != 0)
                    throw std::runtime_error("snapshot lost its way below " + root.string());
                continue;
            }
            const std::string name = frame.names[frame.next++];
            const std::string key = childKey(frame.key, name);
            // Skipping happens before the entry is looked at, so an excluded folder also hides
            // everything below it.
            if (excluded.count(key))
                continue;
            struct stat info {};
            if (::lstat(name.c_str(), &info) != 0) {
                // An entry that cannot be examined is recorded with the error text instead of
                // being dropped, so it does not show up as removed.
                result[key] = Item{'!', 0, 0, std::strerror(errno)};
                continue;
            }
            result[key] = itemHere(name, info);
            // The type comes from lstat, so a link to a folder is recorded as a link and not
            // entered.
            if (!S_ISDIR(info.st_mode))
                continue;
            Frame child;
            child.key = key;
            // The current folder has not changed, so no frame may be pushed; otherwise the later
            // step up would leave the wrong folder.
            if (::chdir(name.c_str()) != 0) {
                result[key].hash = "unenterable";
                continue;
            }
            // The folder has been entered even though it cannot be listed, so its empty frame is
            // still pushed and the next turn steps back out.
            if (!listHere(child.names))
                result[key].hash = "unlistable";
            // May move the stack's storage, after which `frame` is no longer valid; the next turn
            // fetches it anew.
            stack.push_back(std::move(child));
        }
    });
    return result;
}

std::vector<std::string> differences(const Snapshot& before, const Snapshot& after)
{
    // Only the first 16 characters of a hash are shown, though whole items are compared. Modes are
    // printed in decimal, so 0755 reads 493.
    auto describe = [](const Item& item) {
        return std::string(1, item.type) + " mode " + std::to_string(item.mode) + " size " + std::to_string(item.size) +
               " " + item.hash.substr(0, 16);
    };
    // An empty result means that both snapshots agree. Removed and changed entries come first in
    // key order, then the added ones.
    std::vector<std::string> found;
    for (const auto& [key, item] : before) {
        const auto other = after.find(key);
        if (other == after.end())
            found.push_back("removed: " + key);
        else if (!(other->second == item))
            found.push_back("changed: " + key + " (" + describe(item) + " → " + describe(other->second) + ")");
    }
    for (const auto& [key, item] : after)
        if (!before.count(key))
            found.push_back("added: " + key + " (" + describe(item) + ")");
    return found;
}

// A missing `root` is accepted silently, and a link or file is unlinked itself without touching
// what it points to. Folders are set to 0700 before they are entered, so those a case has locked
// can be emptied too.
void removeTree(const fs::path& root)
{
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(root.c_str());
        return;
    }
    ::chmod(root.c_str(), 0700);
    inFolder(root, [] {
        // Depth first, one folder at a time: go down into the first subfolder found, and when a
        // folder holds no more subfolders, empty it and remove it from its parent.
        std::vector<std::string> path;
        for (;;) {
            // Listed afresh on every turn, because the previous turn has removed files or a
            // subfolder from here.
            std::vector<std::string> names;
            listHere(names);
            bool descended = false;
            for (const auto& name : names) {
                struct stat entry {};
                if (::lstat(name.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
                    ::chmod(name.c_str(), 0700);
                    if (::chdir(name.c_str()) == 0) {
                        // `path` holds the names from the root down to the current folder. Its
                        // last name is what to remove after stepping back up.
                        path.push_back(name);
                        descended = true;
                        break;
                    }
                }
                ::unlink(name.c_str());
            }
            if (descended)
                continue;
            // No subfolder is left and this is the root, so the work is done; the root itself is
            // removed once inFolder has left it.
            if (path.empty())
                return;
            if (::chdir("..") != 0)
                return;
            ::rmdir(path.back().c_str());
            path.pop_back();
        }
    });
    ::rmdir(root.c_str());
}

// Renames the folder away, puts a link in its place for about 200 microseconds and then restores
// it. The second pause leaves the real folder in place for as long, so repeated calls alternate
// between the two states.
void swapForLinkBriefly(const fs::path& folder, const fs::path& elsewhere)
{
    const fs::path hidden = folder.string() + ".real";
    // The link has to be unlinked before the folder returns, as a folder cannot be renamed over a
    // link. If creating the link fails, the rename after this block still brings the folder back.
    if (::rename(folder.c_str(), hidden.c_str()) == 0 && ::symlink(elsewhere.c_str(), folder.c_str()) == 0) {
        ::usleep(200);
        ::unlink(folder.c_str());
    }
    ::rename(hidden.c_str(), folder.c_str());
    ::usleep(200);
}

} // namespace HostileBundles
