#include "install/StagedInstall.h"

#include "platform/RootOwnership.h"
#include "platform/ToolRunner.h"
#include "support/AsUser.h"
#include "support/BuildFolder.h"
#include "support/CodeSeal.h"
#include "support/Json.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path helper = fs::path(PARVELA_INSTALLED_BUNDLE) / "Contents/Helpers/parvela-apply";

// The stand-in pkexec (tests/install/pkexec) installed setuid root as `pkexec` in a folder of its
// own inside the build, approving the one program `approves`; only root and the group of "nobody"
// may reach it while it exists.
class StandInPkexec {
public:
    // The process id in the folder name keeps test processes that run side by side out of each
    // other's `approves` and `calls` files.
    explicit StandInPkexec(const fs::path& approves)
        : folder_(buildFolder() / ("stand-in-pkexec-" + std::to_string(::getpid())))
    {
        // Clears what an earlier process with the same id may have left; copy_file() below fails
        // when its target exists.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const group* nogroup = ::getgrgid(::getpwnam("nobody")->pw_gid);
        ::chown(folder_.c_str(), 0, nogroup->gr_gid);
        ::chmod(folder_.c_str(), 0750);
        // The owner is set before the mode because Linux clears the setuid bit when an executable
        // changes owner.
        fs::copy_file(STAND_IN_PKEXEC, folder_ / "pkexec");
        ::chown((folder_ / "pkexec").c_str(), 0, 0);
        ::chmod((folder_ / "pkexec").c_str(), 04755);
        writeFile(folder_ / "approves", approves.string() + "\n");
    }
    ~StandInPkexec() { fs::remove_all(folder_); }

    const fs::path& folder() const { return folder_; }
    std::string calls() const { return fs::exists(folder_ / "calls") ? readFile(folder_ / "calls") : std::string(); }

private:
    fs::path folder_;
};

std::set<std::string> strings(const JsonValue& array)
{
    std::set<std::string> items;
    for (const auto& item : array.array())
        items.insert(item.string());
    return items;
}

} // namespace

TEST(InstalledAdministratorStep, PkexecRunsTheInstalledHelperItselfAndItMakesExactlyThePlannedChanges)
{
    const fs::path stage = stagedInstall();
    const fs::path stagedHelper = staged(helper);
    ASSERT_TRUE(RootOwnership::onlyRootCanChange(stagedHelper))
        << "the build folder must be root's and writable by no one else for its staged installation to count as installed";

    TempDir dir;
    const fs::path applications = dir / "Applications";
    const fs::path app = CodeSeal::sealedLanguageApp(applications, "Owned", true); // root's: the user cannot change it
    openForOthers(app);
    fs::create_directories(dir / "home");
    ::chown((dir / "home").c_str(), 65534, 65534);
    // Approves the staged path, because the command started from the stage passes that one. The
    // object must live until the runs below are over, as its destructor removes the folder.
    const StandInPkexec pkexec(stagedHelper);

    // The installed command, as a user, with the stand-in first on PATH.
    const fs::path command = staged(fs::path(PARVELA_BINDIR) / "parvela-clean");
    const ChildOutcome child = runAsNobody([&] {
        ::setenv("PATH", (pkexec.folder().string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        // Without `--yes` this run only plans. It has to come first, while the languages and
        // binaries it lists are still there; the checks below hold its plan against the disk.
        const ToolResult dry = ToolRunner::run(command, {"--json", "--english", app.string()});
        const ToolResult real = ToolRunner::run(command, {"--json", "--yes", "--english", "--no-backup", app.string()});
        return std::to_string(real.status.value_or(-1)) + "\n" + dry.output.substr(0, dry.output.find('\n')) + "\n" +
               real.output;
    });
    ASSERT_TRUE(child.finished) << child.text;
    std::istringstream lines(child.text);
    std::string status, planLine, doneLine;
    std::getline(lines, status);
    std::getline(lines, planLine);
    std::getline(lines, doneLine);
    EXPECT_EQ(status, "0") << child.text;

    // One approval, for the installed helper itself: no shell, no copy.
    EXPECT_EQ(pkexec.calls(), "uid=65534 " + stagedHelper.string() + " batch\n");

    const auto planned = parseJson(planLine);
    const auto done = parseJson(doneLine);
    // Both values are dereferenced from here on, so a parse failure has to end the test.
    ASSERT_TRUE(planned && done) << child.text;
    EXPECT_EQ((*done)["outcome"].string(), "succeeded") << (*done)["note"].string();
    EXPECT_TRUE((*done)["signatureValid"].boolean());
    const auto folders = strings((*planned)["plan"]["languages"]);
    // The folders come from the plan itself; without a fixed count an empty plan would pass the
    // loop below.
    EXPECT_EQ(folders.size(), 3u) << planLine;
    for (const auto& folder : folders)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/de.lproj")) << "a protected language stays";
    const std::string architecture = (*planned)["plan"]["architecture"].string();
    const auto binaries = strings((*planned)["plan"]["binaries"]);
    EXPECT_FALSE(binaries.empty());
    for (const auto& binary : binaries) {
        const auto archs = ToolchainBinaries::llvmLipoArchs(binary);
        ASSERT_TRUE(archs) << binary;
        EXPECT_FALSE(archs->contains(architecture)) << binary;
        // The check above would also hold for an empty list, so exactly one architecture must be
        // left.
        EXPECT_EQ(archs->size(), 1u) << binary;
    }
    struct stat info {};
    ASSERT_EQ(::stat((app / "Contents/MacOS/Owned").c_str(), &info), 0);
    // A rewritten file could have ended up with the caller's uid 65534.
    EXPECT_EQ(info.st_uid, 0u) << "root's binary stays root's";
}

TEST(InstalledAdministratorStep, WithoutApprovalNothingThatNeededItChanges)
{
    stagedInstall();
    TempDir dir;
    const fs::path app = CodeSeal::sealedLanguageApp(dir / "Applications", "Guarded", false);
    openForOthers(app);
    fs::create_directories(dir / "home");
    ::chown((dir / "home").c_str(), 65534, 65534);
    const StandInPkexec pkexec("/nothing/approved"); // refuses like pkexec without approval

    const ChildOutcome child = runAsNobody([&] {
        ::setenv("PATH", (pkexec.folder().string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        const ToolResult real = ToolRunner::run(staged(fs::path(PARVELA_BINDIR) / "parvela-clean"),
                                                {"--yes", "--english", "--no-backup", app.string()});
        return std::to_string(real.status.value_or(-1)) + "\n" + real.output;
    });
    ASSERT_TRUE(child.finished) << child.text;
    // Comparing two characters includes the line break, so a status such as 30 does not pass for
    // 3.
    EXPECT_EQ(child.text.substr(0, 2), "3\n") << child.text;
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/ja.lproj"));
}
