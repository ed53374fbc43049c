// How the administrator step tells an installed helper from a build folder's, and the form the
// installed helper reads its steps in.
#include "change/ApplyBatch.h"
#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/PrivilegedScript.h"
#include "clean/ShellQuote.h"
#include "platform/RootOwnership.h"
#include "platform/SystemTools.h"
#include "support/BuildFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ApplyBatch::Step;

TEST(ApplyBatch, EveryNameComesBackAsWrittenAndAnythingElseIsRefused)
{
    // The arguments hold both kinds of quote, a line feed, a command substitution, an empty
    // string, control characters and a byte that is not UTF-8, and the last step has no arguments
    // at all. They have to come back byte for byte.
    const std::vector<Step> steps{
        {Step::Kind::guard, {"/Applications/Bob's \"App\"\n$(rm -rf ~).app/", "Eine App läuft."}},
        {Step::Kind::mark, {"nonce 0"}},
        {Step::Kind::call, {"en", "remove", "/A.app", "1:2:0", "Contents/Resources/fr.lproj", "1:3:0"}},
        {Step::Kind::call, {"de", "", "\t\x01\xff"}},
        {Step::Kind::mark, {}},
    };
    const auto decoded = ApplyBatch::decode(ApplyBatch::encode(steps));
    ASSERT_TRUE(decoded) << decoded.failure();
    EXPECT_EQ(*decoded, steps);
    EXPECT_TRUE(ApplyBatch::decode("") && ApplyBatch::decode("")->empty());

    using namespace std::string_literals;
    // A step is its kind, a count and that many arguments, each ended by a NUL byte. The `s`
    // suffix keeps the NULs, and separate literals stop \0 from swallowing the digit after it.
    // Refused are an unknown kind, a count of 2 with one argument, counts that are not plain
    // decimal or are too large, a last argument without its NUL, and a kind without a count.
    for (const std::string& broken : {"shell\0"s "0\0"s, "call\0"s "2\0"s "one\0"s, "call\0"s "x\0"s, "call\0"s "01\0"s,
                                      "call\0"s "-1\0"s, "mark\0"s "1\0"s "no end"s, "call"s,
                                      "call\0"s "99999999999999999999999\0"s}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ApplyBatch::decode(broken));
    }
}

TEST(ShellWords, ReadsBackExactlyWhatShellQuoteWroteAndNothingElse)
{
    const std::vector<std::string> words{"en", "remove", "/Applications/Bob's App.app", "2049:1234:0", "it's '' \\ \n $(x) `y`",
                                         "-", "", "'"};
    std::string text;
    // "en", "remove" and "-" go in bare and the rest quoted, so the reader meets both spellings in
    // one line, parted by single spaces.
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + (word == "en" || word == "remove" || word == "-" ? word : BundleCleaner::shellQuote(word));
    EXPECT_EQ(BundleCleaner::shellWords(text), words) << text;

    // Words are parted by exactly one space, and outside single quotes a character with a meaning
    // to the shell refuses the whole text. An empty text is refused too; an empty word has to be
    // written as ''.
    for (const std::string& other : {"", " a", "a ", "a  b", "a;b", "$x", "\"a\"", "a\\b", "'open", "a|b", "a\tb", "~"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(BundleCleaner::shellWords(other));
    }
    // A queued command is a call of the helper; anything else never becomes one of the helper's steps.
    EXPECT_EQ(ApplyHelper::argumentsOf(std::string(ApplyHelper::call) + " en remove '/A.app' 1:2:0"),
              (std::vector<std::string>{"en", "remove", "/A.app", "1:2:0"}));
    EXPECT_FALSE(ApplyHelper::argumentsOf("/bin/rm -rf '/A.app'"));
    // A queued command that is no helper call makes helperBatch throw, so it is neither passed on
    // nor silently dropped.
    EXPECT_THROW(BundleCleaner::helperBatch({{"/bin/rm -rf /"}}, {}, true, "n"), VarnholtError);
}

TEST(InstalledHelper, OnlyAMarkedHelperThatOnlyRootCanChangeIsRunDirectly)
{
    // The case that expects true depends on the folders above the helper as well, so a writable
    // build folder has to be ruled out first.
    ASSERT_TRUE(RootOwnership::onlyRootCanChange(buildFolder()))
        << "the tests run as root in a build folder writable by no one else";
    const fs::path root = buildFolder() / ("installed-helper-" + std::to_string(::getpid()));
    struct Case {
        const char* what;
        // Breaks one condition on a helper that is otherwise correctly installed, so a wrong
        // result points to that condition.
        std::function<void(const fs::path& helper)> change;
        bool installed;
    };
    const auto chmodOf = [](const fs::path& path, mode_t mode) { ::chmod(path.c_str(), mode); };
    const std::vector<Case> cases{
        {"installed", [](const fs::path&) {}, true},
        {"no mark (a build folder)", [](const fs::path& helper) { fs::remove(helper.string() + ApplyHelper::installedMarkSuffix); }, false},
        {"a folder above writable by its group", [&](const fs::path& helper) { chmodOf(helper.parent_path().parent_path(), 0775); }, false},
        {"the helper's folder writable by all, sticky", [&](const fs::path& helper) { chmodOf(helper.parent_path(), 01777); }, false},
        {"the helper a user's", [](const fs::path& helper) { ::chown(helper.c_str(), 65534, 65534); }, false},
        {"the mark a user's", [](const fs::path& helper) { ::chown((helper.string() + ApplyHelper::installedMarkSuffix).c_str(), 65534, 65534); }, false},
        {"the helper a link to a root-owned program", [](const fs::path& helper) { fs::remove(helper); fs::create_symlink("/bin/true", helper); }, false},
        {"the helper not executable", [&](const fs::path& helper) { chmodOf(helper, 0644); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the tree from nothing drops the modes, owners and links the previous case
        // left behind.
        fs::remove_all(root);
        const fs::path helper = root / "usr/lib/parvela/parVELA.app/Contents/Helpers/parvela-apply";
        fs::create_directories(helper.parent_path());
        writeFile(helper, "#!/bin/sh\n");
        ::chmod(helper.c_str(), 0755);
        writeFile(helper.string() + ApplyHelper::installedMarkSuffix, "");
        c.change(helper);
        // The override outlasts the pass unless it is cleared below, and would then point later
        // lookups to a deleted file.
        SystemTools::setOverride("parvela-apply", helper);
        EXPECT_EQ(ApplyHelper::installed(), c.installed);
        // An installed helper passes the check before the prompt whatever its size.
        EXPECT_EQ(bool(ApplyHelper::check(true)), c.installed);
        SystemTools::setOverride("parvela-apply", std::nullopt);
    }
    fs::remove_all(root);
    // The tests' own temporary folder lies in /tmp, which everybody may write.
    TempDir temp;
    EXPECT_FALSE(RootOwnership::onlyRootCanChange(temp.path()));
    EXPECT_FALSE(RootOwnership::onlyRootCanChange("relative/path"));
    // This path leads back to the build folder, which passed above, yet the ".." in it is enough
    // for a refusal.
    EXPECT_FALSE(RootOwnership::onlyRootCanChange(buildFolder() / ".." / buildFolder().filename()));
}
