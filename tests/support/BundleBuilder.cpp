/*
 * Builds bundle trees on disk for tests: property lists, filler files, language folders,
 * frameworks, links and pipes. Paths given to the builder are relative to the bundle root, and
 * most calls return the builder so they can be chained. Files and lists both end in writeBytes,
 * which creates missing parent folders, so callers need no order between folders and files. Filler
 * content is computed from a seed, not drawn at random.
 */
#include "support/BundleBuilder.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The caller owns the returned node until it hands it to a container; items appended to the array
// belong to the array from then on.
plist_t toNode(const PlistValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return plist_new_string(text->c_str());
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return plist_new_uint(static_cast<std::uint64_t>(*integer));
    if (const auto* flag = std::get_if<bool>(&value))
        return plist_new_bool(*flag ? 1 : 0);
    plist_t array = plist_new_array();
    for (const auto& item : std::get<std::vector<std::string>>(value))
        plist_array_append_item(array, plist_new_string(item.c_str()));
    return array;
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers both opening
    // and writing.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

std::string encodePlist(const PlistDict& dictionary, PlistFormat format)
{
    plist_t root = plist_new_dict();
    for (const auto& [key, value] : dictionary)
        plist_dict_set_item(root, key.c_str(), toNode(value));
    char* data = nullptr;
    uint32_t length = 0;
    std::string bytes;
    if (format == PlistFormat::xml) {
        plist_to_xml(root, &data, &length);
        bytes.assign(data, length);
        plist_to_xml_free(data);
    } else {
        plist_to_bin(root, &data, &length);
        // Copied by length because binary output can contain zero bytes, which would cut a C
        // string short.
        bytes.assign(data, length);
        plist_to_bin_free(data);
    }
    // Frees the values as well, since the dictionary took them over when they were set.
    plist_free(root);
    return bytes;
}

void writePlist(const fs::path& file, const PlistDict& dictionary, PlistFormat format)
{
    writeBytes(file, encodePlist(dictionary, format));
}

std::string fillerBytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (auto& byte : bytes) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the same size and seed give the
        // same text everywhere. The letter comes from the top byte, as the low bits of such a
        // generator repeat quickly: a top byte of 200 gives 200 % 26 = 18, the letter 's'.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>('a' + (state >> 24) % 26);
    }
    return bytes;
}

BundleBuilder::BundleBuilder(fs::path bundle) : bundle_(std::move(bundle))
{
    fs::create_directories(contents());
}

BundleBuilder BundleBuilder::app(const fs::path& bundle, const std::string& executable, const std::string& binary,
                                 PlistFormat format)
{
    BundleBuilder builder(bundle);
    const std::string stem = bundle.stem().string();
    // The identifier's number is a hash of the bundle's stem cut to 0 to 999999, so bundles with
    // the same stem in different folders share an identifier.
    builder.info({{"CFBundleExecutable", executable},
                  {"CFBundleIdentifier", "com.example." + std::to_string(std::hash<std::string>{}(stem) % 1000000)},
                  {"CFBundleName", stem},
                  {"CFBundlePackageType", std::string("APPL")}},
                 format);
    builder.file(fs::path("Contents/MacOS") / executable, binary);
    // Has to follow the write, because changing the permissions of a missing file throws.
    builder.executableBit(fs::path("Contents/MacOS") / executable);
    return builder;
}

BundleBuilder& BundleBuilder::info(const PlistDict& dictionary, PlistFormat format)
{
    return plist("Contents/Info.plist", dictionary, format);
}

BundleBuilder& BundleBuilder::plist(const fs::path& relative, const PlistDict& dictionary, PlistFormat format)
{
    // The path must not be absolute: joining would then drop bundle_ and write outside the bundle.
    writePlist(bundle_ / relative, dictionary, format);
    return *this;
}

BundleBuilder& BundleBuilder::file(const fs::path& relative, const std::string& bytes)
{
    writeBytes(bundle_ / relative, bytes);
    return *this;
}

BundleBuilder& BundleBuilder::file(const fs::path& relative, std::size_t size)
{
    // Seeding from the path gives repeated writes of one file the same bytes within a run, while
    // files of equal size at different paths normally differ.
    return file(relative, fillerBytes(size, static_cast<std::uint32_t>(std::hash<std::string>{}(relative.string()))));
}

BundleBuilder& BundleBuilder::directory(const fs::path& relative)
{
    fs::create_directories(bundle_ / relative);
    return *this;
}

BundleBuilder& BundleBuilder::lproj(const fs::path& folder, const std::string& name,
                                    const std::vector<std::size_t>& fileSizes)
{
    const fs::path lprojFolder = folder / (name + ".lproj");
    directory(lprojFolder);
    // Sizes {10, 20} give Localizable-0.strings with 10 bytes and Localizable-1.strings with 20.
    for (std::size_t i = 0; i < fileSizes.size(); ++i)
        file(lprojFolder / ("Localizable-" + std::to_string(i) + ".strings"), fileSizes[i]);
    return *this;
}

// Lays out a versioned framework and returns its version folder relative to the bundle, ready to
// be passed back into the other calls.
fs::path BundleBuilder::framework(const std::string& name, const std::string& binary, const PlistDict& info)
{
    const fs::path root = fs::path("Contents/Frameworks") / (name + ".framework");
    const fs::path version = root / "Versions/A";
    file(version / name, binary);
    PlistDict plistInfo = info;
    // emplace leaves an existing key alone, so values the caller put in info win over these
    // defaults.
    plistInfo.emplace("CFBundleExecutable", name);
    plistInfo.emplace("CFBundleIdentifier", "com.example.framework." + name);
    plist(version / "Resources/Info.plist", plistInfo);
    link(root / "Versions/Current", "A");
    // Resolves in two steps: the top-level name leads to Versions/Current, which leads to A.
    link(root / name, fs::path("Versions/Current") / name);
    link(root / "Resources", "Versions/Current/Resources");
    return version;
}

BundleBuilder& BundleBuilder::link(const fs::path& relative, const fs::path& target)
{
    fs::create_directories((bundle_ / relative).parent_path());
    // The target is stored as given and read from the link's own folder; it need not exist, but an
    // existing entry at the link's path makes this throw.
    fs::create_symlink(target, bundle_ / relative);
    return *this;
}

BundleBuilder& BundleBuilder::fifo(const fs::path& relative)
{
    fs::create_directories((bundle_ / relative).parent_path());
    if (::mkfifo((bundle_ / relative).c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo failed: " + std::string(std::strerror(errno)));
    return *this;
}

BundleBuilder& BundleBuilder::executableBit(const fs::path& relative)
{
    // Adding keeps the other bits, so 0644 becomes 0755.
    fs::permissions(bundle_ / relative, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    return *this;
}
