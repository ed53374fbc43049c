// The run journals read back as the next start reads them: what was cut off, exactly named, one
// journal per run, and nothing at all from a journal that is missing or not one.
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/RunLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a fresh fixture for every test, so each one starts with its own temporary
// folder and no journal left by another. The two paths are only names at first: nothing exists
// there until a test writes it or creates a record in the folder.
class CleanupJournalTest : public ::testing::Test {
protected:
    // Must stay the first member, since members are initialised in the order of declaration and
    // both paths below are built from it.
    TempDir dir;
    fs::path folder = dir / "data/parVELA/journals";
    // Used by tests that write a journal's text by hand. Tests that go through create() use the
    // path it returns instead.
    fs::path journal = folder / "cleanup-2025-03-14T09-26-53Z-00000000-0000-4000-8000-000000000000.plist";
};

// Follows one journal through its whole life: create() writes it, leftover() reads it back,
// write() replaces it as the run goes on, and dismiss() ends it.
TEST_F(CleanupJournalTest, TheBundlesNotFinishedAreTheLeftoverWithTheBackupsMadeExactlyAsNamed)
{
    // Whole seconds, so that the time can come back equal from a text like the one at the end of
    // this line, which carries no fractions.
    const auto started = std::chrono::system_clock::from_time_t(1741944413); // 2025-03-14T09:26:53Z
    // Paths must survive byte for byte. A lone 0xE9 before a space is no valid UTF-8 sequence, so
    // a path stored as plain XML text could not bring this name back unchanged.
    const fs::path odd = "/Applications/Caf\xe9 \"$(x)\"\n.app"; // not UTF-8, quotes, a line feed
    CleanupJournal::Record record;
    record.started = started;
    record.bundles = {"/Applications/A.app", odd, "/Applications/C.app"};
    // With three bundles and A finished, the leftover has to be the other two, in the order in
    // which the record lists them.
    record.finished = {"/Applications/A.app"};
    record.backups = {"/home/u/Parvela Backups/A.app-2025-03-14T09-26-53Z"};
    record.commands = {"\"$parvela_apply\" en remove '/Applications/C.app' 1:2:0 'x' 1:3:0"};
    const fs::path made = CleanupJournal::create(folder, record);

    // The mask drops the file type bits from the mode, leaving the permissions alone to compare
    // with 0700.
    struct stat info {};
    ASSERT_EQ(::stat(made.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the journal's folder is the user's alone";
    const auto left = CleanupJournal::leftover(made);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->bundles, (std::vector<fs::path>{odd, "/Applications/C.app"}));
    EXPECT_EQ(left->backups, record.backups);
    EXPECT_EQ(left->started, started);

    // Finished is now A and the odd name, so of the three bundles C alone is left over once the
    // journal is written again under the same path.
    record.finished.insert(odd);
    CleanupJournal::write(made, record);
    EXPECT_EQ(CleanupJournal::leftover(made)->bundles, std::vector<fs::path>{"/Applications/C.app"}) << "rewritten";
    // Lists everything in the journal's folder. A helper file left by create() or write() would
    // show up as a second name and fail the comparison.
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(made.parent_path()))
        beside.push_back(item.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{made.filename().string()}) << "no temporary file is left";

    // Afterwards the path names no file, and leftover() answers a missing file with an empty
    // optional rather than an exception.
    CleanupJournal::dismiss(made);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(CleanupJournal::leftover(made), std::nullopt);
}

// Which apps a cut-off run was changing, which it had finished and which it never reached; the
// backups of the first alone. A journal written before it told where the run was counts every app
// not finished as changing.
TEST_F(CleanupJournalTest, TheLeftoverTellsWhichAppsWereBeingChangedFinishedOrUntouched)
{
    // One app for each state. A is begun and finished, B is begun only and so was being changed,
    // and C is in neither set and so was untouched. The leftover's bundles are those not finished,
    // B and C.
    const fs::path a = "/Applications/A.app", b = "/Applications/B \"$(x)\".app", c = "/Applications/C.app";
    const fs::path backupA = "/home/u/Parvela Backups/A.app-1", backupB = "/home/u/Parvela Backups/B.app-1";
    CleanupJournal::Record record;
    record.started = std::chrono::system_clock::from_time_t(1741944413);
    record.bundles = {a, b, c};
    record.begun = {a, b};
    record.finished = {a};
    // Ties the backup to its app. The leftover can then list both backups and still tell that B's
    // alone belongs to an app that was being changed.
    record.backupMade(backupA, a);
    record.backupMade(backupB, b);
    const auto left = CleanupJournal::leftover(CleanupJournal::create(folder, record));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->changing, std::vector<fs::path>{b});
    EXPECT_EQ(left->finished, std::vector<fs::path>{a});
    EXPECT_EQ(left->untouched, std::vector<fs::path>{c});
    EXPECT_EQ(left->bundles, (std::vector<fs::path>{b, c}));
    EXPECT_EQ(left->backups, (std::vector<fs::path>{backupA, backupB}));
    EXPECT_EQ(left->changingBackups, std::vector<fs::path>{backupB});

    // The same run as a journal of the format before: nothing says where it was.
    fs::create_directories(folder);
    // The raw string opens directly before the XML declaration because nothing, not even a line
    // feed, may precede it. The text lists two bundles, one finished, and has no key for the apps
    // begun or for the app a backup was made of.
    writeFile(journal, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>format</key><integer>2</integer><key>kind</key><string>cleanup</string>
<key>started</key><string>2025-03-14T09:26:53Z</string>
<key>bundles</key><array><data>L0FwcGxpY2F0aW9ucy9BLmFwcA==</data><data>L0FwcGxpY2F0aW9ucy9DLmFwcA==</data></array>
<key>finished</key><array><data>L0FwcGxpY2F0aW9ucy9BLmFwcA==</data></array>
<key>backups</key><array><data>L2hvbWUvdS9CLmFwcC0x</data></array>
</dict></plist>
)");
    // With two bundles listed and one finished, the other counts as changing and nothing as
    // untouched. The single backup counts among the changing ones too, although its name is not
    // that app's, because the journal ties it to none.
    const auto older = CleanupJournal::leftover(journal);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->changing, std::vector<fs::path>{c});
    EXPECT_EQ(older->untouched, std::vector<fs::path>{});
    EXPECT_EQ(older->finished, std::vector<fs::path>{a});
    EXPECT_EQ(older->changingBackups, std::vector<fs::path>{"/home/u/B.app-1"});
}

TEST_F(CleanupJournalTest, AJournalThatIsNotOneGivesNoLeftover)
{
    // The first two texts are no XML document at all. The last two are well-formed property lists,
    // so a parser accepts them and what they contain has to be judged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not a property list", "cleanup"},
        {"another format", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>format</key><integer>4</integer>"
                           "<key>started</key><string>2025-03-14T09:26:53Z</string></dict></plist>"},
        {"no time", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>format</key><integer>1</integer></dict></plist>"},
    };
    // Every round writes to the same path, so the name in the message is what tells which text
    // failed.
    for (const auto& [name, text] : cases) {
        writeFile(journal, text);
        EXPECT_EQ(CleanupJournal::leftover(journal), std::nullopt) << name;
    }
    // The last text still occupies the name, and creating a link where a file exists would throw.
    fs::remove(journal);
    fs::create_directory_symlink(dir / "elsewhere", journal);
    EXPECT_EQ(CleanupJournal::leftover(journal), std::nullopt) << "a link is not followed";
}

TEST_F(CleanupJournalTest, ItsPlaceIsTheProgramsDataFolderAndNoneWithoutAHomeFolder)
{
    // Copies the value into a string, because the pointer from getenv may no longer be valid after
    // a setenv. An unset variable becomes an empty optional, which keeps it apart from one set to
    // empty text.
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto home = keep("HOME"), data = keep("XDG_DATA_HOME");
    // A null pointer stands for a variable that is not set, which is a different case from an
    // empty string.
    struct Case {
        const char* home;
        const char* data;
        std::optional<fs::path> expected;
    };
    // An absolute XDG_DATA_HOME wins over HOME. A relative one is ignored, so "relative" with
    // /home/u gives the same folder as no value at all. Empty variables count as unset, and with
    // neither usable there is no folder.
    for (const auto& c : std::vector<Case>{{"/home/u", nullptr, "/home/u/.local/share/parVELA/journals"},
                                           {"/home/u", "/data", "/data/parVELA/journals"},
                                           {"/home/u", "relative", "/home/u/.local/share/parVELA/journals"},
                                           {nullptr, nullptr, std::nullopt},
                                           {"", "", std::nullopt}}) {
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        c.data ? ::setenv("XDG_DATA_HOME", c.data, 1) : ::unsetenv("XDG_DATA_HOME");
        // A failed EXPECT lets the test go on, so the restoring lines below are still reached. An
        // ASSERT here would leave the function before them.
        EXPECT_EQ(CleanupJournal::defaultFolder(), c.expected) << (c.home ? c.home : "(none)");
    }
    // The environment belongs to the whole process, so later tests would otherwise see the last
    // case's values.
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
    data ? ::setenv("XDG_DATA_HOME", data->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

TEST_F(CleanupJournalTest, EveryRunHasAJournalOfItsOwnAndTheNextStartSeesThemAllAsOne)
{
    const auto at = std::chrono::system_clock::from_time_t(1741944413);
    CleanupJournal::Record first;
    first.started = at;
    first.bundles = {"/Applications/A.app", "/Applications/B.app"};
    first.finished = {"/Applications/A.app"};
    first.backups = {"/backups/B.app-1"};
    // Copying keeps the start time equal, so the time in a journal's name cannot be what keeps the
    // two files apart.
    CleanupJournal::Record second = first; // started the same second, for other bundles
    second.kind = "restore";
    second.bundles = {"/Applications/C.app"};
    second.finished = {};
    second.backups = {"/backups/C.app-1"};
    CleanupJournal::Record done = first;
    // An hour earlier and with both bundles finished: if this run were wrongly merged in, the
    // common start time could show it.
    done.started = at - std::chrono::hours(1);
    done.finished = {"/Applications/A.app", "/Applications/B.app"};

    const fs::path one = CleanupJournal::create(folder, first);
    const fs::path two = CleanupJournal::create(folder, second);
    CleanupJournal::create(folder, done);
    ASSERT_NE(one, two);
    EXPECT_EQ(CleanupJournal::read(one)->bundles, first.bundles) << "the second run replaced nothing of the first";
    EXPECT_EQ(CleanupJournal::read(two)->kind, "restore");
    // Counts the finished run as well, since this lists journals whether or not anything is left
    // over in them.
    EXPECT_EQ(CleanupJournal::journals(folder).size(), 3u);

    // Merges the two cut-off runs: B comes from the first, whose A was finished, and C from the
    // second. The finished run adds neither a bundle nor its start time.
    const auto all = CleanupJournal::leftovers(folder);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bundles, (std::vector<fs::path>{"/Applications/B.app", "/Applications/C.app"}));
    EXPECT_EQ(all->backups, (std::vector<fs::path>{"/backups/B.app-1", "/backups/C.app-1"}));
    EXPECT_EQ(all->started, at);
    // A folder that was never made gives no leftover, just as a missing journal does.
    EXPECT_EQ(CleanupJournal::leftovers(dir / "none"), std::nullopt);
}

// What a cut-off run left, each on real files: the next start removes exactly what is the run's own.
TEST_F(CleanupJournalTest, TheNextStartTidiesWhatACutOffRunLeftAndNothingElse)
{
    // A temporary's name is ".vh-" followed by a UUID. The prefix alone is not enough, as the file
    // in Resources below shows.
    const std::string uuid = "0A1B2C3D-4E5F-4061-8283-A4B5C6D7E8F9";
    const fs::path cut = dir / "Apps/Cut.app", done = dir / "Apps/Done.app", outside = dir / "outside";
    writeFile(cut / "Contents/MacOS" / (".vh-" + uuid), "half a binary");
    writeFile(cut / "Contents/Frameworks/E.framework/Versions/A" / (".vh-" + uuid), "half a library");
    writeFile(cut / "Contents/Resources/.vh-not-a-temporary", "the app's own");
    writeFile(outside / (".vh-" + uuid), "reached only through a link");
    // A search that followed this link would leave the bundle and delete the matching file in the
    // outside folder.
    fs::create_directory_symlink(outside, cut / "Contents/Linked");
    writeFile(done / "Contents/MacOS" / (".vh-" + uuid), "a finished bundle is not searched");
    // Both folders are recorded as unfinished backups further down. Only the second has a
    // Backup.plist and is also listed among the record's backups, and it has to stay.
    const fs::path half = dir / "Backups/Cut.app-2025-03-14T09-26-53Z", whole = dir / "Backups/Cut.app-2025-03-14T09-20-00Z";
    writeFile(half / "Cut.app/Contents/Info.plist", "copied so far");
    writeFile(whole / "Cut.app/Contents/Info.plist", "all of it");
    writeFile(whole / "Backup.plist", "the manifest");
    const fs::path mine = dir / "temporary", replaced = dir / "replaced";
    writeFile(mine, "the run's own");
    writeFile(replaced, "was the run's");
    // Device and inode are taken before the file is swapped, so the record describes the old file,
    // not the one that later bears its name.
    struct stat ownInfo {}, replacedInfo {};
    ::lstat(mine.c_str(), &ownInfo);
    ::lstat(replaced.c_str(), &replacedInfo);
    writeFile(dir / "other", "someone else's since"); // made while the old one exists: another inode
    // The path is unchanged but now leads to another inode, so it no longer matches the recorded
    // pair and must be left alone.
    fs::rename(dir / "other", replaced);
    // Folders named before they were made: one of the user's own, one that another user made there.
    const fs::path building = dir / "Apps/.Cut.app.restore-Ab12Cd", foreign = dir / "Apps/.Cut.app.restore-Zz98Yy";
    writeFile(building / "Cut.app/Contents/Info.plist", "built so far");
    writeFile(foreign / "theirs", "another user's");
    ::chown(foreign.c_str(), 65534, 65534);

    using Remnant = CleanupJournal::Remnant;
    CleanupJournal::Record record;
    record.started = std::chrono::system_clock::now();
    record.bundles = {done, cut};
    record.finished = {done};
    record.backups = {whole};
    // The last two numbers are device and inode. They are zero where a folder is known by its path
    // alone, and filled in for the temporaries, whose identity can be compared.
    record.remnants = {{Remnant::Kind::unfinishedBackup, half, 0, 0},
                       {Remnant::Kind::unfinishedBackup, whole, 0, 0},
                       {Remnant::Kind::temporary, mine, ownInfo.st_dev, ownInfo.st_ino},
                       {Remnant::Kind::temporary, replaced, replacedInfo.st_dev, replacedInfo.st_ino},
                       {Remnant::Kind::ownFolder, building, 0, 0},
                       {Remnant::Kind::ownFolder, foreign, 0, 0}};
    const fs::path cutOff = CleanupJournal::create(folder, record);
    // A second journal of the same time with both bundles finished and no remnants, to be cleared
    // away without being reported.
    CleanupJournal::Record finished = record;
    finished.finished = {done, cut};
    finished.remnants = {};
    const fs::path ended = CleanupJournal::create(folder, finished);

    {
        // While another run holds the lock, its journal is no leftover: nothing is told or touched.
        const RunLock live = RunLock::acquire(folder, {}, true);
        // The lock lasts until the end of this block, so the call below it is the first that may
        // settle anything.
        EXPECT_EQ(CleanupJournal::settleCutOffRuns(folder), std::nullopt);
        EXPECT_TRUE(fs::exists(half));
    }
    const auto settled = CleanupJournal::settleCutOffRuns(folder);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->journals, std::vector<fs::path>{cutOff});
    EXPECT_EQ(settled->leftover.bundles, std::vector<fs::path>{cut});
    EXPECT_EQ(settled->leftover.backups, std::vector<fs::path>{whole});

    struct Case {
        fs::path item;
        bool stays;
    };
    // Five items go and six stay. The check uses symlink_status, which looks at the item itself
    // and would not follow it if it were a link.
    for (const auto& c : std::vector<Case>{{cut / "Contents/MacOS" / (".vh-" + uuid), false},
                                           {cut / "Contents/Frameworks/E.framework/Versions/A" / (".vh-" + uuid), false},
                                           {cut / "Contents/Resources/.vh-not-a-temporary", true},
                                           {outside / (".vh-" + uuid), true},
                                           {done / "Contents/MacOS" / (".vh-" + uuid), true},
                                           {half, false},
                                           {whole / "Cut.app/Contents/Info.plist", true},
                                           {mine, false},
                                           {replaced, true},
                                           {building, false},
                                           {foreign / "theirs", true}})
        EXPECT_EQ(fs::exists(fs::symlink_status(c.item)), c.stays) << c.item;
    ASSERT_TRUE(fs::exists(cutOff)) << "kept for the notice";
    // The journal is rewritten with an empty remnant list, so a later start finds no recorded path
    // to remove again.
    EXPECT_EQ(CleanupJournal::read(cutOff)->remnants, std::vector<Remnant>{});
    // The same name in the same unfinished bundle as a file just removed. The second call must
    // still report the run, yet leave this file in place.
    writeFile(cut / "Contents/MacOS" / (".vh-" + uuid), "made after the tidying, by someone else");
    EXPECT_TRUE(CleanupJournal::settleCutOffRuns(folder)) << "still told until the notice is answered";
    EXPECT_TRUE(fs::exists(cut / "Contents/MacOS" / (".vh-" + uuid))) << "tidied once only";
    EXPECT_FALSE(fs::exists(ended)) << "a run that had finished every bundle leaves nothing to tell";
}

} // namespace
