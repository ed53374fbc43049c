// The codesign stand-in's reading of embedded signatures: load commands, the super blob and its
// code directories, page hashes and special slots, on arbitrary image bytes; the same bytes as a
// detached signature; and the whole check over the bytes written as a (possibly Universal) file.
#include "FuzzSupport.h"

#include "signature/CodeSignature.h"
#include "signature/SignatureCheck.h"

using FuzzSupport::require;

namespace {

void exercise(std::string_view image, const CodeSignature::ReadResult& read)
{
    if (!read) {
        require(!read.failure().empty(), "an unreadable signature without a reason");
        return;
    }
    const auto& signature = *read;
    const auto pages = CodeSignature::checkPages(image, signature);
    require(pages || !pages.failure().empty(), "a page mismatch without a reason");
    for (const int slot : {CodeSignature::slotInfoPlist, CodeSignature::slotRequirements, CodeSignature::slotResources,
                           CodeSignature::slotEntitlements, CodeSignature::slotDerEntitlements}) {
        CodeSignature::slotBound(signature, slot);
        CodeSignature::slotMatches(signature, slot, std::string(image.substr(0, 64)));
        CodeSignature::slotMatches(signature, slot, std::nullopt);
    }
    for (const std::uint32_t type : {2u, 5u, 7u, 0x10000u})
        CodeSignature::blob(signature, type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    exercise(image, CodeSignature::read(image));
    exercise(image, CodeSignature::readDetached(image, size));
    exercise(image, CodeSignature::readDetached(image, size > 4096 ? size - 4096 : 0));

    const auto file = FuzzSupport::writeScratch("signed", image);
    SignatureCheck::verify(file, {true, true});
    return 0;
}
