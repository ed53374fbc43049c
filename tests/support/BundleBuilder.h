#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

// Property lists written as fixtures, in either of the two formats Info.plist files use.
enum class PlistFormat { xml, binary };
using PlistValue = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;
using PlistDict = std::map<std::string, PlistValue>;

std::string encodePlist(const PlistDict& dictionary, PlistFormat format = PlistFormat::xml);
void writePlist(const std::filesystem::path& file, const PlistDict& dictionary, PlistFormat format = PlistFormat::xml);

// `size` bytes of filler that differ from file to file (so nothing deduplicates or compresses away).
std::string fillerBytes(std::size_t size, std::uint32_t seed = 0);

// Writes an application bundle (or any bundle-shaped folder) on disk, piece by piece. Every
// relative path is taken relative to the bundle folder; parent folders are created as needed.
class BundleBuilder {
public:
    // Creates `bundle` with Contents/; writes nothing else yet.
    explicit BundleBuilder(std::filesystem::path bundle);

    // A typical application: Info.plist (CFBundleExecutable = `executable`, CFBundleIdentifier,
    // CFBundleName) plus Contents/MacOS/<executable> holding `binary`.
    static BundleBuilder app(const std::filesystem::path& bundle, const std::string& executable,
                             const std::string& binary, PlistFormat format = PlistFormat::xml);

    const std::filesystem::path& path() const { return bundle_; }
    std::filesystem::path contents() const { return bundle_ / "Contents"; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return bundle_ / relative; }

    // Contents/Info.plist, replaced as a whole.
    BundleBuilder& info(const PlistDict& dictionary, PlistFormat format = PlistFormat::xml);
    // Any Info.plist-like file at `relative`.
    BundleBuilder& plist(const std::filesystem::path& relative, const PlistDict& dictionary,
                         PlistFormat format = PlistFormat::xml);
    BundleBuilder& file(const std::filesystem::path& relative, const std::string& bytes);
    BundleBuilder& file(const std::filesystem::path& relative, std::size_t size);
    BundleBuilder& directory(const std::filesystem::path& relative);
    // <folder>/<name>.lproj with one file per size (Localizable-<i>.strings); no sizes: an empty folder.
    BundleBuilder& lproj(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::size_t>& fileSizes = {});
    // Contents/Frameworks/<name>.framework in the versioned layout: Versions/A/<name> (= binary),
    // Versions/A/Resources/Info.plist, and the links Versions/Current → A, <name> and Resources
    // pointing into Versions/Current. Returns the path of Versions/A relative to the bundle.
    std::filesystem::path framework(const std::string& name, const std::string& binary,
                                    const PlistDict& info = {});
    // A symbolic link at `relative` whose content is `target` exactly (relative or absolute).
    BundleBuilder& link(const std::filesystem::path& relative, const std::filesystem::path& target);
    // A named pipe at `relative`: neither folder, link nor regular file.
    BundleBuilder& fifo(const std::filesystem::path& relative);
    BundleBuilder& executableBit(const std::filesystem::path& relative);

private:
    std::filesystem::path bundle_;
};
