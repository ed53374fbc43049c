/*
 * Builds small app bundles on disk and checks what is remembered about languages and architectures
 * taken out of them. Entries have to survive a save and a load, an unreadable file has to be moved
 * aside, and a later scan decides whether removed parts came back. The path is bundle, scan,
 * entry, then a comparison with a scan of a newer build at the same location. Each test has its
 * own temporary folder, but Slim.app is rebuilt in place there, so a scan describes only the build
 * it was taken from.
 */
#include "clean/RemovalMemory.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "scan/PathPolicy.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The expectations below are derived from the running machine's architecture, so they aren't tied
// to one kind of Mac.
const std::string host = HostArchitecture::current();

std::string universal()
{
    return MachOBuilder::universal({ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable()),
                                    ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable())});
}

// An unsealed app of `version` with the languages given and a Universal main program.
fs::path appWith(const fs::path& folder, const std::string& version, const std::vector<std::string>& languages)
{
    // Deleting the old build first keeps its language folders from leaking into the next one, such
    // as the fr of 1.0 into a 2.0 that should have none.
    fs::remove_all(folder / "Slim.app");
    auto app = BundleBuilder::app(folder / "Slim.app", "Slim", universal());
    // The build number is the version plus ".1", so "1.0" gives the pair 1.0 and 1.0.1 that the
    // tests below expect.
    app.info({{"CFBundleExecutable", std::string("Slim")}, {"CFBundleIdentifier", std::string("test.slim")},
              {"CFBundleShortVersionString", version}, {"CFBundleVersion", version + ".1"}});
    for (const auto& code : languages)
        app.lproj("Contents/Resources", code, {2000});
    return app.path();
}

std::string readAll(const fs::path& file)
{
    // Binary mode keeps the bytes exact for comparison. A file that can't be opened reads as an
    // empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(RemovalMemory, WhatIsSavedIsLoadedAndLaterCleanupsAddToIt)
{
    TempDir dir;
    // The test doesn't create the folders in between, so the save further down passes only if they
    // get made on the way.
    const fs::path file = dir / "data/parVELA" / RemovalMemory::fileName;
    EXPECT_EQ(RemovalMemory::load(file).entries, RemovalMemory::Entries{}) << "no file: nothing remembered";

    RemovalMemory::Entries entries;
    // Quotes, a shell substitution and a line break in one path show that keys are stored and read
    // back literally.
    const std::string path = "/Applications/Odd \"$(name)\"\n.app";
    RemovalMemory::remember(entries, path, {{"1.0", "100"}, {"fr", "ja"}, std::nullopt});
    // The same path again merges: the version pair is replaced, pt-BR joins fr and ja, and the
    // missing architecture becomes x86_64.
    RemovalMemory::remember(entries, path, {{"1.1", "110"}, {"pt-BR"}, "x86_64"});
    // Blank versions and an empty language list have to survive the round trip as well.
    RemovalMemory::remember(entries, "/Applications/Other.app", {{"", ""}, {}, "arm64"});
    RemovalMemory::save(file, entries);

    const RemovalMemory::Entry expected{{"1.1", "110"}, {"fr", "ja", "pt-BR"}, "x86_64"};
    EXPECT_EQ(entries.at(path), expected);
    const RemovalMemory::Loaded loaded = RemovalMemory::load(file);
    EXPECT_FALSE(loaded.setAside);
    EXPECT_EQ(loaded.entries, entries);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(RemovalMemory, ADamagedFileIsSetAsideWithANoticeAndForgotten)
{
    TempDir dir;
    const fs::path file = dir / RemovalMemory::fileName;
    // Saving a real entry first means that the variants cut or edited from it start out as a file
    // known to be well formed.
    const std::string valid = [&] {
        RemovalMemory::save(file, {{"/Applications/A.app", {{"1", "1"}, {"fr"}, std::nullopt}}});
        return readAll(file);
    }();
    // The edited variants look for a marker in the saved text. Were it absent, replace would throw
    // at npos, so the test can't go on with an undamaged file.
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"cut short", valid.substr(0, valid.size() / 2)},
        {"not a property list", "\x00\xff garbage"},
        {"another format", [&] { std::string v = valid; v.replace(v.find("<integer>1<"), 11, "<integer>9<"); return v; }()},
        {"a language that is not text", [&] { std::string v = valid; v.replace(v.find("<data>"), 6, "<integer>4</integer><data>"); return v; }()},
        {"an array at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
    };
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        // Clears what the previous variant left behind, so each one starts with its own file
        // alone.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            fs::remove_all(entry.path());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(file, std::ios::binary) << bytes;
        const RemovalMemory::Loaded loaded = RemovalMemory::load(file);
        EXPECT_TRUE(loaded.entries.empty());
        // This has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(loaded.setAside);
        EXPECT_EQ(loaded.setAside->parent_path(), dir.path());
        EXPECT_TRUE(loaded.setAside->filename().string().starts_with("removals.plist.damaged-")) << *loaded.setAside;
        EXPECT_EQ(readAll(*loaded.setAside), bytes) << "kept as it was, beside";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(RemovalMemory::setAsideNotice(*loaded.setAside, false),
                  "Die Liste bereinigter Apps war beschädigt und wurde beiseitegelegt: " + loaded.setAside->string());
    }
    // A FIFO is never opened for reading; it is set aside like any other damaged file.
    fs::remove(file);
    // mkfifo fails if the name is taken, hence the removal before it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    // A plain blocking open would wait here for a writer that never comes, so getting past this
    // line is part of the test.
    const RemovalMemory::Loaded fifo = RemovalMemory::load(file);
    EXPECT_TRUE(fifo.entries.empty());
    EXPECT_TRUE(fifo.setAside);
}

TEST(RemovalMemory, AnAppCameBackOnlyWithANewVersionThatHasWhatWasRemovedAgain)
{
    TempDir dir;
    const std::string toRemove = AppScan::architectureToRemove(host);
    const fs::path cleaned = appWith(dir.path(), "1.0", {"fr", "ja", "de"});
    const AppScan before = BundleScanner::scanWithPool(cleaned);
    const RemovalMemory::Entry remembered = RemovalMemory::removedFrom(before, true, toRemove);
    // The bundle had fr, ja and de, but de was not up for removal and so must not be remembered.
    EXPECT_EQ(remembered, (RemovalMemory::Entry{{"1.0", "1.0.1"}, {"fr", "ja"}, toRemove}));

    struct Case {
        const char* what;
        std::string version;
        std::vector<std::string> languages;
        bool thin; // the main program lost the architecture removed before
        bool languagesBack, architectureBack;
    };
    // All cases are measured against 1.0 with fr and ja removed. An unchanged version reports
    // nothing even with everything present. In 2.0, ja alone is enough for languages, while ko
    // doesn't count because it was never removed.
    const std::vector<Case> cases = {
        {"same version, everything back", "1.0", {"fr", "ja"}, false, false, false},
        {"new version, languages and architecture back", "2.0", {"fr"}, false, true, true},
        {"new version, only the architecture back", "2.0", {}, false, false, true},
        {"new version, only a language never removed", "2.0", {"ko"}, true, false, false},
        {"new version, languages back, thin", "2.0", {"ja", "ko"}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The app starts out Universal. A thin case then overwrites the program before the scan,
        // with the arm64 executable if x86_64 was the one removed.
        const fs::path app = appWith(dir.path(), c.version, c.languages);
        if (c.thin)
            BundleBuilder(app).file("Contents/MacOS/Slim", ToolchainBinaries::bytes(
                toRemove == "x86_64" ? ToolchainBinaries::arm64Executable() : ToolchainBinaries::x86_64Executable()));
        const AppScan scan = BundleScanner::scanWithPool(app);
        const auto back = RemovalMemory::cameBack(scan, remembered, RemovalMemory::versionOf(app), host);
        EXPECT_EQ(back.languages, c.languagesBack);
        EXPECT_EQ(back.architecture, c.architectureBack);
        EXPECT_EQ(back.any(), c.languagesBack || c.architectureBack);
    }
}

TEST(RemovalMemory, AppsAreFoundByTheirCanonicalPath)
{
    TempDir dir;
    const fs::path app = appWith(dir.path(), "1.0", {"fr"});
    // The link points at the folder that holds it, so via/Slim.app and Slim.app are one bundle
    // under two paths.
    fs::create_symlink(dir.path(), dir / "via");
    RemovalMemory::Entries entries;
    RemovalMemory::remember(entries, PathPolicy::canonical(app).string(), {{"1.0", "1.0.1"}, {"fr"}, std::nullopt});
    // The scan carries the path through the link while the entry is stored under the canonical
    // one, so the lookup has to resolve the link to match.
    const AppScan throughLink = BundleScanner::scanWithPool(dir / "via/Slim.app");
    ASSERT_NE(RemovalMemory::find(entries, throughLink), nullptr);
    EXPECT_EQ(RemovalMemory::find(entries, AppScan{.url = dir / "Other.app"}), nullptr);
}
