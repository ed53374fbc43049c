// The codesign stand-in's reading of a bundle's sealed resources (_CodeSignature/CodeResources).
// A sealed template bundle is made once; every input becomes its CodeResources, and the main
// executable is re-signed to bind exactly those bytes, so the check always reaches the seal's
// parser (rules, files, hashes, links, nested code) instead of stopping at the slot hash.
#include "FuzzSupport.h"

#include "signature/SignatureCheck.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/ToolchainBinaries.h"

namespace fs = std::filesystem;

namespace {

struct Template {
    fs::path bundle;
    fs::path executable;
    fs::path seal;
    std::string infoPlist;
};

const Template& bundleTemplate()
{
    static const Template made = [] {
        const fs::path bundle = FuzzSupport::scratch() / "Sealed.app";
        fs::remove_all(bundle);
        BundleBuilder app = BundleBuilder::app(bundle, "Sealed", ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()));
        app.file("Contents/Resources/icon.png", fillerBytes(300, 1))
            .lproj("Contents/Resources", "fr", {40, 50})
            .file("Contents/Resources/Base.lproj/Main.nib", fillerBytes(70, 2))
            .link("Contents/Resources/alias", "icon.png")
            .file("Contents/Helpers/tool", ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()));
        app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::arm64Library()));
        CodeSeal::sealDeep(bundle);
        Template result{bundle, bundle / "Contents/MacOS/Sealed", bundle / "Contents/_CodeSignature/CodeResources",
                        FuzzSupport::readAll(bundle / "Contents/Info.plist")};
        return result;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bundleTemplate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Template& sealed = bundleTemplate();
    const std::string seal(reinterpret_cast<const char*>(data), size);
    FuzzSupport::writeFile(sealed.seal, seal);
    CodeSeal::signExecutable(sealed.executable, "Sealed", sealed.infoPlist, seal);
    SignatureCheck::verify(sealed.bundle, {true, true});
    SignatureCheck::verify(sealed.bundle, {false, false});
    return 0;
}
