// The cleanup journal read back as the next start reads it: what was cut off, exactly named, and
// nothing at all from a journal that is missing or not one.
#include "lifecycle/CleanupJournal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class CleanupJournalTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path journal = dir / "data/parVELA/cleanup-journal.plist";
};

TEST_F(CleanupJournalTest, TheBundlesNotFinishedAreTheLeftoverWithTheBackupsMadeExactlyAsNamed)
{
    const auto started = std::chrono::system_clock::from_time_t(1741944413); // 2025-03-14T09:26:53Z
    const fs::path odd = "/Applications/Caf\xe9 \"$(x)\"\n.app"; // not UTF-8, quotes, a line feed
    CleanupJournal::Record record{started,
                                  {"/Applications/A.app", odd, "/Applications/C.app"},
                                  {"/Applications/A.app"},
                                  {"/home/u/Parvela Backups/A.app-2025-03-14T09-26-53Z"},
                                  {"\"$parvela_apply\" en remove '/Applications/C.app' 1:2:0 'x' 1:3:0"}};
    CleanupJournal::write(journal, record);

    struct stat folder {};
    ASSERT_EQ(::stat(journal.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the journal's folder is the user's alone";
    const auto left = CleanupJournal::leftover(journal);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->bundles, (std::vector<fs::path>{odd, "/Applications/C.app"}));
    EXPECT_EQ(left->backups, record.backups);
    EXPECT_EQ(left->started, started);

    record.finished.insert(odd);
    CleanupJournal::write(journal, record);
    EXPECT_EQ(CleanupJournal::leftover(journal)->bundles, std::vector<fs::path>{"/Applications/C.app"}) << "rewritten";
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(journal.parent_path()))
        beside.push_back(item.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"cleanup-journal.plist"}) << "no temporary file is left";

    CleanupJournal::dismiss(journal);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(CleanupJournal::leftover(journal), std::nullopt);
}

TEST_F(CleanupJournalTest, AJournalThatIsNotOneGivesNoLeftover)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not a property list", "cleanup"},
        {"another format", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>format</key><integer>2</integer>"
                           "<key>started</key><string>2025-03-14T09:26:53Z</string></dict></plist>"},
        {"no time", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>format</key><integer>1</integer></dict></plist>"},
    };
    for (const auto& [name, text] : cases) {
        writeFile(journal, text);
        EXPECT_EQ(CleanupJournal::leftover(journal), std::nullopt) << name;
    }
    fs::remove(journal);
    fs::create_directory_symlink(dir / "elsewhere", journal);
    EXPECT_EQ(CleanupJournal::leftover(journal), std::nullopt) << "a link is not followed";
}

TEST_F(CleanupJournalTest, ItsPlaceIsTheProgramsDataFolderAndNoneWithoutAHomeFolder)
{
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto home = keep("HOME"), data = keep("XDG_DATA_HOME");
    struct Case {
        const char* home;
        const char* data;
        std::optional<fs::path> expected;
    };
    for (const auto& c : std::vector<Case>{{"/home/u", nullptr, "/home/u/.local/share/parVELA/cleanup-journal.plist"},
                                           {"/home/u", "/data", "/data/parVELA/cleanup-journal.plist"},
                                           {"/home/u", "relative", "/home/u/.local/share/parVELA/cleanup-journal.plist"},
                                           {nullptr, nullptr, std::nullopt},
                                           {"", "", std::nullopt}}) {
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        c.data ? ::setenv("XDG_DATA_HOME", c.data, 1) : ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(CleanupJournal::defaultPath(), c.expected) << (c.home ? c.home : "(none)");
    }
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
    data ? ::setenv("XDG_DATA_HOME", data->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

} // namespace
