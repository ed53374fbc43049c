// Every hostile bundle goes through what a real cleanup does with it: a scan, then the cleaner
// with language and architecture removal and a backup, run as an unprivileged user (so every
// change has to go through the privileged script), then the script run by /bin/sh as root and
// the checks after it, the signature check and the size measurement. Each case runs in a child
// process with a time limit, so a crash or a hang fails only that case.
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "clean/TrimStorage.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "support/AsUser.h"
#include "support/BoundedRun.h"
#include "clean/SplitCleanup.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::Snapshot;

namespace {

constexpr int caseSeconds = 300;

const std::string refusedPrefix = "App konnte nicht vollständig geprüft werden; keine Änderung: ";
const std::string linkOutside = "Verweis außerhalb des App-Pakets wurde nicht verfolgt.";
const std::string mainOutside = "Hauptprogramm verweist außerhalb der App.";
const std::string unsupported = "Nicht unterstützter Dateityp.";
const std::string noExecutable = "CFBundleExecutable fehlt.";
const std::string archCheckFailed = "Architekturprüfung fehlgeschlagen: ";
const std::string archRetained = "Benötigte Architektur bleibt erhalten; keine Architekturänderung.";

// What a case may end in: cleaned, refused (each allowed code with the texts its message must
// carry) or stopped by a file-system error before any change.
struct Expectation {
    bool mayClean = false;
    std::map<int, std::vector<std::string>> refusals;
    bool mayFailBeforeChange = false;
    bool backup = true;
};

Expectation refused(std::vector<std::string> fragments, int code = 6)
{
    return {false, {{code, std::move(fragments)}}, false, true};
}

Expectation cleans()
{
    return {true, {}, false, true};
}

Expectation expectationFor(const std::string& name)
{
    static const std::map<std::string, Expectation> table = {
        {"LprojLinkToRoot", refused({linkOutside})},
        {"LprojLinkToHome", refused({linkOutside})},
        {"LprojLinkToEtc", refused({linkOutside})},
        {"ResourcesLinkToRoot", refused({linkOutside})},
        {"ResourcesLinkToHome", refused({linkOutside})},
        {"ResourcesLinkToEtc", refused({linkOutside})},
        {"ExecutableLinkToRoot", refused({linkOutside, mainOutside})},
        {"ExecutableLinkToHome", refused({linkOutside, mainOutside})},
        {"ExecutableLinkToEtc", refused({linkOutside, mainOutside})},
        {"MacOSFolderLinkToEtc", refused({linkOutside, mainOutside})},
        {"FrameworkLinkToOutside", refused({linkOutside})},
        {"RelativeLinkLeavingTheBundle", refused({linkOutside})},
        {"LinkInsideLprojToHomeFile", refused({linkOutside})},
        {"LinkLoops", cleans()},
        {"HostileBundleName", cleans()},
        {"LineFeedBundleName", cleans()},
        {"InvalidUtf8BundleName", cleans()},
        {"DecomposedBundleName", cleans()},
        {"HostileLprojNames", cleans()},
        // Paths below the chain are longer than any path the system takes; refusing is as good as
        // cleaning, as long as the message says why. A backup copy of it is another case.
        {"DeepChain20000", {true, {{6, {}}}, false, false}},
        {"WideFolder100000", cleans()},
        {"FifoInResources", refused({unsupported})},
        {"FifoInLproj", refused({unsupported})},
        {"FifoAsExecutable", refused({unsupported})},
        {"SocketInResources", refused({unsupported})},
        // A copy of a FIFO would be no copy; the backup refuses it before anything is changed.
        {"FifoBesideContents", refused({"Sicherung nicht möglich, weder Ordner, Datei noch Link: "}, VarnholtCode::backupNotPossible)},
        {"UnreadableFolder", refused({"Permission denied"})},
        {"UnreadableLproj", refused({"Permission denied"})},
        {"UnreadableExecutable", refused({"Permission denied"})},
        {"InfoPlistEmpty", refused({noExecutable})},
        {"InfoPlistTruncated", refused({noExecutable})},
        {"InfoPlistGarbage", refused({noExecutable})},
        {"InfoPlistWrongTopLevelType", refused({noExecutable})},
        {"InfoPlistExecutableNotAString", refused({noExecutable})},
        // Property lists are read up to 8 MB; a larger one is named and the bundle left alone.
        {"InfoPlistHuge50MB", refused({"Datei größer als 8 MB wird nicht gelesen."})},
        {"NestedInfoPlistGarbage", cleans()},
        {"MainExecutableListsArm64Twice", refused({archRetained}, 7)},
    };
    if (const auto found = table.find(name); found != table.end())
        return found->second;
    // Broken tables of a framework binary: the reader and the lipo stand-in either vouch for what
    // they can (and the cleanup handles the rest of the bundle) or the scan names the binary.
    // A table the stand-in lists but that leaves a binary without the host's architecture makes
    // the bundle ineligible for thinning instead.
    if (name.rfind("MachO", 0) == 0)
        return {true, {{6, {archCheckFailed}}, {7, {archRetained}}}, false, true};
    ADD_FAILURE() << "no expectation for " << name;
    return {};
}

std::string caseName(const ::testing::TestParamInfo<HostileBundles::Case>& info)
{
    return info.param.name;
}

// ---- The cleanup run ------------------------------------------------------------------------

using SplitCleanup::Verdict;
using SplitCleanup::verdict;

std::string cleanupRun(const fs::path& world, const fs::path& bundle, bool backup)
{
    // Whatever a hostile name might make a shell do happens here, where the snapshot sees it.
    if (::chdir(world.c_str()) != 0)
        return verdict("escaped", 0, "cannot enter the test folder");
    const std::string collected = SplitCleanup::cleanAsNobody(bundle, backup, world / "Backups");
    if (collected.rfind("collected\x1f", 0) != 0)
        return collected;
    return SplitCleanup::finishAsRoot(bundle, SplitCleanup::decode(collected.substr(10)));
}

// ---- What must hold afterwards --------------------------------------------------------------

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i)
        text += "\n  " + lines[i];
    if (lines.size() > 20)
        text += "\n  … " + std::to_string(lines.size() - 20) + " more";
    return text;
}

std::string topLevelOfRoot()
{
    std::string listing;
    for (const auto& entry : fs::directory_iterator("/"))
        listing += entry.path().filename().string() + (entry.is_symlink() ? "@" : entry.is_directory() ? "/" : "") + "\n";
    return listing;
}

class HostileBundlesTest : public ::testing::TestWithParam<HostileBundles::Case> {
protected:
    void SetUp() override
    {
        world_ = dir_.path();
        place_ = {world_ / "Applications", world_ / "home", world_ / "outside"};
        writeFile(place_.home / ".profile", "export PATH=/usr/bin\n");
        writeFile(place_.home / "Documents/note.txt", fillerBytes(5000, 11));
        writeFile(place_.outside / "fr.lproj/Localizable.strings", fillerBytes(800, 12));
        writeFile(place_.outside / "Kit", fillerBytes(900, 13));
        fs::create_directories(place_.applications);
        fs::create_directories(world_ / "Backups");
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown((world_ / "Backups").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ::setenv("HOME", place_.home.c_str(), 1);
    }
    void TearDown() override
    {
        HostileBundles::removeTree(world_);
    }

    BuiltHelpers builtHelpers_;
    TempDir dir_;
    fs::path world_;
    HostileBundles::Place place_;
};

} // namespace

TEST_P(HostileBundlesTest, ScanAndCleanupChangeNothingOutsideAndNothingInARefusedBundle)
{
    const HostileBundles::Case& hostile = GetParam();
    const Expectation expected = expectationFor(hostile.name);
    const fs::path bundle = hostile.write(place_);
    openForOthers(bundle);
    const std::string bundleKey = bundle.lexically_relative(world_).string();
    const bool touchesSystem = hostile.name.find("Root") != std::string::npos || hostile.name.find("Etc") != std::string::npos;

    const Snapshot outsideBefore = HostileBundles::snapshot(world_, {bundleKey, "Backups"});
    const Snapshot bundleBefore = HostileBundles::snapshot(bundle);
    const Snapshot etcBefore = touchesSystem ? HostileBundles::snapshot("/etc") : Snapshot{};
    const std::string rootBefore = topLevelOfRoot();

    const auto started = std::chrono::steady_clock::now();
    const BoundedRun run = runBounded(caseSeconds, [&] {
        try {
            return cleanupRun(world_, bundle, expected.backup);
        } catch (const std::exception& error) {
            return std::string("escaped\x1f") + "0\x1f" + error.what();
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(run.timedOut) << hostile.name << " did not end within " << caseSeconds << " s";
    ASSERT_TRUE(run.finished) << hostile.name << " crashed (signal " << run.signal << "): " << run.text;

    const auto [kind, code, message] = SplitCleanup::parse(run.text);
    std::printf("[hostile] %s: %s %d in %.1f s: %s\n", hostile.name.c_str(), kind.c_str(), code, seconds,
                message.substr(0, 300).c_str());

    EXPECT_EQ(HostileBundles::differences(outsideBefore, HostileBundles::snapshot(world_, {bundleKey, "Backups"})),
              std::vector<std::string>{})
        << "changed outside the bundle";
    if (touchesSystem) {
        EXPECT_TRUE(HostileBundles::differences(etcBefore, HostileBundles::snapshot("/etc")).empty()) << "/etc changed";
        EXPECT_EQ(topLevelOfRoot(), rootBefore);
    }

    if (kind == "cleaned") {
        ASSERT_TRUE(expected.mayClean) << hostile.name << " was cleaned but must be refused";
        const Snapshot bundleAfter = HostileBundles::snapshot(bundle);
        for (const auto& [key, item] : bundleAfter)
            EXPECT_EQ(key.find(".vh-"), std::string::npos) << "temporary file left: " << key;
        const AppScan rescan = BundleScanner::scanWithPool(bundle);
        EXPECT_EQ(rescan.languageBytes, 0) << "a removable folder survived";
        EXPECT_EQ(rescan.thinningBytes, 0) << "a Universal binary survived";
        EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/de.lproj") || hostile.name == "HostileLprojNames");
        if (expected.backup) {
            std::vector<fs::path> copies;
            for (const auto& entry : fs::directory_iterator(world_ / "Backups"))
                copies.push_back(entry.path());
            ASSERT_EQ(copies.size(), 1u);
            const auto backupDiff =
                HostileBundles::differences(bundleBefore, HostileBundles::snapshot(copies.front() / bundle.filename()));
            EXPECT_TRUE(backupDiff.empty()) << "the backup is not a complete copy:" << joined(backupDiff);
        }
        return;
    }

    // Not cleaned: the bundle is exactly as it was, and no backup was begun for a refusal.
    const auto inside = HostileBundles::differences(bundleBefore, HostileBundles::snapshot(bundle));
    EXPECT_TRUE(inside.empty()) << "a bundle that was not cleaned changed:" << joined(inside);
    if (kind == "failed") {
        EXPECT_TRUE(expected.mayFailBeforeChange) << hostile.name << " failed: " << message;
        EXPECT_TRUE(fs::is_empty(world_ / "Backups")) << "a failed backup left something behind";
        return;
    }
    ASSERT_EQ(kind, "refused") << message;
    const auto allowed = expected.refusals.find(code);
    ASSERT_NE(allowed, expected.refusals.end()) << hostile.name << " must not be refused with code " << code << ": " << message;
    if (code == 6) {
        EXPECT_EQ(message.rfind(refusedPrefix, 0), 0u) << message;
    }
    for (const auto& fragment : allowed->second)
        EXPECT_NE(message.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in: " << message;
    EXPECT_TRUE(fs::is_empty(world_ / "Backups"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileBundlesTest, ::testing::ValuesIn(HostileBundles::cases()), caseName);
