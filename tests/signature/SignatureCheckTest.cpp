/*
 * Tests the signature check from the outside: an app is built and sealed in a temporary folder,
 * changed in one particular way, and then checked for either success or one exact reason. The
 * helpers verdict and verify reduce a check to a string, so that both outcomes can sit in the same
 * tables. Some tests also run the codesign helper on the same bundle and expect it to agree with
 * the library. Seals are always made from the inside out, nested code before its host, because the
 * outer seal records what lies inside. The last test covers how the program interprets a refused
 * check.
 */
#include "signature/SignatureCheck.h"
#include "clean/BundleCleaner.h"
#include "signature/CodeSignature.h"
#include "scan/ResourceSeal.h"
#include "platform/ToolRunner.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"
#include "scan/MachOHeader.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using CodeSeal::sealedApp;

namespace {

// The path of the affected file follows this text directly, so the trailing space belongs to the
// message.
const std::string sealBroken = "a sealed resource is missing or invalid: ";

const std::string verified = "(verified)";

// The check's reason, or `verified` when the code passes.
std::string verdict(const fs::path& path, SignatureCheck::Options options)
{
    // The result is true when the code passes, and failure is asked for a reason only when it does
    // not.
    const auto checked = SignatureCheck::verify(path, options);
    return checked ? verified : checked.failure();
}

std::string verify(const fs::path& bundle, bool deep = true, bool strict = true)
{
    return verdict(bundle, {deep, strict});
}

// Changes one byte in place and leaves the file's length alone. The mask is not zero, so the new
// byte always differs from the old one, and a second call at the same place restores it. The
// position must lie inside the file: past the end the read fails, the stream stays in its error
// state and nothing is written.
void flipByte(const fs::path& file, std::streamoff at)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(at);
    char c = 0;
    io.get(c);
    // Reading moved the position one byte on, so it is set back. A file stream also needs a seek
    // between reading and writing.
    io.seekp(at);
    io.put(static_cast<char>(c ^ 0x5A));
}

// A byte inside the first slice's load commands, which every signature covers.
void flipCodeByte(const fs::path& file)
{
    const auto parsed = MachOHeader::parse(file);
    // The pointer refers into parsed, which therefore has to stay alive until the offset has been
    // used.
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    ASSERT_TRUE(layout);
    // The 64-bit Mach-O header takes 32 bytes, so 40 bytes into the slice is 8 bytes into its
    // first load command. The slice's own offset is added because in a universal file the first
    // slice does not begin at zero.
    flipByte(file, static_cast<std::streamoff>(layout->slices.front().offset + 40));
}

fs::path codesignTool()
{
    return BuiltHelpers::folder() / "codesign";
}

// Main executables that cannot carry an embedded signature, and what each prints when run.
struct ForeignExecutable {
    std::string kind;
    std::string bytes;
    std::string output;
};

std::vector<ForeignExecutable> foreignExecutables()
{
    std::string script = "#!/bin/sh\n";
    // Each line is about 60 bytes long, so 200 of them make roughly 12,000 bytes, nearly three
    // pages of 4 KiB. A signature that hashes page by page then has more than one page to cover.
    for (int line = 0; line < 200; ++line)
        script += "# line " + std::to_string(line) + " of filler, so that the script spans several pages\n";
    script += "echo started\n";
    // The script prints a line and the ELF program prints nothing; comparing this output later
    // shows that the executable still runs after sealing.
    return {{"shell script", script, "started\n"}, {"ELF program", readFile("/bin/true"), ""}};
}

// A sealed application whose main executable is `executable` (signed detached), with localisation
// folders and a helper application whose main executable is a script.
fs::path sealedForeignApp(const fs::path& folder, const std::string& executable)
{
    BundleBuilder app = BundleBuilder::app(folder / "Runner.app", "Runner", executable);
    app.file("Contents/Resources/icon.png", fillerBytes(3000, 1))
        .lproj("Contents/Resources", "fr", {400, 500})
        .file("Contents/Resources/Base.lproj/Main.nib", fillerBytes(700, 2));
    BundleBuilder::app(app / "Contents/Helpers/Agent.app", "agent", "#!/bin/sh\nexit 0\n");
    // Sealing comes after the last file is in place, including the helper application. Anything
    // added later would count as a file that is not sealed.
    CodeSeal::sealDeep(app.path());
    return app.path();
}

ToolResult runCodesign(const fs::path& bundle)
{
    // Uses the same deep and strict settings that verify has by default, so the two results can be
    // compared directly.
    return ToolRunner::run(codesignTool(), {"--verify", "--deep", "--strict", bundle.string()});
}

// Where nested code lives in an application, as the usual seal rules name the places.
struct NestedPlace {
    std::string folder;    // below Contents
    std::string extension; // of the nested bundle
};

// PlugIns appears twice with different extensions, because the place decides whether something is
// nested code. Endings such as .calcview and .action must work without being known by name.
const std::vector<NestedPlace> nestedPlaces = {
    {"Frameworks", ".framework"},     {"PlugIns", ".appex"},       {"PlugIns", ".calcview"},
    {"XPCServices", ".xpc"},          {"Helpers", ".app"},         {"Library/LoginItems", ".app"},
    {"Library/Automator", ".action"},
};

// How a bundle is sealed: the seal's version and the hash of its main executable's code directory.
struct SealShape {
    std::string name;
    bool firstVersionOnly;
    std::uint8_t hashType;
};

const std::vector<SealShape> sealShapes = {
    {"v2 seal, SHA-256", false, CodeSignature::hashSha256},
    {"v2 seal, SHA-1", false, CodeSignature::hashSha1},
    {"v1 seal, SHA-1", true, CodeSignature::hashSha1},
};

void sealAs(const fs::path& bundle, const SealShape& shape)
{
    CodeSeal::seal(bundle, ResourceSeal::usualRules(), shape.hashType);
    // The cut back to the first version works on a finished seal, so it has to follow the sealing.
    // It gets the same hash type, which keeps the shape consistent.
    if (shape.firstVersionOnly)
        CodeSeal::keepFirstVersionOnly(bundle, shape.hashType);
}

// A bundle of `place` named `name` inside `app`, with a resource file and a localisation folder of
// its own, sealed as `shape` says; returns its resource file.
fs::path nestedBundle(BundleBuilder& app, const NestedPlace& place, const std::string& name, const SealShape& shape)
{
    const std::string universal = ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary());
    fs::path bundle;
    fs::path resources;
    // A framework keeps its resources below the folder that the builder returns, while the other
    // kinds have a Contents folder of their own. Both branches set bundle and resources, and the
    // lines after them work for either layout.
    if (place.extension == ".framework") {
        resources = app / app.framework(name, universal) / "Resources";
        bundle = app / "Contents/Frameworks" / (name + ".framework");
    } else {
        bundle = app / "Contents" / place.folder / (name + place.extension);
        BundleBuilder nested(bundle);
        nested.info({{"CFBundleExecutable", name}, {"CFBundleIdentifier", "com.example." + name}})
            .file("Contents/MacOS/" + name, universal)
            .executableBit("Contents/MacOS/" + name);
        resources = nested.contents() / "Resources";
    }
    writeFile(resources / "data.bin", fillerBytes(1200, 3));
    writeFile(resources / "fr.lproj/Localizable.strings", fillerBytes(300, 4));
    // Seals the nested bundle only after its resource files exist, since files written later would
    // not be in the seal.
    sealAs(bundle, shape);
    return resources / "data.bin";
}

} // namespace

TEST(SignatureCheck, NestedCodeIsKnownByTheSealsRulesWhateverItsExtension)
{
    BuiltHelpers helpers({"codesign"});
    // Seven places and three seal shapes give 21 bundles, each in a fresh folder. The trace names
    // the combination, as a failure inside the loops would not show it otherwise.
    for (const auto& place : nestedPlaces)
        for (const auto& shape : sealShapes) {
            SCOPED_TRACE(place.folder + "/*" + place.extension + ", " + shape.name);
            TempDir dir;
            BundleBuilder app = BundleBuilder::app(dir / "Host.app", "Host",
                                                   ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
            app.lproj("Contents/Resources", "fr", {500});
            // Two of the same shape: the walk must leave the first as it leaves the second.
            const fs::path first = nestedBundle(app, place, "First", shape);
            nestedBundle(app, place, "Second", shape);
            // The host is sealed last. Its seal describes the nested bundles as they are at this
            // moment, so sealing them again afterwards would break it.
            sealAs(app.path(), shape);
            EXPECT_EQ(verify(app.path()), verified);
            EXPECT_EQ(runCodesign(app.path()).status, 0) << runCodesign(app.path()).output;

            // The nested bundle is checked as code of its own: only a deep check looks inside it.
            flipByte(first, 10);
            EXPECT_EQ(verify(app.path(), false, true), verified);
            // The reason names the damaged file inside the nested bundle, not the nested bundle as
            // a whole, which shows that the deep check applied the inner seal.
            EXPECT_EQ(verify(app.path()), sealBroken + first.string());
        }
}

TEST(SignatureCheck, ToolchainBinariesAndASealedBundleVerify)
{
    // Plain files are checked here without a bundle around them: there is no seal and no
    // Info.plist beside them, only the embedded signature.
    for (const auto& file : {ToolchainBinaries::arm64Executable(), ToolchainBinaries::universalExecutable(),
                             ToolchainBinaries::universalLibrary()})
        EXPECT_EQ(verdict(file, {true, true}), verified) << file;

    TempDir dir;
    EXPECT_EQ(verify(sealedApp(dir.path())), verified);
}

TEST(SignatureCheck, ChangesThatKeepTheSignature)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
    };
    // These are changes the seal tolerates. Language folders may go missing, though the next test
    // shows that Base.lproj may not. Thinning works because every slice of a universal file
    // carries its own signature, so the slice that remains is still complete.
    const std::vector<Case> cases = {
        {"language folder removed", [](const fs::path& app) { fs::remove_all(app / "Contents/Resources/fr.lproj"); }},
        {"framework language folder removed",
         [](const fs::path& app) { fs::remove_all(app / "Contents/Frameworks/Kit.framework/Versions/A/Resources/fr.lproj"); }},
        {"main executable thinned by the toolchain",
         [](const fs::path& app) {
             const fs::path exe = app / "Contents/MacOS/Sample";
             // Writes to a second file, which then replaces the first by a rename, so the tool
             // does not overwrite the file it is reading. A failed assertion leaves only this
             // lambda; the loop goes on, but the test is already marked as failed.
             ASSERT_TRUE(ToolRunner::run("/usr/bin/llvm-lipo-14", {exe.string(), "-thin", "arm64", "-output", exe.string() + ".thin"}).succeeded());
             fs::rename(exe.string() + ".thin", exe);
         }},
        {"Finder metadata added", [](const fs::path& app) { writeFile(app / "Contents/Resources/.DS_Store", "x"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path app = sealedApp(dir.path());
        c.change(app);
        EXPECT_EQ(verify(app), verified) << c.name;
    }
}

TEST(SignatureCheck, TamperingIsRefusedWithItsReason)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string reason; // relative paths are completed with the bundle's path
    };
    // Each row breaks one link in the chain: the seal protects resources, and the signature of the
    // main executable protects the seal, the Info.plist and the code. That is why a single space
    // appended to CodeResources is refused although the list could still be read, and why the
    // reason then speaks of the resource directory and not of a file.
    const std::vector<Case> cases = {
        {"resource changed", [](const fs::path& app) { writeFile(app / "Contents/Resources/icon.png", "changed"); },
         sealBroken + "Contents/Resources/icon.png"},
        {"resource removed", [](const fs::path& app) { fs::remove(app / "Contents/Resources/icon.png"); },
         sealBroken + "Contents/Resources/icon.png"},
        {"base localisation removed", [](const fs::path& app) { fs::remove_all(app / "Contents/Resources/Base.lproj"); },
         sealBroken + "Contents/Resources/Base.lproj/Main.nib"},
        {"file added", [](const fs::path& app) { writeFile(app / "Contents/Resources/extra.txt", "x"); },
         "a file was added that is not sealed: Contents/Resources/extra.txt"},
        {"link retargeted",
         [](const fs::path& app) {
             fs::remove(app / "Contents/Resources/current.png");
             fs::create_symlink("Base.lproj/Main.nib", app / "Contents/Resources/current.png");
         },
         sealBroken + "Contents/Resources/current.png"},
        {"Info.plist changed",
         [](const fs::path& app) { writePlist(app / "Contents/Info.plist", {{"CFBundleExecutable", std::string("Sample")}}); },
         "invalid Info.plist (plist or signature have been modified)"},
        {"seal changed", [](const fs::path& app) { std::ofstream(app / "Contents/_CodeSignature/CodeResources", std::ios::app) << " "; },
         "invalid resource directory (directory or signature have been modified)"},
        {"seal removed", [](const fs::path& app) { fs::remove_all(app / "Contents/_CodeSignature"); },
         "code has no resources but signature indicates they must be present"},
        {"main executable changed", [](const fs::path& app) { flipCodeByte(app / "Contents/MacOS/Sample"); },
         "invalid signature (code or signature have been modified)"},
        {"framework binary changed",
         [](const fs::path& app) { flipCodeByte(app / "Contents/Frameworks/Kit.framework/Versions/A/Kit"); },
         "invalid signature (code or signature have been modified)"},
        {"framework removed", [](const fs::path& app) { fs::remove_all(app / "Contents/Frameworks/Kit.framework"); },
         sealBroken + "Contents/Frameworks/Kit.framework"},
        {"main executable replaced by an unsigned one",
         [](const fs::path& app) { writeFile(app / "Contents/MacOS/Sample", MachOBuilder::thin(MachOBuilder::cpuTypeArm64, 0)); },
         "code object is not signed at all"},
    };
    for (const auto& c : cases) {
        // Every case gets a freshly sealed app, so no change can hide or cause the result of
        // another.
        TempDir dir;
        const fs::path app = sealedApp(dir.path());
        c.change(app);
        std::string expected = c.reason;
        const auto at = expected.find("Contents/");
        // Inserts the bundle's path in front of "Contents/" without removing anything, so
        // "invalid: Contents/Resources/icon.png" gets the app's folder before Contents. Reasons
        // that name no file have no such text and stay as they are.
        if (at != std::string::npos)
            expected.replace(at, 0, app.string() + "/");
        EXPECT_EQ(verify(app), expected) << c.name;
    }
}

TEST(SignatureCheck, DeepAndStrictDecideWhatIsLookedAt)
{
    TempDir dir;
    const fs::path app = sealedApp(dir.path());
    // Two kinds of damage in one app, each visible to a different option: the changed framework
    // code needs a deep check, the added file needs a strict one. With both options off neither is
    // noticed, and either option alone is enough for a refusal.
    flipCodeByte(app / "Contents/Frameworks/Kit.framework/Versions/A/Kit");
    writeFile(app / "Contents/Resources/extra.txt", "x");
    EXPECT_EQ(verify(app, false, false), verified);
    EXPECT_NE(verify(app, true, false), verified);
    EXPECT_NE(verify(app, false, true), verified);

    TempDir other;
    // The second argument asks for a link in Resources that leads out of the bundle. It is part of
    // the sealed app, so the seal itself is intact and only the strict check objects.
    const fs::path escaping = sealedApp(other.path(), true);
    EXPECT_EQ(verify(escaping, true, false), verified);
    EXPECT_EQ(verify(escaping, true, true),
              "invalid destination for symbolic link in bundle: " + (escaping / "Contents/Resources/escape").string());
}

TEST(SignatureCheck, BrokenInputGivesAReasonNotACrash)
{
    TempDir dir;
    writeFile(dir / "text", "hello");
    writeFile(dir / "NoInfo.app/Contents/MacOS/x", "x");
    std::string truncated = ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable());
    // A Mach-O file keeps its embedded signature at the end, so cutting 100 bytes hits the
    // signature. The code still claims to be signed, hence the reason is an invalid signature and
    // not a missing one.
    truncated.resize(truncated.size() - 100);
    writeFile(dir / "truncated", truncated);
    EXPECT_EQ(verdict(dir / "text", {}), "code object is not signed at all");
    EXPECT_EQ(verdict(dir / "NoInfo.app", {}), "bundle format unrecognized, invalid, or unsuitable");
    EXPECT_EQ(verdict(dir / "truncated", {}), "invalid signature (code or signature have been modified)");
    // For a path that does not exist the reason starts with the path itself, unlike the three
    // above.
    EXPECT_EQ(verdict(dir / "missing", {}), (dir / "missing").string() + ": No such file or directory");
}

TEST(SignatureCheck, NonMachOMainExecutableVerifiesByItsDetachedSignature)
{
    for (const auto& executable : foreignExecutables()) {
        TempDir dir;
        const fs::path app = sealedForeignApp(dir.path(), executable.bytes);
        const fs::path program = app / "Contents/MacOS/Runner";
        // Sealing must leave a script or ELF program byte for byte as it was. Its signature goes
        // into a file of its own in _CodeSignature, which the next line looks for.
        EXPECT_EQ(readFile(program), executable.bytes) << executable.kind;
        EXPECT_TRUE(fs::is_regular_file(app / "Contents/_CodeSignature/CodeSignature")) << executable.kind;
        const ToolResult run = ToolRunner::run(program, {});
        EXPECT_EQ(run.status, 0) << executable.kind;
        EXPECT_EQ(run.output, executable.output) << executable.kind;

        EXPECT_EQ(verify(app), verified) << executable.kind;
        const ToolResult sealed = runCodesign(app);
        EXPECT_EQ(sealed.status, 0) << executable.kind << ": " << sealed.output;

        // Removes a language folder after sealing, as happens when languages are cleaned out. Both
        // the library and the tool must still accept the app with its detached signature.
        fs::remove_all(app / "Contents/Resources/fr.lproj");
        EXPECT_EQ(verify(app), verified) << executable.kind;
        const ToolResult cleaned = runCodesign(app);
        EXPECT_EQ(cleaned.status, 0) << executable.kind << ": " << cleaned.output;
    }
}

TEST(SignatureCheck, DetachedSignatureRefusesTampering)
{
    const std::string modified = "invalid signature (code or signature have been modified)";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string reason;
    };
    // The first three rows cover the whole length of the program: its start, its end, and a byte
    // beyond the end that was not there when it was signed. In the last row only a digit in the
    // helper's script changes and its length stays the same, so the content itself has to be
    // compared. That row also needs the deep check, because the helper is nested code.
    const std::vector<Case> cases = {
        {"first byte of the executable changed", [](const fs::path& app) { flipByte(app / "Contents/MacOS/Runner", 0); },
         modified},
        {"last byte of the executable changed",
         [](const fs::path& app) {
             const fs::path program = app / "Contents/MacOS/Runner";
             // Positions count from zero, so the last byte is at the size minus one.
             flipByte(program, static_cast<std::streamoff>(fs::file_size(program)) - 1);
         },
         modified},
        {"byte appended to the executable",
         [](const fs::path& app) { std::ofstream(app / "Contents/MacOS/Runner", std::ios::app | std::ios::binary) << '\n'; },
         modified},
        {"Info.plist changed",
         [](const fs::path& app) { writePlist(app / "Contents/Info.plist", {{"CFBundleExecutable", std::string("Runner")}}); },
         "invalid Info.plist (plist or signature have been modified)"},
        {"seal changed", [](const fs::path& app) { std::ofstream(app / "Contents/_CodeSignature/CodeResources", std::ios::app) << " "; },
         "invalid resource directory (directory or signature have been modified)"},
        {"detached signature removed", [](const fs::path& app) { fs::remove(app / "Contents/_CodeSignature/CodeSignature"); },
         "code object is not signed at all"},
        {"detached signature damaged",
         [](const fs::path& app) {
             const fs::path signature = app / "Contents/_CodeSignature/CodeSignature";
             flipByte(signature, static_cast<std::streamoff>(fs::file_size(signature)) - 40);
         },
         modified},
        {"helper's script changed",
         [](const fs::path& app) { writeFile(app / "Contents/Helpers/Agent.app/Contents/MacOS/agent", "#!/bin/sh\nexit 1\n"); },
         modified},
    };
    // Two kinds of executable and eight changes make 16 apps, each built and sealed anew.
    for (const auto& executable : foreignExecutables()) {
        for (const auto& c : cases) {
            TempDir dir;
            const fs::path app = sealedForeignApp(dir.path(), executable.bytes);
            c.change(app);
            EXPECT_EQ(verify(app), c.reason) << executable.kind << ", " << c.name;
            const ToolResult tool = runCodesign(app);
            EXPECT_EQ(tool.status, 1) << executable.kind << ", " << c.name;
            // The tool prints the bundle's path, a colon, the library's reason and a line break.
            // Comparing the full output keeps the wording of the two in step.
            EXPECT_EQ(tool.output, app.string() + ": " + c.reason + "\n") << executable.kind << ", " << c.name;
        }
    }
}

// Code the linker left without any signature, alone and as an application's main program: the
// toolchain's own reader finds no signature load command in it, where the signed build has one.
TEST(SignatureCheck, CodeWithoutAnySignatureIsNotSignedAtAll)
{
    // Prints the Mach-O headers and load commands of a file with a reader that shares no code with
    // the checker, so the test does not rely on the checker to confirm its own view.
    const auto loadCommands = [](const fs::path& file) {
        return ToolRunner::run("/usr/bin/llvm-objdump-14", {"--macho", "--private-headers", file.string()});
    };
    const ToolResult bare = loadCommands(ToolchainBinaries::unsignedArm64Executable());
    const ToolResult signedBuild = loadCommands(ToolchainBinaries::arm64Executable());
    // Success is asserted first, because a tool that failed to run would print no load command
    // either, and the search for a missing signature would then pass for the wrong reason.
    ASSERT_TRUE(bare.succeeded()) << bare.output;
    ASSERT_TRUE(signedBuild.succeeded()) << signedBuild.output;
    EXPECT_EQ(bare.output.find("LC_CODE_SIGNATURE"), std::string::npos);
    EXPECT_NE(signedBuild.output.find("LC_CODE_SIGNATURE"), std::string::npos);

    EXPECT_EQ(verdict(ToolchainBinaries::unsignedArm64Executable(), {true, true}), "code object is not signed at all");
    TempDir dir;
    const fs::path app = CodeSeal::unsignedLanguageApp(dir.path(), "Plain");
    EXPECT_FALSE(fs::exists(app / "Contents/_CodeSignature"));
    EXPECT_EQ(verify(app), "code object is not signed at all");
}

// What the program makes of a refused check: "not signed" only for a bundle without any signature.
// The checker has the same words for code that lost its signature inside a signed bundle, and that
// is a broken signature.
TEST(SignatureCheck, OnlyABundleWithoutAnySignatureCountsAsNotSigned)
{
    const BuiltHelpers helpers({"codesign"});
    const std::string unsignedCode = ToolchainBinaries::bytes(ToolchainBinaries::unsignedArm64Executable());
    // The three flags are kept apart because none follows from another. A check can be refused in
    // other words, and the words "not signed at all" can appear for a bundle that does have a
    // signature folder.
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path& folder)> make;
        bool refused;
        bool saysNotSignedAtAll; // the checker's words
        bool notSigned;          // the program's verdict
    };
    // The rows come in contrasting pairs. An unsigned script app and a sealed one that lost its
    // detached signature give the same words, but only the first counts as not signed, since the
    // second still has its _CodeSignature folder. The last row is refused too, but with other
    // words, because its program is signed and just the seal is absent.
    const std::vector<Case> cases = {
        {"intact seal", [](const fs::path& folder) { return sealedApp(folder); }, false, false, false},
        {"unsigned Mach-O program, no signature folder",
         [](const fs::path& folder) { return CodeSeal::unsignedLanguageApp(folder, "Plain"); }, true, true, true},
        {"unsigned script, no signature folder",
         [](const fs::path& folder) {
             return BundleBuilder::app(folder / "Script.app", "Script", "#!/bin/sh\nexit 0\n")
                 .lproj("Contents/Resources", "fr", {400})
                 .path();
         },
         true, true, true},
        {"sealed app whose program lost its signature",
         [&](const fs::path& folder) {
             const fs::path app = sealedApp(folder);
             // Only the program is swapped; the signature folder from the sealing stays, and it is
             // the sign that this app was signed once.
             writeFile(app / "Contents/MacOS/Sample", unsignedCode);
             return app;
         },
         true, true, false},
        {"sealed app whose framework lost its signature",
         [&](const fs::path& folder) {
             const fs::path app = sealedApp(folder);
             // Here the main program keeps its signature and the nested framework loses its own.
             // The checker's words are the same as for the app itself, so they do not tell which
             // code they refer to.
             writeFile(app / "Contents/Frameworks/Kit.framework/Versions/A/Kit", unsignedCode);
             return app;
         },
         true, true, false},
        {"sealed script app whose detached signature is gone",
         [](const fs::path& folder) {
             const fs::path app = sealedForeignApp(folder, "#!/bin/sh\nexit 0\n");
             fs::remove(app / "Contents/_CodeSignature/CodeSignature");
             return app;
         },
         true, true, false},
        {"signed program without a seal",
         [](const fs::path& folder) {
             return BundleBuilder::app(folder / "Bare.app", "Bare", ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()))
                 .lproj("Contents/Resources", "fr", {400})
                 .path();
         },
         true, false, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path app = c.make(dir.path());
        const ToolResult check = BundleCleaner::checkSignature(app);
        EXPECT_EQ(!check.succeeded(), c.refused) << c.name << ": " << check.output;
        EXPECT_EQ(check.output.find("not signed at all") != std::string::npos, c.saysNotSignedAtAll)
            << c.name << ": " << check.output;
        // The verdict needs the bundle as well as the check's result, because the output alone
        // cannot separate an app that was never signed from one whose signature was damaged.
        EXPECT_EQ(BundleCleaner::notSigned(check, app), c.notSigned) << c.name << ": " << check.output;
    }
}
