// The administrator step cannot be turned against the user: real bundles, the cleaner as
// "nobody", the script run as root the way the program runs it, and where it matters a second
// process as "nobody" racing it. Whatever happens, nothing outside the bundle changes.
#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/SplitCleanup.h"
#include "platform/SystemTools.h"
#include "scan/MachOArchitectures.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/MachOBuilder.h"
#include "support/NobodyLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::Snapshot;

namespace {

const fs::path helpers = BuiltHelpers::folder();
// The first two texts are beginnings that a detail or a path follows; the third is a whole
// message.
const std::string notAsPlannedDe = "Nicht mehr wie geplant, daher nicht geändert: ";
const std::string folderStillThereDe = "Sprachordner konnte nicht entfernt werden: ";
const std::string helperModifiedDe = "Das Hilfsprogramm für die Administratoränderungen wurde verändert. Es wurde nichts geändert.";

uid_t nobodyUid()
{
    // getpwnam gives null if the system has no such account; 65534 is the customary number for it.
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// Root's shell as the program starts it, bounded: a script that waits for ever fails the test
// instead of hanging it.
BundleCleaner::ScriptRunner boundedRootShell(bool& timedOut)
{
    // The flag is captured by reference, so the caller's variable has to outlive the returned
    // runner.
    return [&timedOut](const std::string& script) {
        // With -i the shell starts from an empty environment and gets nothing but this PATH,
        // whatever the test process has set.
        ToolResult result = ToolRunner::runUndecoded(
            "/usr/bin/env", {"-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "/bin/sh", "-c", script}, std::chrono::seconds(60));
        timedOut = result.timedOut;
        return result;
    };
}

// Waits, a bounded number of rounds, until `file` exists.
bool appears(const fs::path& file)
{
    // 3000 rounds of 10 ms give up after roughly 30 seconds.
    for (int round = 0; round < 3000 && !fs::exists(file); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Looks once more, since the file may have appeared during the last sleep.
    return fs::exists(file);
}

// lchown changes a link itself and not its target, and a group of -1 leaves the group as it is.
// The root is handled separately because the iterator below yields only what lies inside it.
void chownTree(const fs::path& root, uid_t uid)
{
    ::lchown(root.c_str(), uid, static_cast<gid_t>(-1));
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        ::lchown(it->path().c_str(), uid, static_cast<gid_t>(-1));
}

// Each test gets a throwaway world under dir_: a bundle to clean, things outside it that must not
// change, and if needed a private copy of the helper. The usual order is freshWorld, helperCopy, a
// snapshot or collect, some interference, and then the root step.
class RootStepTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        HostileBundles::removeTree(dir_.path());
    }

    // A root-owned cleanable bundle in a fresh world with a victim file and folder beside it.
    fs::path freshWorld(const std::string& name)
    {
        // Starting from nothing lets a test call this once per round or case without inheriting
        // the last one's damage. It also removes an earlier helperCopy.
        HostileBundles::removeTree(dir_.path());
        fs::create_directories(dir_.path());
        writeFile(dir_ / "outside/victim", "root's own file");
        // These are named like language folders in a bundle's Resources, so a removal led astray
        // to this folder would find something to delete and show up in the snapshot.
        writeFile(dir_ / "outside/fr.lproj/Localizable.strings", "root's own folder");
        writeFile(dir_ / "outside/ja.lproj/Localizable.strings", "root's own folder");
        const fs::path app = HostileBundles::cleanableApp(dir_ / "Applications" / name).path();
        openForOthers(app);
        return app;
    }

    // A copy of the built helper in a bundle of the user's, made the one the program uses.
    fs::path helperCopy()
    {
        // Call this after freshWorld, which would otherwise delete the copy. Twice in one world
        // fails too, because copy_file refuses an existing target.
        const fs::path helper = dir_ / "Own.app/Contents/Helpers/parvela-apply";
        fs::create_directories(helper.parent_path());
        fs::copy_file(helpers / "parvela-apply", helper);
        openForOthers(helper.parent_path());
        SystemTools::setOverride("parvela-apply", helper);
        return helper;
    }

    // The app is left out by its path relative to the temporary folder, so everything else in
    // there is compared, the victims included.
    Snapshot outside(const fs::path& app) { return HostileBundles::snapshot(dir_.path(), {app.lexically_relative(dir_.path()).string()}); }

    // Runs the unprivileged half as nobody and returns what it left for root. Tests that expect a
    // refusal call cleanAsNobody themselves, because anything but a collected result counts as a
    // failure here.
    BundleCleaner::Cleaned collect(const fs::path& app)
    {
        const std::string text = SplitCleanup::cleanAsNobody(app, false, dir_ / "Backups");
        // An EXPECT, since ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(text.rfind("collected\x1f", 0), 0u) << text;
        // The prefix is ten characters, nine letters and the separator. The min keeps substr from
        // throwing on a shorter text, which then decodes as empty.
        return SplitCleanup::decode(text.substr(std::min<std::size_t>(10, text.size())));
    }

    // Declared before dir_, so it is set up first and torn down after the temporary folder.
    BuiltHelpers builtHelpers_;
    TempDir dir_;
};

// Every ".vh-" name the script mentions, and those that appear in `folder` while it runs.
std::vector<std::string> plannedTemporaries(const BundleCleaner::Cleaned& run)
{
    std::vector<std::string> names;
    // Matches 36 uppercase hex digits or hyphens, the length of a written UUID.
    const std::regex temporary("\\.vh-[0-9A-F-]{36}");
    // A name that a command mentions twice is listed twice; plantLinks then merely replaces its
    // own link.
    for (const auto& command : run.privilegedCommands)
        for (auto it = std::sregex_iterator(command.begin(), command.end(), temporary); it != std::sregex_iterator(); ++it)
            names.push_back(it->str());
    return names;
}

// One round of interference: puts a link to the victim at each temporary name known from the plan
// or seen in the folder right now.
void plantLinks(const fs::path& folder, const std::vector<std::string>& planned, const fs::path& victim)
{
    std::vector<std::string> names = planned;
    // If the folder can't be opened, the planned names are still tried.
    if (DIR* dir = ::opendir(folder.c_str())) {
        // Names are gathered first and links made after closing, so the folder isn't changed while
        // it is being read.
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).rfind(".vh-", 0) == 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    // Failures are ignored on purpose. In a sticky folder nobody can't unlink root's file, and
    // symlink then fails because the name exists; the next round simply tries again.
    for (const auto& name : names) {
        const fs::path at = folder / name;
        ::unlink(at.c_str());
        ::symlink(victim.c_str(), at.c_str());
    }
}

} // namespace

TEST_F(RootStepTest, ALinkPlantedWhereRootWritesTheThinnedFileNeverRedirectsIt)
{
    // Summed over all rounds, because one root step may finish before the other process gets a
    // turn.
    std::size_t attacks = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path app = freshWorld("Race.app");
        // Sticky and world-writable: nobody may add entries beside root's binary, not replace it.
        fs::permissions(app / "Contents/MacOS", static_cast<fs::perms>(01777));
        // Taken before planning, so a stray change by the unprivileged half would count too.
        const Snapshot before = outside(app);
        const BundleCleaner::Cleaned run = collect(app);
        // Without commands for root there would be nothing to race, and the round would prove
        // nothing.
        ASSERT_FALSE(run.privilegedCommands.empty());

        // The names are read out of the script before it starts, so links can already be waiting
        // when root comes to write.
        const std::vector<std::string> planned = plannedTemporaries(run);
        NobodyLoop attacker([&] { plantLinks(app / "Contents/MacOS", planned, dir_ / "outside/victim"); });
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app, run));
        // The other process has to stop before the snapshot below, or the tree could change while
        // it is compared.
        attacks += attacker.stop();

        EXPECT_EQ(HostileBundles::differences(before, outside(app)), std::vector<std::string>{}) << "round " << round;
        // Interference must not even make the cleanup fail here, unlike in the folder swap below,
        // where a refusal is allowed.
        EXPECT_EQ(result.kind, "cleaned") << result.message;
        // Shows that the thinning took place and the unchanged surroundings aren't just the result
        // of doing nothing.
        EXPECT_EQ(MachOArchitectures::read(app / "Contents/MacOS/App"), ArchitectureSet{HostArchitecture::current()});
    }
    EXPECT_GT(attacks, 0u) << "the attacker never ran";
}

TEST_F(RootStepTest, AFolderSwappedForALinkAfterPlanningIsRefusedAndNothingOutsideIsRemoved)
{
    std::size_t attacks = 0;
    std::size_t refusals = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path app = freshWorld("Swap.app");
        // nobody owns Contents and so may rename what lies in it, but not change root's folders below.
        ASSERT_EQ(::chown((app / "Contents").c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
        const Snapshot before = outside(app);
        const BundleCleaner::Cleaned run = collect(app);
        ASSERT_FALSE(run.privilegedCommands.empty());

        const fs::path resources = app / "Contents/Resources";
        // The link leads to a folder with an fr.lproj of its own, so a removal that followed it
        // would delete root's files there.
        const fs::path elsewhere = dir_ / "outside";
        NobodyLoop attacker([&] { HostileBundles::swapForLinkBriefly(resources, elsewhere); });
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app, run));
        attacks += attacker.stop();

        EXPECT_EQ(HostileBundles::differences(before, outside(app)), std::vector<std::string>{}) << "round " << round;
        // Timing decides whether a run succeeds or is refused, so both are accepted. The unchanged
        // surroundings above are required in every round.
        if (result.kind == "finishFailed") {
            ++refusals;
            // Refused by the helper, or (the link back in place when the checks look) not confirmed,
            const bool refused = result.code == 1 && result.message.rfind(notAsPlannedDe, 0) == 0;
            // Compared in full, with the folder named, so a code 3 for some other reason doesn't
            // pass.
            const bool unconfirmed = result.code == 3 && result.message == folderStillThereDe + (resources / "fr.lproj").string();
            // Or the folder was away (renamed, no link yet) when the helper opened it.
            const bool away = result.code == 1 && result.message == resources.string() + ": No such file or directory";
            EXPECT_TRUE(refused || unconfirmed || away) << result.code << " " << result.message;
            // However the refusal is worded, it has to name a path within this app.
            EXPECT_NE(result.message.find(app.string()), std::string::npos) << result.message;
        } else {
            EXPECT_EQ(result.kind, "cleaned") << result.message;
        }
    }
    EXPECT_GT(attacks, 0u) << "the attacker never ran";
    // The number of refusals is only printed, because a round may well end without the swap
    // hitting a critical moment.
    std::printf("[race] %zu attacker rounds, %zu refused runs of 12\n", attacks, refusals);
}

TEST_F(RootStepTest, AThinnedBinaryNeverKeepsSetIdBits)
{
    // The same rule is checked on both routes, as each one writes the thinned file under a
    // different user.
    struct Case {
        std::string name;
        bool ownedByNobody; // the direct path; otherwise the administrator script
    };
    for (const Case& c : std::vector<Case>{{"root-owned, changed by the script", false}, {"own binary, changed directly", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path app = freshWorld("Setuid.app");
        const fs::path binary = app / "Contents/MacOS/App";
        if (c.ownedByNobody)
            chownTree(app, nobodyUid());
        // Set after the change of owner, because chown can clear the set-id bits and the test
        // would then start without any.
        ASSERT_EQ(::chmod(binary.c_str(), 04755), 0);
        const BundleCleaner::Cleaned run = collect(app);
        // Nobody can change its own bundle directly, so commands for root are left over only if
        // root owns it.
        EXPECT_EQ(run.privilegedCommands.empty(), c.ownedByNobody);
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app, run));
        ASSERT_EQ(result.kind, "cleaned") << result.message;

        struct stat info {};
        ASSERT_EQ(::stat(binary.c_str(), &info), 0);
        // The mask includes the set-id and sticky bits, so 04755 has to come back as plain 0755.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        // The owner has to survive too: nobody for its own bundle, 0 for root's.
        EXPECT_EQ(info.st_uid, c.ownedByNobody ? nobodyUid() : 0u);
        EXPECT_EQ(MachOArchitectures::read(binary), ArchitectureSet{HostArchitecture::current()});
    }
}

TEST_F(RootStepTest, ASwappedHelperStopsTheScriptBeforeAnyChange)
{
    // A swap replaces or alters the helper; the marker is a file that a replacement program would
    // create if it were ever run.
    struct Case {
        std::string name;
        std::function<void(const fs::path& helper, const fs::path& marker)> swap;
    };
    const std::vector<Case> cases = {
        {"another program",
         [](const fs::path& helper, const fs::path& marker) {
             fs::remove(helper);
             writeFile(helper, "#!/bin/sh\n/usr/bin/touch '" + marker.string() + "'\n");
             fs::permissions(helper, static_cast<fs::perms>(0755));
         }},
        {"one byte changed, same size",
         [](const fs::path& helper, const fs::path&) {
             std::string bytes = readFile(helper);
             // XOR with a value other than zero always changes the byte, and the length stays the
             // same, so comparing sizes alone wouldn't notice.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
             writeFile(helper, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = freshWorld("Swapped.app");
        const fs::path helper = helperCopy();
        // Planning still sees the genuine copy. The swap comes afterwards, so it is up to the root
        // step to notice it.
        const BundleCleaner::Cleaned run = collect(app);
        ASSERT_FALSE(run.privilegedCommands.empty());

        const fs::path marker = dir_ / "outside/pwned";
        c.swap(helper, marker);
        // Taken after the swap and of the app alone, so the altered helper in Own.app is not part
        // of the comparison.
        const Snapshot bundle = HostileBundles::snapshot(app);
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app, run));
        EXPECT_EQ(result.kind, "finishFailed");
        EXPECT_EQ(result.code, 74);
        EXPECT_EQ(result.message, helperModifiedDe);
        EXPECT_EQ(HostileBundles::differences(bundle, HostileBundles::snapshot(app)), std::vector<std::string>{});
        // Only the first case could create the marker; there it shows that the replacement was
        // never run.
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST_F(RootStepTest, AScriptOfFiveThousandCommandsReachesRoot)
{
    const fs::path app = freshWorld("Many.app");
    std::vector<std::string> commands;
    std::vector<fs::path> folders;
    // Each folder gets a name of its own, such as x0007.lproj for 7, which fits the buffer easily.
    for (int i = 0; i < 5000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "x%04d.lproj", i);
        folders.push_back(app / "Contents/Resources" / name);
        fs::create_directory(folders.back());
        // The commands are built directly instead of by a cleanup, which gives full control over
        // how many there are.
        commands.push_back(ApplyCommand::of(BundleChange::removal(app, folders.back()), true));
    }
    const BundleCleaner::ScriptRunner runner = BundleCleaner::administratorRunner();
    std::size_t scriptBytes = 0;
    // Wraps the real runner and notes the length before passing the script on, so the run itself
    // is the ordinary one.
    const BundleCleaner::ScriptRunner measuring = [&](const std::string& script) {
        scriptBytes = script.size();
        return runner(script);
    };
    BundleCleaner::finish({{.privilegedCommands = commands, .localeChecks = folders}}, true, {app}, measuring);
    // That is 131072 bytes, the Linux limit for a single argument with 4 KiB pages, so a script
    // this long could not be handed over after -c.
    EXPECT_GT(scriptBytes, 128u * 1024u) << "longer than one argument may be";
    // ASSERT stops at the first folder left over instead of reporting thousands.
    for (const auto& folder : folders)
        ASSERT_FALSE(fs::exists(folder)) << folder;
}

TEST_F(RootStepTest, AChangeRootCouldNotMakeFailsItsBundleBeforeAnyRequest)
{
    using namespace MachOBuilder;
    const std::string arm = thin(cpuTypeArm64, subtypeArm64);
    const std::string intel = thin(cpuTypeX86_64, subtypeX86_64);
    // prepare spoils either the helper or the bundle; code and fragment say how the refusal has to
    // read.
    struct Case {
        std::string name;
        std::function<void(const fs::path& app)> prepare;
        int code;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"the helper is missing",
         [&](const fs::path&) { SystemTools::setOverride("parvela-apply", dir_ / "Own.app/Contents/Helpers/parvela-apply"); },
         9, (dir_ / "Own.app/Contents/Helpers/parvela-apply").string() + ": No such file or directory"},
        {"a slice aligned to 2^25: the fresh scan refuses it by the rule the helper thins by",
         [&](const fs::path& app) {
             // The second slice lies at offset 2^25 and so satisfies its own alignment of 25. Only
             // the upper limit of 2^20 is exceeded, which ties the refusal to that rule. The first
             // slice is ordinary: offset 4096 is 2^12.
             writeFile(app / "Contents/MacOS/App",
                       fat({{cpuTypeArm64, subtypeArm64, 4096, 4096, 12, ""}, {cpuTypeX86_64, subtypeX86_64, 1u << 25, 4096, 25, ""}},
                           {arm, intel}));
         },
         6, "(Slice 2: alignment above 2^20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path refused = freshWorld("Refused.app");
        // A second bundle, owned by nobody, shows that the refusal of the first one doesn't spread
        // to it.
        const fs::path own = HostileBundles::cleanableApp(dir_ / "Applications/Own.app").path();
        chownTree(own, nobodyUid());
        openForOthers(own);
        // Comes after both bundles are ready. A missing helper therefore applies to the second one
        // as well, which must still get through because it needs nothing from root.
        c.prepare(refused);
        const Snapshot refusedBefore = HostileBundles::snapshot(refused);

        // Called directly rather than through collect, which would report this expected refusal as
        // a failure.
        const auto verdict = SplitCleanup::parse(SplitCleanup::cleanAsNobody(refused, false, dir_ / "Backups"));
        EXPECT_EQ(verdict.kind, "refused");
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_NE(verdict.message.find(c.fragment), std::string::npos) << verdict.message;
        EXPECT_EQ(HostileBundles::differences(refusedBefore, HostileBundles::snapshot(refused)), std::vector<std::string>{});

        const BundleCleaner::Cleaned run = collect(own);
        EXPECT_TRUE(run.privilegedCommands.empty());
        int requests = 0;
        // Counts each time root would be asked before handing over to the real runner.
        const BundleCleaner::ScriptRunner counting = [&](const std::string& script) {
            ++requests;
            return BundleCleaner::administratorRunner()(script);
        };
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(own, run, counting));
        EXPECT_EQ(result.kind, "cleaned") << result.message;
        // A bundle that needs no root commands must not cause a request at all.
        EXPECT_EQ(requests, 0);
        // A fresh scan confirms the result independently: no languages and no architecture left to
        // remove.
        const AppScan rescan = BundleScanner::scanWithPool(own);
        EXPECT_EQ(rescan.languageBytes, 0);
        EXPECT_EQ(rescan.thinningBytes, 0);
        // Undoes the missing helper of the first case. Otherwise the second would be refused for
        // that reason and never reach the alignment.
        SystemTools::setOverride("parvela-apply", helpers / "parvela-apply");
    }
}

TEST_F(RootStepTest, AHelperReplacedByAFifoAfterTheCheckEndsTheScriptWithStatus74)
{
    // The cases differ in what a reader of the FIFO would meet: no writer at all, a writer that
    // stays silent, or one that sends the wrong bytes.
    struct Case {
        std::string name;
        bool held;   // a process of the user keeps the FIFO open
        bool writes; // and feeds it bytes
    };
    const std::vector<Case> cases = {
        {"nobody holds it open", false, false},
        {"the user holds it open and silent", true, false},
        {"the user feeds it other bytes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = freshWorld("Fifo.app");
        const fs::path helper = helperCopy();
        // Replacing a file takes write access to its folder, so nobody has to own it to unlink
        // root's helper.
        ASSERT_EQ(::chown(helper.parent_path().c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
        const BundleCleaner::Cleaned run = collect(app);
        ASSERT_FALSE(run.privilegedCommands.empty()) << "the helper passed the check before the prompt";

        // Created once the FIFO is open, as a signal from the other process to the test.
        const fs::path held = dir_ / "Own.app/Contents/Helpers/held";
        // The result of unlink can be ignored: if the helper is still there, mkfifo fails and the
        // swap reports false.
        const auto swap = [&] {
            ::unlink(helper.c_str());
            return ::mkfifo(helper.c_str(), 0600) == 0;
        };
        std::optional<NobodyLoop> user;
        if (c.held) {
            // Keeps its value from round to round, so the swap is repeated until an open succeeds
            // and then the descriptor stays open.
            int fd = -1;
            user.emplace([&] {
                // O_RDWR makes the process reader and writer at once, so on Linux the open doesn't
                // wait for a partner. O_NONBLOCK makes a write to a full pipe fail instead of
                // stalling the loop.
                if (fd < 0 && swap() && (fd = ::open(helper.c_str(), O_RDWR | O_NONBLOCK)) >= 0)
                    ::close(::open(held.c_str(), O_CREAT | O_WRONLY, 0644));
                if (c.writes && fd >= 0)
                    (void)::write(fd, "not the helper", 14);
                ::usleep(1000);
            });
            // Without this wait the script could start while the genuine helper was still in
            // place.
            ASSERT_TRUE(appears(held)) << "the user's process never held the FIFO";
        } else {
            // With nobody holding the FIFO, a single swap is enough and no loop has to keep
            // running.
            ASSERT_EQ(runAsNobody([&] { return swap() ? std::string("swapped") : std::string("failed"); }).text, "swapped");
        }
        const Snapshot bundle = HostileBundles::snapshot(app);
        bool timedOut = false;
        // The bounded shell matters here: opening or reading the FIFO could block for ever, and
        // the limit turns that into a failure.
        const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app, run, boundedRootShell(timedOut)));
        if (user)
            EXPECT_GT(user->stop(), 0u);
        EXPECT_FALSE(timedOut) << "root waited on the FIFO";
        EXPECT_EQ(result.kind, "finishFailed");
        EXPECT_EQ(result.code, helperMismatchStatus);
        EXPECT_EQ(result.message, helperModifiedDe);
        EXPECT_EQ(HostileBundles::differences(bundle, HostileBundles::snapshot(app)), std::vector<std::string>{});
    }
}

TEST_F(RootStepTest, AsRootTheScriptIgnoresTheCallersEnvironmentAndCopiesTheHelperIntoRootsTemporaryFolder)
{
    // What `sudo -E` keeps: the user's temporary folder and anything else the user set.
    const fs::path userTemp = dir_ / "user-tmp";
    fs::create_directories(userTemp);
    ASSERT_EQ(::chown(userTemp.c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
    const char* oldTemp = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::optional<std::string> restore = oldTemp ? std::optional<std::string>(oldTemp) : std::nullopt;
    ::setenv("TMPDIR", userTemp.c_str(), 1);
    ::setenv("PARVELA_CALLER_VARIABLE", "set", 1);

    std::string output;
    // An error becomes text, so the environment below is restored in any case and the expectation
    // then shows what went wrong.
    try {
        // The command reports three values from inside the script. ${NAME-unset} gives "unset"
        // only if the variable doesn't exist; one that is set but empty would print as nothing.
        output = BundleCleaner::runPrivilegedGroups(
            {{"/usr/bin/printf '%s|%s|%s' \"$parvela_apply\" \"${TMPDIR-unset}\" \"${PARVELA_CALLER_VARIABLE-unset}\""}}, true,
            {}, BundleCleaner::administratorRunner());
    } catch (const VarnholtError& error) {
        output = "error " + std::to_string(error.code) + ": " + error.message;
    }
    // Done before the checks, since the environment belongs to the whole process and would carry
    // over into later tests.
    restore ? ::setenv("TMPDIR", restore->c_str(), 1) : ::unsetenv("TMPDIR");
    ::unsetenv("PARVELA_CALLER_VARIABLE");

    // Accepts for example /tmp/parvela-apply.AbC123xyz0/parvela-apply|unset|unset: a folder with
    // ten random characters under /tmp, and neither of the caller's variables.
    EXPECT_TRUE(std::regex_match(output, std::regex("/tmp/parvela-apply\\.[A-Za-z0-9]{10}/parvela-apply\\|unset\\|unset")))
        << output;
    // The user's folder was offered through TMPDIR, so anything left in it would mean that the
    // setting was followed.
    EXPECT_TRUE(fs::is_empty(userTemp));
    // The text before the first bar is the path of the copied helper.
    EXPECT_FALSE(fs::exists(output.substr(0, output.find('|')))) << "removed when the script ended";
}
