#pragma once
#include "scan/ResourceSeal.h"
#include "signature/CodeSignature.h"

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Seals fixture bundles the way a signing tool does, so the signature checker has real work:
// ad-hoc signatures that bind Info.plist and the resource seal, and _CodeSignature/CodeResources
// with the usual rules.
namespace CodeSeal {

// Re-signs every slice of the Mach-O `file` ad hoc (4 KiB pages hashed by `hashType`, SHA-256
// unless told; CodeSignature::hashSha1 as older signers wrote), binding `infoPlist` (special slot 1),
// an empty requirement set (slot 2) and `resources` (slot 3); absent items are left unbound. Slices
// must be 64-bit little-endian images with a signature load command (as ld64.lld-14
// -adhoc_codesign writes them). Throws std::runtime_error for anything else.
void signExecutable(const std::filesystem::path& file, const std::string& identifier,
                    const std::optional<std::string>& infoPlist, const std::optional<std::string>& resources,
                    std::uint8_t hashType = CodeSignature::hashSha256);

// Writes the bundle's CodeResources (usual rules; files by SHA-1 and SHA-256, links by target,
// nested code by its code directory hash and a requirement naming it) and then re-signs its main
// executable, binding both.
// A main executable that is not Mach-O (a script, an ELF program) is left untouched and signed
// detached instead: one SuperBlob in _CodeSignature/CodeSignature (identifier = bundle stem,
// SHA-256 over 4 KiB pages of the whole file, empty requirements).
void seal(const std::filesystem::path& bundle);
// The same with a maker's own rules instead of the usual ones, and the main executable's code
// directory hashed by `hashType`.
void seal(const std::filesystem::path& bundle, const std::vector<ResourceSeal::Rule>& rules,
          std::uint8_t hashType = CodeSignature::hashSha256);

// Rewrites a sealed bundle's seal without its second-version dictionaries ("files", "rules" only,
// as signing tools wrote seals before those existed) and re-signs its Mach-O main executable
// (hashed by `hashType`) to bind the new seal.
void keepFirstVersionOnly(const std::filesystem::path& bundle, std::uint8_t hashType = CodeSignature::hashSha256);

// Seals every nested bundle (deepest first) and then `bundle` itself.
void sealDeep(const std::filesystem::path& bundle);

// Sample.app in `folder`, sealed as a signing tool leaves an application: a Universal main
// executable, resources with localisation folders, a link inside the bundle and a versioned
// framework with its own seal; `withOutsideLink` adds a link out of the bundle (to /etc).
std::filesystem::path sealedApp(const std::filesystem::path& folder, bool withOutsideLink = false);

// `name`.app in `folder`, sealed: a Universal main executable with removable (fr, ja) and protected
// (de, en, Base) languages; `withFramework` adds a sealed Universal framework with its own fr.
std::filesystem::path sealedLanguageApp(const std::filesystem::path& folder, const std::string& name,
                                        bool withFramework);

// `name`.app in `folder` with no signature at all, as an unsigned build leaves it: the linker's
// unsigned arm64 main executable, no _CodeSignature, removable (fr, ja) and protected (de, en) languages.
std::filesystem::path unsignedLanguageApp(const std::filesystem::path& folder, const std::string& name);

} // namespace CodeSeal
