#pragma once
#include "platform/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The embedded code signature of one thin Mach-O image: a SuperBlob holding one or more code
// directories (SHA-1 or SHA-256 page hashes plus special slots) and optional further blobs.
//
// Code that is not Mach-O (a script, an ELF program) cannot carry its signature inside, so a bundle
// whose main executable is such a file keeps it detached in `_CodeSignature/CodeSignature`: the same
// SuperBlob, its code directory hashing the whole file (codeLimit = file size). That one file is all
// we write and read; the separate CodeDirectory/CodeRequirements companions some signers add are
// not used.
namespace CodeSignature {

// The file name of a detached signature inside a bundle's _CodeSignature folder.
inline constexpr const char* detachedSignatureName = "CodeSignature";

inline constexpr std::uint32_t superBlobMagic = 0xFADE0CC0;
inline constexpr std::uint32_t codeDirectoryMagic = 0xFADE0C02;
inline constexpr std::uint32_t loadCommandCodeSignature = 0x1D;

// Special slots bound into a code directory, by their negative index.
inline constexpr int slotInfoPlist = 1;
inline constexpr int slotRequirements = 2;
inline constexpr int slotResources = 3;
inline constexpr int slotEntitlements = 5;
inline constexpr int slotDerEntitlements = 7;

// Hash types of a code directory.
inline constexpr std::uint8_t hashSha1 = 1;
inline constexpr std::uint8_t hashSha256 = 2;
inline constexpr std::uint8_t hashSha256Truncated = 3;
inline constexpr std::uint8_t hashSha384 = 4;

// The digest of `bytes` for a code directory's hash type (truncated to 20 bytes for type 3);
// absent for unknown types.
std::optional<std::string> digest(std::uint8_t hashType, std::string_view bytes);

struct CodeDirectory {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint64_t codeLimit = 0;
    std::uint8_t hashType = 0;
    std::uint8_t hashSize = 0;
    std::uint8_t pageSizeLog2 = 0;
    std::string identifier;
    std::vector<std::string> specialSlots; // [i - 1] holds slot i
    std::vector<std::string> codeSlots;
};

struct EmbeddedSignature {
    std::uint64_t offset = 0; // of the SuperBlob within the image; for a detached one, the code's size
    std::uint64_t size = 0;   // as the load command gives it
    std::vector<CodeDirectory> directories;
    std::vector<std::pair<std::uint32_t, std::string>> blobs; // (slot type, whole blob) for each index entry
};

// The result of reading an image's signature: the signature, or the reason it cannot be trusted
// as one line ("code object is not signed at all" when the image has no signature load command).
using ReadResult = Result<EmbeddedSignature, std::string>;

// Parses the load commands and the signature of the thin image `image`. Every size and offset is
// checked against the image before use.
ReadResult read(std::string_view image);

// Parses a detached SuperBlob that signs a file of `codeLimit` bytes, so that
// checkPages(fileBytes, signature) demands coverage of exactly the whole file.
ReadResult readDetached(std::string_view superBlob, std::uint64_t codeLimit);

// Checks that every page hash of every code directory matches the image and that the directories
// cover exactly the bytes before the signature. The failure is the reason, as one line.
Result<Passed, std::string> checkPages(std::string_view image, const EmbeddedSignature& signature);

// Checks the special slot `slot` of every code directory that carries it against `bytes`
// (absent: the item does not exist). An all-zero or missing slot binds nothing.
// Returns false when a bound slot does not match.
bool slotMatches(const EmbeddedSignature& signature, int slot, const std::optional<std::string>& bytes);

// True when some code directory binds `slot` (a present, non-zero hash).
bool slotBound(const EmbeddedSignature& signature, int slot);

// The whole blob of the given slot type in the SuperBlob, if any.
std::optional<std::string> blob(const EmbeddedSignature& signature, std::uint32_t type);

} // namespace CodeSignature
