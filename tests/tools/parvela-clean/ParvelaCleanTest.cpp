/*
 * Runs the cleaning command from start to end on sealed sample apps in a temporary folder. Most
 * tests start the built program through a shell; those that supply their own administrator step or
 * app runtime call CleanCommand::run in a forked child. A test typically takes snapshots, runs the
 * command and compares exit status, messages and snapshots, with JSON output read as one object
 * per app followed by a summary. The later tests cover backups, restores, journals left by killed
 * runs and the memory of past removals. Several change owners or drop to user 65534 and so need
 * root.
 */
#include "CleanCommand.h"
#include "clean/BackupCatalog.h"
#include "clean/BundleBackup.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/FakeCleanupRuntime.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "platform/ToolRunner.h"
#include "scan/AppScan.h"
#include "scan/HostArchitecture.h"
#include "support/AsUser.h"
#include "support/BuildFolder.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/Json.h"
#include "support/NobodyLoop.h"
#include "lifecycle/StandInApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using StandInApps::launch;
using StandInApps::runnableApp;
using StandInApps::runningInstances;

namespace {

const fs::path buildDir = buildFolder();
const fs::path tool = buildDir / "tools/parvela-clean/parvela-clean";
// Both names depend on the machine the tests run on, so expectations are written in terms of them
// and not of a fixed architecture.
const std::string removable = AppScan::architectureToRemove(HostArchitecture::current());
const std::string kept = removable == "arm64" ? "x86_64" : "arm64";

// A sealed app with a Universal main program and framework, removable (fr, ja, also inside the
// framework) and protected (de, en, Base) languages.
fs::path sealedApp(const fs::path& folder, const std::string& name)
{
    return CodeSeal::sealedLanguageApp(folder, name, true);
}

// Everything below `root`: mode, owner and content (a hash of it) of each item, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    // The root folder itself gets no entry. Links are recorded by their target and not followed,
    // and an item that is neither file nor link has just its mode and owner, so a FIFO is never
    // opened, which could block.
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // The mode comes first, in decimal, so a caller can read the kind of item back out of an
        // entry: a plain file with mode 0644 starts with "33188:".
        std::string entry = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) + ":";
        if (S_ISREG(info.st_mode))
            entry += std::to_string(std::hash<std::string>{}(readFile(it->path())));
        else if (S_ISLNK(info.st_mode))
            entry += fs::read_symlink(it->path()).string();
        items[it->path().lexically_relative(root).string()] = entry;
    }
    return items;
}

// The status stays -1 when the run has no exit status of its own.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<JsonValue> objects; // one per line of `out` when it is JSON
};

// A line that is not JSON fails the test but does not stop the reading, so the objects after it
// move up by one index.
std::vector<JsonValue> jsonLines(const std::string& text)
{
    std::vector<JsonValue> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto value = parseJson(line);
        if (!value)
            ADD_FAILURE() << "not JSON: " << line;
        else
            objects.push_back(std::move(*value));
    }
    return objects;
}

// The real program, its standard output and standard error apart.
ToolRun runTool(const std::vector<std::string>& arguments, const fs::path& errFile)
{
    // The script text holds numbered parameters, not the arguments themselves. With two arguments
    // it reads: exec "$0" "$1" "$2" 2>'file'. Spaces and quotes in an app's path are therefore
    // never parsed by the shell, and exec makes the exit status the tool's own.
    std::string command = "exec \"$0\"";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        command += " \"$" + std::to_string(i + 1) + "\"";
    command += " 2>" + ("'" + errFile.string() + "'");
    // After -c and the script, the shell takes the next word as $0 and the following ones as $1
    // and up.
    std::vector<std::string> shellArguments{"-c", command, tool.string()};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    const ToolResult result = ToolRunner::run("/bin/sh", shellArguments);
    ToolRun run;
    run.status = result.status.value_or(-1);
    run.out = result.output;
    run.err = fs::exists(errFile) ? readFile(errFile) : "";
    // Output that does not start with a brace is text, and `objects` stays empty.
    if (run.out.starts_with("{"))
        run.objects = jsonLines(run.out);
    return run;
}

// As a set, so neither order nor repetition in the array matters to a comparison.
std::set<std::string> strings(const JsonValue& array)
{
    std::set<std::string> items;
    for (const auto& item : array.array())
        items.insert(item.string());
    return items;
}

// Polls every 20 ms. The condition is asked before the clock, so one that came true during the
// last pause still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Gives each test its own Applications, backup and home folders under one temporary folder. `dir`
// is declared first because the other paths are built from it.
class ParvelaCleanTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path applications = dir / "Applications";
    fs::path backups = dir / "Backups";
    fs::path errFile = dir / "stderr.txt";

    std::optional<std::string> home;

    // The program reads the interface language setting from the home folder: a fresh one per test.
    void SetUp() override
    {
        fs::create_directories(applications);
        // Copied into a string before HOME is changed, since setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv("HOME"))
            home = old;
        fs::create_directories(dir / "home");
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override
    {
        if (home)
            ::setenv("HOME", home->c_str(), 1);
    }

    // The error file is started anew by each run, so `err` holds the text of this call alone.
    ToolRun clean(const std::vector<std::string>& arguments) { return runTool(arguments, errFile); }

    // ~/Applications of the test's home folder, where a restore may put an app back.
    fs::path userApplications() const
    {
        fs::create_directories(dir / "home/Applications");
        return dir / "home/Applications";
    }
};

// The command as its own process, its output discarded; for a test that kills it.
pid_t spawnTool(const std::vector<std::string>& arguments)
{
    // argv will point into these strings, so they have to stay unchanged until the spawn has
    // returned.
    std::vector<std::string> words{tool.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // With both outputs on /dev/null the tool cannot stall on a pipe that nobody reads.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of the child, -1 when a signal ended it.
int waitExit(pid_t pid)
{
    int status = 0;
    // -2 sets a child that was never started or could not be waited for apart from one ended by a
    // signal.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ParvelaCleanTest, DryRunChangesNothingAndPlansExactlyWhatTheRealRunRemoves)
{
    const fs::path alpha = sealedApp(applications, "Alpha");
    const fs::path beta = sealedApp(applications, "Beta");
    // Both runs plan from this state, so the plans can be compared with each other and with what
    // really vanished.
    const auto before = snapshot(applications);

    const ToolRun dry = clean({"--json", alpha.string(), beta.string()});
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(dry.err, "") << "no progress when standard error is not a terminal";
    EXPECT_EQ(snapshot(applications), before) << "a dry run changes nothing";
    // One object for each app, in the order given, then the summary.
    ASSERT_EQ(dry.objects.size(), 3u) << dry.out;
    const JsonValue& summary = dry.objects[2];
    EXPECT_TRUE(summary["dryRun"].boolean());
    EXPECT_EQ(summary["succeeded"].number(), 0);

    // German is asked for here, so the note checked below also shows that JSON text follows the
    // language option.
    const ToolRun real =
        clean({"--json", "--yes", "--german", "--backup-root", backups.string(), alpha.string(), beta.string()});
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    ASSERT_EQ(real.objects.size(), 3u) << real.out;
    const auto after = snapshot(applications);

    for (std::size_t i = 0; i < 2; ++i) {
        const JsonValue& planned = dry.objects[i];
        const JsonValue& done = real.objects[i];
        const fs::path bundle = i == 0 ? alpha : beta;
        SCOPED_TRACE(bundle.string());
        EXPECT_EQ(planned["path"].string(), bundle.string());
        EXPECT_EQ(planned["plan"]["architecture"].string(), removable);
        EXPECT_TRUE(planned["blocked"].array().empty());
        EXPECT_FALSE(planned.object().contains("outcome"));

        // What disappeared and what was rewritten inside the bundle, read off the two snapshots.
        std::set<std::string> removedFolders, rewrittenFiles;
        // The slash at the end keeps the match to items inside this one bundle, as in
        // "Alpha.app/".
        const std::string prefix = bundle.lexically_relative(applications).string() + "/";
        for (const auto& [path, entry] : before) {
            if (!path.starts_with(prefix))
                continue;
            const auto now = after.find(path);
            // Files inside a removed folder vanish too, but the plan lists folders, so only .lproj
            // names are collected. For rewritten items the mode is cut from the start of the
            // entry, up to its first colon, to leave out folders.
            if (now == after.end() && fs::path(path).extension() == ".lproj")
                removedFolders.insert((applications / path).string());
            else if (now != after.end() && now->second != entry && S_ISREG(std::stoul(entry.substr(0, entry.find(':')))))
                rewrittenFiles.insert((applications / path).string());
        }
        // The dry run's list must equal what the real run removed, no more and no less.
        EXPECT_EQ(strings(planned["plan"]["languages"]), removedFolders);
        EXPECT_EQ(removedFolders.size(), 3u) << "fr and ja, and fr inside the framework";
        std::set<std::string> thinned;
        // The paths come from the dry run and are read after the real one, so each planned binary
        // has to hold just the architecture that stays.
        for (const auto& binary : strings(planned["plan"]["binaries"])) {
            EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(binary), std::set<std::string>{kept}) << binary;
            thinned.insert(binary);
        }
        EXPECT_EQ(thinned.size(), 2u) << "the main program and the framework";
        // Apart from the thinned programs only the seal's own CodeResources files may have new
        // content.
        for (const auto& file : rewrittenFiles)
            EXPECT_TRUE(thinned.contains(file) || fs::path(file).filename() == "CodeResources") << file;

        EXPECT_EQ(done["outcome"].string(), "succeeded") << done["note"].string();
        EXPECT_EQ(done["note"].string(), "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.");
        EXPECT_TRUE(done["signatureValid"].boolean());
        EXPECT_GT(done["removedBytes"].number(), 0);
        // Both runs worked from the same state, so their estimates must agree.
        EXPECT_EQ(done["plan"]["estimatedBytes"].number(), planned["plan"]["estimatedBytes"].number());
        const fs::path backup = done["backup"].string();
        EXPECT_EQ(backup.parent_path(), backups);
        EXPECT_TRUE(fs::exists(backup / fs::path(bundle).filename() / "Contents/Resources/fr.lproj"))
            << "the copy inside the backup folder was taken before the change";
    }
    const JsonValue& report = real.objects[2];
    EXPECT_EQ(report["succeeded"].number(), 2);
    EXPECT_EQ(report["skipped"].number(), 0);
    EXPECT_EQ(report["failed"].number(), 0);
    // The total is the sum over the apps, not a measurement of its own.
    EXPECT_EQ(report["measuredReduction"].number(),
              real.objects[0]["removedBytes"].number() + real.objects[1]["removedBytes"].number());
    EXPECT_FALSE(report["incompleteMeasurement"].boolean());
    EXPECT_FALSE(report["dryRun"].boolean());

    // Cleaned once, nothing is offered any more: a second run has nothing to do.
    const ToolRun again = clean({"--json", "--yes", "--no-backup", alpha.string()});
    EXPECT_EQ(again.status, 0) << again.out;
    // The app and the summary; the outcome is null because an app with nothing to do is neither a
    // success nor a skip, even with --yes.
    ASSERT_EQ(again.objects.size(), 2u);
    EXPECT_TRUE(again.objects[0]["outcome"].isNull());
    EXPECT_TRUE(again.objects[0]["plan"]["languages"].array().empty());
    EXPECT_TRUE(again.objects[0]["plan"]["architecture"].isNull());
}

TEST_F(ParvelaCleanTest, OnlyTheKindAskedForIsPlannedAndBlockReasonsComeFromTheWindowsRules)
{
    const fs::path plain = sealedApp(applications, "Plain");
    // A Universal main program with a framework of the other architecture only: kept as it is.
    BundleBuilder mixed = BundleBuilder::app(applications / "Mixed.app", "Mixed",
                                             ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    mixed.lproj("Contents/Resources", "fr", {4000});
    // The framework has just the architecture that would be removed: arm64 where arm64 is the
    // removable one, x86_64 otherwise. Thinning the main program would leave it without a matching
    // framework.
    mixed.framework("Other", ToolchainBinaries::bytes(removable == "arm64" ? ToolchainBinaries::arm64Library()
                                                                          : ToolchainBinaries::x86_64Library()));
    // A bundle whose main program is missing: a scan issue blocks everything.
    BundleBuilder broken = BundleBuilder::app(applications / "Broken.app", "Broken", "");
    broken.lproj("Contents/Resources", "fr", {4000});
    // The builder wrote an empty program; deleting it makes the scan report it as missing.
    fs::remove(broken / "Contents/MacOS/Broken");

    const ToolRun languages = clean({"--json", "--languages", plain.string(), mixed.path().string(), broken.path().string()});
    // An app that is blocked does not turn a dry run into a failure.
    ASSERT_EQ(languages.status, 0) << languages.out << languages.err;
    ASSERT_EQ(languages.objects.size(), 4u);
    // Two folders in the app and one in its framework; the Mixed app below has the single one
    // added above.
    EXPECT_EQ(languages.objects[0]["plan"]["languages"].array().size(), 3u);
    EXPECT_TRUE(languages.objects[0]["plan"]["architecture"].isNull());
    EXPECT_TRUE(languages.objects[0]["plan"]["binaries"].array().empty());
    EXPECT_TRUE(languages.objects[1]["blocked"].array().empty()) << "the architecture was not asked for";
    EXPECT_EQ(languages.objects[1]["plan"]["languages"].array().size(), 1u);

    const ToolRun architecture = clean({"--json", "--english", "--architecture", plain.string(), mixed.path().string(),
                                    broken.path().string()});
    ASSERT_EQ(architecture.status, 0);
    ASSERT_EQ(architecture.objects.size(), 4u);
    EXPECT_TRUE(architecture.objects[0]["plan"]["languages"].array().empty());
    EXPECT_EQ(architecture.objects[0]["plan"]["architecture"].string(), removable);
    const JsonValue& retained = architecture.objects[1];
    EXPECT_TRUE(retained["plan"]["architecture"].isNull());
    // Nothing is offered, so nothing may be promised either.
    EXPECT_EQ(retained["plan"]["estimatedBytes"].number(), 0);
    EXPECT_EQ(strings(retained["blocked"]),
              std::set<std::string>{"Contains non-native components or special architecture variants. Required code will "
                                    "not be removed."});
    const auto issues = architecture.objects[2]["blocked"].array();
    ASSERT_FALSE(issues.empty());
    // The first issue is worded as the path, a colon and the reason.
    EXPECT_EQ(issues[0].string(), (broken / "Contents/MacOS/Broken").string() + ": The main program is missing.")
        << "worded in the language asked for";
    EXPECT_TRUE(architecture.objects[2]["plan"]["languages"].array().empty());

    // The text form says the same, in the language asked for.
    const ToolRun german = clean({"--german", "--architecture", mixed.path().string()});
    EXPECT_NE(german.out.find("Nicht angeboten: Enthält nicht native Komponenten"), std::string::npos) << german.out;
    EXPECT_NE(german.out.find("Es wurde noch nichts geändert."), std::string::npos) << german.out;
    // Without --languages or --architecture both kinds are planned, so the text names the
    // architecture and the folders.
    const ToolRun english = clean({"--english", plain.string()});
    EXPECT_NE(english.out.find("Remove architecture " + removable + " from:"), std::string::npos) << english.out;
    EXPECT_NE(english.out.find((plain / "Contents/Resources/ja.lproj").string()), std::string::npos) << english.out;
    EXPECT_NE(english.out.find("Nothing has been changed yet."), std::string::npos) << english.out;
}

// Sets an environment variable for one scope (the tool inherits the test's environment).
class ScopedVariable {
public:
    // The name is kept as a pointer and used again in the destructor, so it has to outlive the
    // object; the tests pass string literals.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before setenv can overwrite it.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        // A variable that was not set before is removed again instead of being left empty.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Absent when the variable did not exist.
    std::optional<std::string> old_;
};

TEST_F(ParvelaCleanTest, TheLanguageIsTheInterfaceSettingElseTheSystems)
{
    const fs::path app = sealedApp(applications, "Speaker");
    const std::string german = "Es wurde noch nichts geändert.", english = "Nothing has been changed yet.";
    {
        // German until the end of this block, so each English answer in it has to come from the
        // option or the settings file.
        const ScopedVariable all("LC_ALL", "de_DE.UTF-8");
        EXPECT_NE(clean({app.string()}).out.find(german), std::string::npos) << "a German system";
        EXPECT_NE(clean({"--english", app.string()}).out.find(english), std::string::npos) << "the option wins";
        // Lies in the home folder SetUp made, which the tool finds through HOME.
        writeFile(dir / "home/.config/Brindlewerk/parVELA.conf", "[General]\nappLanguage=en\n");
        EXPECT_NE(clean({app.string()}).out.find(english), std::string::npos) << "the interface setting wins";
    }
    // With a system that is not German, the German answer can only come from the settings file.
    const ScopedVariable all("LC_ALL", "C");
    writeFile(dir / "home/.config/Brindlewerk/parVELA.conf", "[General]\nappLanguage=de\n");
    EXPECT_NE(clean({app.string()}).out.find(german), std::string::npos);
    // With neither option nor setting left, the system decides alone.
    fs::remove(dir / "home/.config/Brindlewerk/parVELA.conf");
    EXPECT_NE(clean({app.string()}).out.find(english), std::string::npos) << "any other system: English";
}

TEST_F(ParvelaCleanTest, RefusedInputEndsWithStatusTwoBeforeAnythingChanges)
{
    const fs::path good = sealedApp(applications, "Good");
    // A complete app inside another one, for the cases that name both, in either order.
    const fs::path inner = sealedApp(good / "Contents/Helpers", "Inner");
    writeFile(applications / "File.app", "not a bundle");
    fs::create_directories(applications / "Folder");
    fs::create_symlink(good, applications / "Link.app");
    const auto before = snapshot(applications);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Several cases put the good app first and add --yes, so they also show that no app is cleaned
    // before the whole list has been checked.
    const std::vector<Case> cases = {
        {{"--yes", "--bogus", good.string()}, "Unknown option --bogus"},
        {{"--yes", "--english"}, "No app given."},
        {{"--english", "--backup-root"}, "--backup-root needs a folder."},
        {{"--english", "--german", good.string()}, "--english and --german exclude each other."},
        {{"--yes", "--english", "--backup-root", (good / "Contents").string(), good.string()},
         "The backup folder lies inside an app being cleaned: "},
        {{"--yes", "--german", good.string(), (applications / "Missing.app").string()}, "App nicht vorhanden: "},
        {{"--yes", "--german", good.string(), (applications / "File.app").string()}, "Unvollständiges App-Paket: "},
        {{"--yes", "--german", (applications / "Folder").string()}, "Kein direktes App-Paket oder symbolischer Link: "},
        {{"--yes", "--german", (applications / "Link.app").string()}, "Kein direktes App-Paket oder symbolischer Link: "},
        {{"--yes", "--german", "/usr/lib/Tool.app"}, "Geschützte System-App: /usr/lib/Tool.app"},
        {{"--yes", "--german", (buildDir / "parVELA.app").string()}, "ParVELA selbst ist von Änderungen ausgeschlossen."},
        {{"--yes", "--english", good.string(), (applications / "Missing.app").string()}, "App not found: "},
        {{"--yes", "--english", (applications / "Link.app").string()}, "Not an app bundle itself, or a symbolic link: "},
        {{"--yes", "--english", (buildDir / "parVELA.app").string()}, "ParVELA itself is excluded from changes."},
        {{"--yes", "--english", good.string(), inner.string()},
         "“" + inner.string() + "” lies inside “" + good.string() + "”, which is to be cleaned too; give only the outer app."},
        {{"--yes", "--german", inner.string(), good.string()},
         "„" + inner.string() + "“ liegt in „" + good.string() + "“, das ebenfalls bereinigt werden soll"},
    };
    for (const auto& c : cases) {
        const ToolRun run = clean(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.out;
        // The message may stand anywhere in standard error, while standard output must stay empty,
        // so a script reading it gets nothing.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Compared once after the loop, since a change made by any of the cases would still show.
    EXPECT_EQ(snapshot(applications), before);
}

TEST_F(ParvelaCleanTest, AFailedBundleMakesStatusOneAndTheReportSaysWhy)
{
    const fs::path sealed = sealedApp(applications, "Sealed");
    // A sealed file changed after sealing: the cleanup goes through, the signature check afterwards fails.
    const fs::path tampered = sealedApp(applications, "Tampered");
    writeFile(tampered / "Contents/Resources/data.bin", "changed after sealing");

    const ToolRun run = clean({"--yes", "--english", "--no-backup", "--languages", sealed.string(), tampered.string()});
    // One failed app is enough for status 1, even though the other one succeeded.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Sealed: succeeded"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Tampered: failed\n  Signature check failed. Please check your backup."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 successful · 0 skipped · 1 with issues"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Measured app-size reduction: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Backups use additional storage."), std::string::npos) << "no backup was made";
    // The removal itself was done; the failure reported comes from the check that follows it.
    EXPECT_FALSE(fs::exists(tampered / "Contents/Resources/fr.lproj"));
}

// An app with a broken signature and one with none are named as such in the plan; both are still
// offered, and neither counts as valid.
TEST_F(ParvelaCleanTest, TheDryRunNamesAnAppWhoseSignatureIsAlreadyInvalidOrMissing)
{
    const fs::path sealed = sealedApp(applications, "Sealed");
    const fs::path tampered = sealedApp(applications, "Tampered");
    writeFile(tampered / "Contents/Resources/data.bin", "changed after sealing");
    // Has the same kind of content but no signature, so it is told apart from a signature that is
    // broken.
    const fs::path plain = CodeSeal::unsignedLanguageApp(applications, "Unsigned");

    const ToolRun json = clean({"--json", "--languages", sealed.string(), tampered.string(), plain.string()});
    ASSERT_EQ(json.status, 0) << json.out << json.err;
    ASSERT_EQ(json.objects.size(), 4u) << json.out;
    // In the order of the arguments: intact, changed after sealing, never signed. The last one
    // counts as invalid and as not signed.
    const bool invalid[] = {false, true, true};
    const bool notSigned[] = {false, false, true};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(json.objects[i]["signatureInvalidBefore"].boolean(), invalid[i]) << i;
        EXPECT_EQ(json.objects[i]["notSignedBefore"].boolean(), notSigned[i]) << i;
    }
    // Still offered as before: the plan is the same as for the intact app.
    EXPECT_EQ(json.objects[1]["plan"]["languages"].array().size(), json.objects[0]["plan"]["languages"].array().size());
    EXPECT_FALSE(json.objects[2]["plan"]["languages"].array().empty());

    struct Wording {
        const char* language;
        std::string invalid;
        std::string notSigned;
    };
    for (const auto& [language, invalidText, notSignedText] : {Wording{"--english", "Signature already invalid", "Not signed"},
                                                               Wording{"--german", "Signatur bereits ungültig", "Nicht signiert"}}) {
        const ToolRun dry = clean({language, "--languages", sealed.string(), tampered.string(), plain.string()});
        ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
        // Where the plans of the second and third app begin. They are printed in the order given,
        // so the second one's text lies between these two positions.
        const std::size_t second = dry.out.find("Tampered · ");
        const std::size_t third = dry.out.find("Unsigned · ");
        ASSERT_NE(second, std::string::npos) << dry.out;
        ASSERT_NE(third, std::string::npos) << dry.out;
        // Each in its own app's plan, and nowhere else.
        for (const auto& [text, from, to] : {std::tuple{invalidText, second, third},
                                             std::tuple{notSignedText, third, std::string::npos}}) {
            // Searched from the start of the app's own plan, as a whole line with its indent; `to`
            // is where the next plan starts, or npos for the last app.
            const std::size_t at = dry.out.find("\n  " + text + "\n", from);
            EXPECT_NE(at, std::string::npos) << dry.out;
            EXPECT_LT(at, to) << dry.out;
            // The first and the last match are the same only if the text occurs once in the whole
            // output, so no other app's plan can have it.
            EXPECT_EQ(dry.out.find(text), dry.out.rfind(text)) << dry.out;
        }
    }
}

TEST_F(ParvelaCleanTest, ARunningAppIsSkippedUnlessQuitRunningIsGiven)
{
    const fs::path runner = runnableApp(applications, "Runner");
    const int pid = launch(runner);
    ASSERT_GT(pid, 0);

    const ToolRun skipped = clean({"--json", "--yes", "--no-backup", "--english", runner.string()});
    // A skipped app also makes the status 1, so a script notices that not everything was done.
    EXPECT_EQ(skipped.status, 1) << skipped.out << skipped.err;
    ASSERT_EQ(skipped.objects.size(), 2u) << skipped.out;
    EXPECT_EQ(skipped.objects[0]["outcome"].string(), "skipped");
    EXPECT_EQ(skipped.objects[0]["note"].string(), "The app was relaunched; no cleanup was performed.");
    EXPECT_TRUE(fs::exists(runner / "Contents/Resources/fr.lproj"));
    // The same process as before, neither ended nor replaced.
    EXPECT_EQ(runningInstances(runner), std::vector<int>{pid}) << "left running";

    const ToolRun quit = clean({"--json", "--yes", "--quit-running", "--backup-root", backups.string(), "--english",
                            runner.string()});
    EXPECT_EQ(quit.status, 0) << quit.out << quit.err;
    ASSERT_EQ(quit.objects.size(), 2u) << quit.out;
    EXPECT_EQ(quit.objects[0]["outcome"].string(), "succeeded");
    // The note joins two results: that of the cleanup and that of opening the app again.
    EXPECT_EQ(quit.objects[0]["note"].string(),
              "Selected cleanup completed; signature valid. · " + CleanupAppLifecycle::reopenedMessage(true));
    EXPECT_TRUE(quit.objects[0]["signatureValid"].boolean());
    EXPECT_FALSE(fs::exists(runner / "Contents/Resources/fr.lproj"));
    // Signal 0 delivers nothing; kill fails once no process has that number any more.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; })) << "the old instance was asked to quit";
    ASSERT_TRUE(waitFor([&] { return runningInstances(runner).size() == 1; })) << "reopened";
    // A different process number shows that the app was started anew rather than never ended.
    EXPECT_NE(runningInstances(runner).front(), pid);
    // The tool started this instance and has finished, so the test has to end it before its folder
    // is removed.
    for (int reopened : runningInstances(runner))
        ::kill(reopened, SIGTERM);
}

// The test's root rights in place of the administrator dialog: the unprivileged child hands each
// script over a socket, and a forked process that keeps root's rights runs it with /bin/sh, after
// `before`. A process rather than a thread of this one, so that no lock of this process is held
// by a second thread when the child is forked.
class RootShell {
public:
    // One end of the socket pair belongs to the server, fds_[0], the other to this process and the
    // children it forks later. Each side closes the end it does not use.
    explicit RootShell(std::function<void()> before = {})
    {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
        // The server counts in a process of its own, so an ordinary member would never change
        // here. The shared mapping has to exist before the fork for both to see the same number.
        void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        scripts_ = shared == MAP_FAILED ? nullptr : static_cast<volatile int*>(shared);
        server_ = ::fork();
        // The server leaves by _exit, so it runs none of the test process's destructors, which
        // would remove the temporary folder under the test.
        if (server_ == 0) {
            ::close(fds_[1]);
            serve(before);
            ::_exit(0);
        }
        ::close(fds_[0]);
    }
    // Shutting the socket down makes the server's pending read come back empty, which ends its
    // loop; the wait after it then returns. Shutdown acts on the connection itself, so it works
    // even if a child still has a copy of the descriptor.
    ~RootShell()
    {
        ::shutdown(fds_[1], SHUT_RDWR);
        ::close(fds_[1]);
        if (server_ > 0)
            ::waitpid(server_, nullptr, 0);
        if (scripts_)
            ::munmap(const_cast<int*>(scripts_), sizeof(int));
    }
    // How many scripts have reached the server, or -1 if the shared memory could not be had.
    int scripts() const { return scripts_ ? *scripts_ : -1; }

    // The runner the child uses: script out, "status\noutput" back.
    BundleCleaner::ScriptRunner runner() const
    {
        // Just the descriptor's number is captured. A forked child inherits it under the same
        // number, so the runner works there as long as the RootShell was made before the fork and
        // still lives.
        const int fd = fds_[1];
        return [fd](const std::string& script) {
            send(fd, script);
            const std::string answer = receive(fd);
            // Split at the first line break, so output with several lines stays whole:
            // "1\nfirst\nsecond\n" is status 1 with the output "first\nsecond\n".
            const std::size_t split = answer.find('\n');
            return ToolResult{std::stoi(answer.substr(0, split)), answer.substr(split + 1)};
        };
    }

private:
    // Sends the length as eight bytes and then the text. Both ends run on the same machine, so the
    // byte order needs no agreement, and the text may hold any byte.
    static void send(int fd, const std::string& text)
    {
        const std::uint64_t size = text.size();
        ::write(fd, &size, sizeof size);
        ::write(fd, text.data(), text.size());
    }
    static std::string receive(int fd)
    {
        std::uint64_t size = 0;
        // MSG_WAITALL waits for the whole count even when it arrives in pieces. Fewer bytes mean
        // the other side has gone, and that is reported as an empty string.
        if (::recv(fd, &size, sizeof size, MSG_WAITALL) != sizeof size)
            return {};
        std::string text(size, '\0');
        ::recv(fd, text.data(), size, MSG_WAITALL);
        return text;
    }
    // Answers scripts one after another, with the rights the test process had at the fork, until
    // the connection ends. An empty script cannot be told from a closed socket and ends the loop
    // too.
    void serve(const std::function<void()>& before)
    {
        for (;;) {
            const std::string script = receive(fds_[0]);
            if (script.empty())
                return;
            // Counted before it runs, so a script that fails is counted as well.
            if (scripts_)
                *scripts_ = *scripts_ + 1;
            // Called when the script is already written but has not started: the moment at which a
            // test can change files behind the plan's back.
            if (before)
                before();
            const ToolResult result = ToolRunner::runUndecoded("/bin/sh", {"-c", script});
            // 127 is sent when the shell has no exit status, so the other side always finds a
            // number to parse.
            send(fds_[0], std::to_string(result.status.value_or(127)) + "\n" + result.output);
        }
    }

    int fds_[2] = {-1, -1};
    pid_t server_ = -1;
    volatile int* scripts_ = nullptr;
};

// In a child: the command as the program runs it, with the tools of this build.
int runInChild(const std::vector<std::string>& arguments, CleanCommand::Streams streams,
               const CleanCommand::Seams& seams = {})
{
    // QCoreApplication keeps using argc and argv, so they have to live as long as it does. A
    // process may have just one such object, which is why this runs in a child.
    int argc = 1;
    char name[] = "parvela-clean";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    BuiltHelpers::use();
    return CleanCommand::run(arguments, streams, seams);
}

// The command in a child that has dropped to "nobody"; "status\nstdout" comes back.
std::pair<int, std::string> cleanAsNobody(const std::vector<std::string>& arguments,
                                          const BundleCleaner::ScriptRunner& runner)
{
    // The result crosses from the child as a single text: the status on its first line, then
    // standard output, then standard error.
    const ChildOutcome child = runAsNobody([&] {
        std::ostringstream out, err;
        const int status = runInChild(arguments, {out, err, false}, {runner, {}});
        return std::to_string(status) + "\n" + out.str() + err.str();
    });
    // A child that did not finish has no status line to parse; its text is passed on for the
    // failure message.
    if (!child.finished)
        return {-1, child.text};
    const std::size_t split = child.text.find('\n');
    return {std::stoi(child.text.substr(0, split)), child.text.substr(split + 1)};
}

TEST_F(ParvelaCleanTest, AsNobodyOnRootOwnedBundlesTheChangesGoThroughOneAdministratorStep)
{
    const fs::path owned = sealedApp(applications, "Owned");
    fs::create_directories(backups);
    openForOthers(owned);
    // The backup folder has to be writable for user 65534, who makes the backup, while the app
    // stays root's so that changing it takes the administrator step.
    openForOthers(backups);
    ::chown(backups.c_str(), 65534, 65534);
    // Made before the child is forked, so the child inherits the socket.
    RootShell shell;

    const auto [status, out] =
        cleanAsNobody({"--json", "--yes", "--english", "--backup-root", backups.string(), owned.string()}, shell.runner());
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(shell.scripts(), 1) << "one administrator step for the whole run";
    // Standard error follows the JSON in `out`, so the text is cut after the last closing brace
    // before it is read.
    const auto objects = jsonLines(out.substr(0, out.rfind('}') + 1));
    ASSERT_EQ(objects.size(), 2u) << out;
    EXPECT_EQ(objects[0]["outcome"].string(), "succeeded") << objects[0]["note"].string();
    EXPECT_TRUE(objects[0]["signatureValid"].boolean());
    // The planned paths are checked on disk by the test, not taken from the report.
    for (const auto& folder : strings(objects[0]["plan"]["languages"]))
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const auto& binary : strings(objects[0]["plan"]["binaries"]))
        EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(binary), std::set<std::string>{kept}) << binary;
    EXPECT_TRUE(fs::exists(fs::path(objects[0]["backup"].string()) / "Owned.app/Contents/Resources/fr.lproj"));
}

TEST_F(ParvelaCleanTest, ARefusedAdministratorStepEndsWithStatusThreeAndChangesNothingItHadToDo)
{
    const fs::path owned = sealedApp(applications, "Guarded");
    openForOthers(owned);
    const auto before = snapshot(owned);
    // Answers as a dismissed dialog would: a status of 126, no output, and the script is not run.
    const BundleCleaner::ScriptRunner refusing = [](const std::string&) { return ToolResult{126, ""}; };

    const auto [status, out] = cleanAsNobody({"--yes", "--english", "--no-backup", owned.string()}, refusing);
    // 3 is kept for a refused approval, apart from 1 for an app that failed.
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Guarded: failed\n  Administrator approval was cancelled or the change was denied."),
              std::string::npos)
        << out;
    EXPECT_EQ(snapshot(owned), before) << "every change needed the administrator step";
}

TEST_F(ParvelaCleanTest, AnAdministratorStepThatBreaksAtOneBundleFailsOnlyThatBundleAndTheOnesAfterIt)
{
    const fs::path alpha = sealedApp(applications, "Alpha");
    const fs::path beta = sealedApp(applications, "Beta");
    const fs::path gamma = sealedApp(applications, "Gamma");
    for (const auto& app : {alpha, beta, gamma})
        openForOthers(app);
    // Only Gamma needs a snapshot: Alpha is meant to change, and Beta is changed by the test
    // itself.
    const auto gammaBefore = snapshot(gamma);
    // Beta's main program is no longer a Mach-O file when root comes to thin it.
    RootShell shell([&] { writeFile(beta / "Contents/MacOS/Beta", "no longer a Mach-O file"); });

    // The three apps share one administrator step, in this order, so the break at Beta has one app
    // before it and one after it.
    const auto [status, out] = cleanAsNobody(
        {"--json", "--yes", "--english", "--no-backup", alpha.string(), beta.string(), gamma.string()}, shell.runner());
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(shell.scripts(), 1);
    // The summary carries no name, so it is left out and three entries remain.
    std::map<std::string, JsonValue> byName;
    for (auto& object : jsonLines(out.substr(0, out.rfind('}') + 1)))
        if (object.object().contains("name"))
            byName.emplace(object["name"].string(), std::move(object));
    ASSERT_EQ(byName.size(), 3u) << out;

    // What was done before the break stands and is reported as a success, with its own signature
    // check.
    EXPECT_EQ(byName["Alpha"]["outcome"].string(), "succeeded") << byName["Alpha"]["note"].string();
    EXPECT_EQ(byName["Alpha"]["note"].string(), "Selected cleanup completed; signature valid.");
    for (const auto& folder : strings(byName["Alpha"]["plan"]["languages"]))
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const auto& binary : strings(byName["Alpha"]["plan"]["binaries"]))
        EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(binary), std::set<std::string>{kept}) << binary;

    EXPECT_EQ(byName["Beta"]["outcome"].string(), "failed");
    // rfind with position 0 tests for a prefix: the note starts with the message of the failed
    // command, and more text may follow.
    EXPECT_EQ(byName["Beta"]["note"].string().rfind(
                  "can't figure out the architecture type of: " + (beta / "Contents/MacOS/Beta").string(), 0),
              0u)
        << byName["Beta"]["note"].string();

    EXPECT_EQ(byName["Gamma"]["outcome"].string(), "failed");
    EXPECT_EQ(byName["Gamma"]["note"].string(), "The administrator step stopped at “Beta”; this app's changes were not made.");
    EXPECT_EQ(snapshot(gamma), gammaBefore) << "root never reached Gamma's commands";
}

} // namespace

// ---- The backups: --list-backups, --restore, and the journal a cut-off run leaves ----------------

namespace {

// A backup as the cleanup makes it, at a chosen time.
BundleBackup::Made backUp(const fs::path& app, const fs::path& root, int secondsAgo = 0)
{
    // `secondsAgo` moves the recorded time into the past, so that two backups made one right after
    // the other have a definite order.
    return BundleBackup::make(app, app.stem().string(), root, true,
                              std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo));
}

// What a cleanup leaves that the backup still has.
void changeLikeACleanup(const fs::path& app)
{
    // One missing folder is enough to tell the changed app from its backup in a snapshot.
    fs::remove_all(app / "Contents/Resources/fr.lproj");
}

} // namespace

TEST_F(ParvelaCleanTest, ListBackupsShowsEachBackupNewestFirstAsJsonOrAsText)
{
    const fs::path alpha = sealedApp(applications, "Alpha");
    const fs::path beta = sealedApp(applications, "Beta");
    // Alpha is older, made first and first by name, so only sorting by time, newest first, puts
    // Beta in front.
    const auto older = backUp(alpha, backups, 3600);
    const auto newer = backUp(beta, backups);

    const ToolRun json = clean({"--list-backups", "--json", "--backup-root", backups.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(json.objects.size(), 2u) << json.out;
    EXPECT_EQ(json.objects[0]["path"].string(), newer.folder.string());
    EXPECT_EQ(json.objects[0]["origin"].string(), beta.string());
    EXPECT_EQ(json.objects[0]["name"].string(), "Beta");
    EXPECT_EQ(json.objects[1]["path"].string(), older.folder.string());
    EXPECT_EQ(json.objects[1]["origin"].string(), alpha.string());
    for (const auto& object : json.objects) {
        // Date and time in a fixed form ending in Z, whatever language or zone is set.
        EXPECT_TRUE(std::regex_match(object["created"].string(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << object["created"].string();
        EXPECT_GT(object["bytes"].number(), 10000) << "size on disk of a byte copy";
    }

    const ToolRun text = clean({"--list-backups", "--german", "--backup-root", backups.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("Beta · "), 0u) << text.out;
    // Beta's last line is followed directly by Alpha's first, which fixes both the order and the
    // layout of an entry.
    EXPECT_NE(text.out.find("\n  Herkunft: " + beta.string() + "\n  Sicherung: " + newer.folder.string() + "\nAlpha · "),
              std::string::npos)
        << text.out;
    // The closing line counts the backups and ends with the space they take up.
    EXPECT_TRUE(text.out.ends_with(" belegt\n") && text.out.find("\n2 Sicherungen, ") != std::string::npos) << text.out;

    // A backup folder that does not exist is an empty list, not an error.
    const ToolRun none = clean({"--list-backups", "--english", "--backup-root", (dir / "none").string()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "No backups in " + (dir / "none").string() + "\n");
}

TEST_F(ParvelaCleanTest, RestoreSaysWhatItWouldReplaceAndWithYesPutsTheBackupBack)
{
    // Lies in the home folder's Applications, since a restore puts apps back only into an
    // Applications folder.
    const fs::path app = sealedApp(userApplications(), "Viewer");
    const auto original = snapshot(app);
    const auto made = backUp(app, backups);
    changeLikeACleanup(app);
    // The changed app is recorded on its own as well, because the restore is to keep exactly this
    // state as a new backup.
    const auto changedApp = snapshot(app);
    const auto changed = snapshot(userApplications());
    const auto backedUp = snapshot(backups);

    // A plain name is a folder in the backup root.
    const std::string name = made.folder.filename().string();
    // Without --yes the restore only tells what it would do. The bare folder name is looked up in
    // the backup root.
    const ToolRun dry = clean({"--restore", name, "--backup-root", backups.string(), "--english"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Would replace: " + app.string() + " (with " + made.copy.string() +
                           "); the app there is kept as a new backup first\n"
                           "Nothing has been changed yet. Run again with --yes to restore.\n");
    EXPECT_EQ(snapshot(userApplications()), changed) << "a dry run changes nothing";
    EXPECT_EQ(snapshot(backups), backedUp);

    // This time the backup is given by its full path, so no backup root is needed to find it.
    const ToolRun real = clean({"--restore", made.folder.string(), "--yes", "--english"});
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    const auto listed = BackupCatalog::list(backups);
    // One backup is used up and one is made of the replaced app, so the count is one again
    // although the folder is another.
    ASSERT_EQ(listed.size(), 1u) << "the spent backup is gone, the replaced version kept";
    EXPECT_EQ(real.out, "Viewer: restored to " + app.string() + "; signature valid.\n  The replaced version is kept as a backup: " +
                            listed.front().folder.string() + "\n");
    // The app is as it was before the change, and the new backup holds the changed state: the two
    // have traded places.
    EXPECT_EQ(snapshot(app), original);
    EXPECT_EQ(snapshot(listed.front().copy), changedApp);
}

TEST_F(ParvelaCleanTest, ARestoreThatCannotBeDoneEndsWithStatusTwoAndAMessage)
{
    const fs::path app = sealedApp(applications, "Viewer");
    writeFile(dir / "Plain/readme.txt", "not a backup");
    const auto made = backUp(app, backups);
    struct Case {
        std::vector<std::string> arguments;
        std::string message; // the start of standard error
    };
    // The first case is a folder that is no backup; the others are option mistakes, found before
    // the backup is looked at.
    const std::vector<Case> cases = {
        {{"--restore", (dir / "Plain").string(), "--yes", "--english"},
         "parvela-clean: Not a parVELA backup: " + (dir / "Plain").string() + "\n"},
        {{"--restore", made.folder.string(), app.string(), "--english"},
         "parvela-clean: No app is given with --list-backups or --restore.\n"},
        {{"--restore", made.folder.string(), "--list-backups", "--english"},
         "parvela-clean: --list-backups and --restore exclude each other.\n"},
        {{"--english", "--restore"}, "parvela-clean: --restore needs a backup folder.\n"},
    };
    const auto before = snapshot(applications);
    const auto backedUp = snapshot(backups);
    for (const auto& c : cases) {
        const ToolRun run = clean(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.back();
        // Only the beginning is compared, as further text may follow the message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(snapshot(applications), before);
    EXPECT_EQ(snapshot(backups), backedUp);
}

// A root-owned app in the user's Applications folder, backed up by the user "nobody", then changed.
struct OwnedByRoot {
    fs::path app;
    std::map<std::string, std::string> original;
    BundleBackup::Made made;
};

// The order matters: the snapshot and the backup are taken from the intact app, the backup is then
// handed to user 65534, and the app is changed last. lchown is used so that a link changes owner
// itself and not what it points to.
OwnedByRoot backedUpByNobody(const fs::path& applicationsFolder, const fs::path& backups)
{
    const fs::path app = sealedApp(applicationsFolder, "Owned");
    const auto original = snapshot(app);
    fs::create_directories(backups);
    const auto made = backUp(app, backups);
    for (const auto& item : fs::recursive_directory_iterator(backups))
        ::lchown(item.path().c_str(), 65534, 65534);
    ::chown(backups.c_str(), 65534, 65534);
    changeLikeACleanup(app);
    // Others may reach the app, but it still belongs to root, so a restore by user 65534 has to go
    // through the administrator step.
    openForOthers(app);
    openForOthers(backups);
    return {app, original, made};
}

TEST_F(ParvelaCleanTest, AsNobodyARootOwnedAppIsRebuiltByRootAndNothingOfTheUsersStaysInIt)
{
    const auto owned = backedUpByNobody(userApplications(), backups);
    const fs::path program = owned.made.copy / "Contents/MacOS/Owned";
    // The test and the loop running as user 65534 are separate processes; files in this folder are
    // how they signal to each other.
    const fs::path marks = dir / "marks";
    fs::create_directories(marks);
    ::chown(marks.c_str(), 65534, 65534);
    openForOthers(marks);
    // The backup's owner holds its main program open for writing across the restore, and writes
    // through it once the restore is done.
    NobodyLoop writer([program, marks] {
        // Static, so the file is opened in the first round and the descriptor kept for the later
        // ones. It goes on meaning the backup's file, wherever that file is moved to.
        static const int fd = ::open(program.c_str(), O_WRONLY);
        if (fd >= 0 && fs::exists(marks / "restored") && ::pwrite(fd, "rewritten", 9, 0) == 9)
            writeFile(marks / "written", "");
    });
    // After two rounds the file is open for certain, so the descriptor is older than the restore.
    writer.awaitRounds(2);
    RootShell shell;

    const auto [status, out] = cleanAsNobody({"--restore", owned.made.folder.string(), "--yes", "--english"}, shell.runner());
    // Tells the loop that the restore is over and that it may write.
    writeFile(marks / "restored", "");
    // Without a write that really happened, the unchanged app below would prove nothing.
    EXPECT_TRUE(waitFor([&] { return fs::exists(marks / "written"); })) << "the write went through";
    writer.stop();
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(shell.scripts(), 1) << "one administrator step";
    const auto listed = BackupCatalog::list(backups);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(out, "Owned: restored to " + owned.app.string() + "; signature valid.\n  The replaced version is kept as a backup: " +
                       listed.front().folder.string() + "\n");
    // Had the user's own files been moved into place, the nine bytes just written would appear
    // here. Root's copies are different files, which the open descriptor cannot reach.
    EXPECT_EQ(snapshot(owned.app), owned.original) << "root's again, with the modes it had";
    for (const auto& item : fs::recursive_directory_iterator(owned.app)) {
        struct stat info {};
        ::lstat(item.path().c_str(), &info);
        EXPECT_EQ(info.st_uid, 0u) << item.path();
        // Links are left out because their mode bits always allow everything and mean nothing. 022
        // are the write bits of group and others.
        if (!S_ISLNK(info.st_mode))
            EXPECT_EQ(info.st_mode & 022, 0u) << item.path() << ": no write for group or others";
    }
    EXPECT_EQ(listed.front().origin, owned.app);
    EXPECT_FALSE(fs::exists(listed.front().copy / "Contents/Resources/fr.lproj")) << "the kept version is the changed one";
}

TEST_F(ParvelaCleanTest, AsNobodyAFifoLaidInTheBackupDuringTheAdministratorStepStopsItBeforeTheAppChanges)
{
    const auto owned = backedUpByNobody(userApplications(), backups);
    // Sits in the copy that root is about to read; a FIFO opened for reading would block until
    // someone writes to it.
    const fs::path fifo = owned.made.copy / "Contents/Resources/zz";
    const auto changed = snapshot(userApplications());
    // After the user's checks, before root copies: the backup's owner lays a FIFO into it.
    RootShell shell([fifo] { runAsNobody([fifo] { return std::to_string(::mkfifo(fifo.c_str(), 0644)); }); });

    // The hook runs with root's rights, so it drops to user 65534 itself to make the FIFO, as the
    // backup's owner would.
    const auto [status, out] = cleanAsNobody({"--restore", owned.made.folder.string(), "--yes", "--english"}, shell.runner());
    EXPECT_NE(status, 0) << out;
    EXPECT_EQ(shell.scripts(), 1);
    EXPECT_NE(out.find("No longer as planned, so nothing was changed: " + fifo.string()), std::string::npos) << out;
    // The snapshot covers the whole Applications folder, so a half-built copy beside the app would
    // be noticed too.
    EXPECT_EQ(snapshot(userApplications()), changed) << "the app there stays as it was, root's, nothing beside it";
    const auto listed = BackupCatalog::list(backups);
    ASSERT_EQ(listed.size(), 1u) << "no extra backup is left";
    // Still the backup the restore began with, neither used up nor replaced.
    EXPECT_EQ(listed.front().folder, owned.made.folder);
}

TEST_F(ParvelaCleanTest, AsNobodyAManifestPointingOutsideTheApplicationsFoldersIsRefusedBeforeAnyAdministratorStep)
{
    const auto owned = backedUpByNobody(userApplications(), backups);
    // A real app in a folder that is called Applications but is none of the accepted ones, so the
    // folder's name alone must not be enough.
    sealedApp(dir / "other/Applications", "Theirs");
    struct Case {
        fs::path origin;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"/etc/parvela-test-x.app", "Not in an Applications folder, nothing restored: /etc/parvela-test-x.app"},
        {dir / "other/Applications/Theirs.app",
         "Not in an Applications folder, nothing restored: " + (dir / "other/Applications/Theirs.app").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // The backup's owner edits its manifest.
        const auto folder = owned.made.folder;
        // Written as user 65534, who owns the backup and can put any origin in it.
        const auto edited = runAsNobody([&] {
            BundleBackup::writeManifest(folder, c.origin, owned.made.copy, "Owned", std::chrono::system_clock::now(), 1, false);
            return std::string("edited");
        });
        ASSERT_EQ(edited.text, "edited");
        // Taken after the edit and over the whole temporary folder, so backups and apps are
        // compared together.
        const auto before = snapshot(dir.path());
        // A new shell for each case starts its count at zero, so zero scripts means that this case
        // never asked for root.
        RootShell shell;
        const auto [status, out] = cleanAsNobody({"--restore", folder.string(), "--yes", "--english"}, shell.runner());
        // The status of refused input, not of a failed app: the origin is checked before any work
        // begins.
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(out, "parvela-clean: " + c.refusal + "\n");
        EXPECT_EQ(shell.scripts(), 0);
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_FALSE(fs::exists("/etc/parvela-test-x.app"));
    }
}

TEST_F(ParvelaCleanTest, ARestoreKilledAtAnyPointLeavesEveryVersionListedWholeAndTheRetryPutsTheOriginalBack)
{
    struct Trial {
        fs::path app;
        std::map<std::string, std::string> original, changed;
        BundleBackup::Made made;
    };
    // Removes everything of the round before, then sets up an intact app, its backup and a change,
    // and keeps the snapshots of both states for comparing.
    const auto prepare = [&](const std::string& name) {
        fs::remove_all(userApplications());
        fs::remove_all(backups);
        Trial trial;
        trial.app = sealedApp(userApplications(), name);
        trial.original = snapshot(trial.app);
        trial.made = backUp(trial.app, backups);
        changeLikeACleanup(trial.app);
        trial.changed = snapshot(trial.app);
        return trial;
    };
    const auto start = [&](const Trial& trial) {
        return spawnTool({"--restore", trial.made.folder.string(), "--yes", "--english"});
    };

    // How long a whole restore takes here, to spread the kills over it.
    const Trial whole = prepare("Viewer");
    const auto began = std::chrono::steady_clock::now();
    // An undisturbed restore first, as the measure of time; it also shows that the set-up works at
    // all.
    ASSERT_EQ(waitExit(start(whole)), 0);
    const auto duration = std::chrono::steady_clock::now() - began;

    // The first quarter is the program's start; the kills fall in the rest, where the work is.
    for (int point = 4; point < 16; ++point) {
        SCOPED_TRACE("killed at " + std::to_string(point) + "/16 of a restore");
        const Trial trial = prepare("Viewer");
        const pid_t child = start(trial);
        // If a whole restore took 800 ms, point 4 would kill after 200 ms and point 15 after 750
        // ms.
        std::this_thread::sleep_for(duration * point / 16);
        ::kill(child, SIGKILL);
        // Waits until the process is really gone before its files are read. The status is ignored,
        // since a quick run may have finished before the kill.
        waitExit(child);

        // Every listed backup is whole and is what its label says; neither version is lost.
        const auto listed = BackupCatalog::list(backups);
        // Both flags start from the app in place and are widened by the backups below; at the end
        // each version has to have been found somewhere.
        bool originalKept = snapshot(trial.app) == trial.original;
        bool changedKept = snapshot(trial.app) == trial.changed;
        EXPECT_TRUE(originalKept || changedKept) << "the app in place is one of the two, whole";
        // Stays empty when the restore had already used up the backup it started from, and then
        // there is nothing left to retry.
        std::optional<fs::path> original;
        for (const auto& entry : listed) {
            const auto held = snapshot(entry.copy);
            // The folder the restore was given may only ever hold the original. Any other listed
            // folder is the replaced version and has to be the changed one.
            if (entry.folder == trial.made.folder) {
                EXPECT_EQ(held, trial.original) << "the backup still holds what its label says";
                original = entry.folder;
            } else {
                EXPECT_EQ(held, trial.changed) << entry.folder << ": a kept version, whole";
            }
            originalKept = originalKept || held == trial.original;
            changedKept = changedKept || held == trial.changed;
        }
        EXPECT_TRUE(originalKept);
        EXPECT_TRUE(changedKept);

        // The next start tidies what the cut-off restore made: nothing hidden beside the app, no
        // half backup. (A backup folder is journalled right after its name is claimed: a kill in
        // between leaves it empty, and nothing else.)
        EXPECT_EQ(clean({"--list-backups", "--backup-root", backups.string()}).status, 0);
        std::set<std::string> beside, listedNames;
        for (const auto& item : fs::directory_iterator(userApplications()))
            beside.insert(item.path().filename().string());
        // `listed` was read before the tidying, so these are the backups that were already whole
        // at the kill.
        for (const auto& entry : listed)
            listedNames.insert(entry.folder.filename().string());
        // The copy a restore prepares next to the app must be gone as well, and directory_iterator
        // also reports hidden names.
        EXPECT_EQ(beside, std::set<std::string>{"Viewer.app"});
        for (const auto& item : fs::directory_iterator(backups))
            if (!listedNames.contains(item.path().filename().string()))
                EXPECT_TRUE(fs::is_empty(item.path())) << item.path() << ": neither listed nor tidied";

        if (original) {
            const ToolRun retry = clean({"--restore", original->string(), "--yes", "--english"});
            EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
        }
        // Holds on both paths: after a retry, or when the killed run had already put the original
        // in place.
        EXPECT_EQ(snapshot(trial.app), trial.original) << "the retry puts the original back";
    }
}

TEST_F(ParvelaCleanTest, ARunKilledMidwayLeavesAJournalNamingTheBundlesItCutOff)
{
    const fs::path own = sealedApp(applications, "Own");
    const fs::path owned = sealedApp(applications, "Owned");
    ::chown(applications.c_str(), 65534, 65534);
    // Own is handed to user 65534, so its cleanup needs no administrator step. Owned stays root's,
    // so the run has finished the one and is waiting on the other when it is killed.
    for (const auto& item : fs::recursive_directory_iterator(own))
        ::lchown(item.path().c_str(), 65534, 65534);
    ::lchown(own.c_str(), 65534, 65534);
    openForOthers(owned);
    fs::create_directories(backups);
    ::chown(backups.c_str(), 65534, 65534);
    // XDG_DATA_HOME is pointed here, so the journals of this test are kept apart from those of the
    // account running it.
    const fs::path data = dir / "data";
    fs::create_directories(data);
    ::chown(data.c_str(), 65534, 65534);
    const fs::path blocked = dir / "data/blocked";
    const fs::path journals = data / "parVELA/journals";

    // The command in a child as "nobody"; its administrator step never returns, so the run is
    // inside its last step when the child is killed.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is given up first, because after setuid the process would no longer be allowed
        // to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int argc = 1;
        char name[] = "parvela-clean";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        BuiltHelpers::use();
        // The file shows the parent that the step has been reached. The endless pause then holds
        // the run there, with its journal still open.
        const BundleCleaner::ScriptRunner hanging = [&](const std::string&) -> ToolResult {
            writeFile(blocked, "in the administrator step");
            for (;;)
                ::pause();
        };
        std::ostringstream out, err;
        // Reached past its end only if the run returns, which the exit status 3 makes visible; the
        // parent expects death by a signal.
        CleanCommand::run({"--yes", "--english", "--backup-root", backups.string(), own.string(), owned.string()},
                          {out, err, false}, {hanging, {}});
        ::_exit(3);
    }
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_GT(child, 0);
    // The answer is checked after the kill, so a test that fails here leaves no child waiting for
    // ever.
    const bool reached = waitFor([&] { return fs::exists(blocked); });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reached) << "the run never reached its administrator step";
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto left = CleanupJournal::leftovers(journals);
    ASSERT_TRUE(left) << "a journal is left in " << journals;
    // Own was finished before the kill, so only the app still being changed is listed here.
    EXPECT_EQ(left->bundles, std::vector<fs::path>{owned}) << "the user's own app had finished";
    // Backups were made for both apps, and both are complete, with a manifest.
    ASSERT_EQ(left->backups.size(), 2u);
    for (const auto& backup : left->backups)
        EXPECT_TRUE(fs::exists(backup / BundleBackup::manifestName)) << backup;
    EXPECT_LT(std::chrono::system_clock::now() - left->started, std::chrono::minutes(10));
    // Kept to compare with later: the same journal file, and no other, has to be there after the
    // next run.
    const std::vector<fs::path> cutOff = CleanupJournal::journals(journals);
    ASSERT_EQ(cutOff.size(), 1u);

    // The next run tells of the cut-off one and its backups, leaves its journal to the window's
    // notice, and removes its own at its end.
    const fs::path third = sealedApp(applications, "Third");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const ToolRun whole = clean({"--yes", "--english", "--backup-root", backups.string(), third.string()});
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
    // The notice goes to standard error, so it does not disturb what a script reads from standard
    // output.
    EXPECT_NE(whole.err.find("was interrupted before it finished. Affected:\n  " + owned.string() + "\n"), std::string::npos)
        << whole.err;
    EXPECT_NE(whole.err.find("Finished:\n  " + own.string() + "\n"), std::string::npos) << whole.err;
    ASSERT_EQ(left->changingBackups.size(), 1u) << "the backup of the app it was changing";
    for (const auto& backup : left->backups)
        EXPECT_EQ(whole.err.find("  " + backup.string() + "\n") != std::string::npos, backup == left->changingBackups[0])
            << whole.err;
    EXPECT_FALSE(fs::exists(third / "Contents/Resources/fr.lproj")) << "the run did clean";
    // Equal lists cover both halves: the old journal was not removed and the new run left none of
    // its own.
    EXPECT_EQ(CleanupJournal::journals(journals), cutOff) << "the cut-off run's journal stays, the new run's is gone";
}

namespace {

// The command in a child of its own that stops for good at the first change of its first app: the
// first look at the running apps once a backup's manifest exists is the check right before that
// change. `stopped` is written then. The child holds everything a run holds while it waits.
pid_t runStoppedAtFirstChange(const std::vector<std::string>& arguments, const fs::path& backups, const fs::path& stopped)
{
    // The parent gets the child's number at once and waits for `stopped` to appear; everything
    // below the check runs in the child.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    // Called whenever the running apps are listed. Listings before a backup is finished find no
    // manifest and pass through.
    runtime->onListing = [&](FakeCleanupRuntime&) {
        std::error_code error;
        // The error code is needed because the backup folder may not exist yet at the first
        // listings; the loop then has nothing to visit.
        for (const auto& entry : fs::directory_iterator(backups, error))
            if (fs::exists(entry.path() / BundleBackup::manifestName)) {
                // The content is the backup's path, so a test can compare it with what the journal
                // names.
                writeFile(stopped, entry.path().string());
                for (;;)
                    ::pause();
            }
    };
    std::ostringstream out, err;
    // The first seam, the administrator step, is left empty; the second makes the run's lifecycle
    // use the runtime prepared above.
    runInChild(arguments, {out, err, false},
               {{}, [runtime](bool english) { return std::make_unique<CleanupAppLifecycle>(runtime, english); }});
    ::_exit(3);
}

// Returns when the child has been reaped, so the locks it held are released by then.
void killAndReap(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

TEST_F(ParvelaCleanTest, ARunKilledAsItsFirstChangeBeginsHasNamedTheBackupOfThatApp)
{
    const fs::path app = sealedApp(applications, "Alpha");
    const fs::path data = dir / "data", stopped = dir / "stopped";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const pid_t child = runStoppedAtFirstChange({"--yes", "--english", "--backup-root", backups.string(), app.string()},
                                                backups, stopped);
    ASSERT_GT(child, 0);
    // Remembered and checked after the clean-up, so a timeout neither leaves the child behind nor
    // the variable set.
    const bool reached = waitFor([&] { return fs::exists(stopped); });
    killAndReap(child);
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(reached) << "the run never reached its first change";

    const auto left = CleanupJournal::leftovers(data / "parVELA/journals");
    ASSERT_TRUE(left);
    // The journal has to be complete before the app is touched, or a kill at this point would
    // leave a changed app without a trail to its backup.
    EXPECT_EQ(left->bundles, std::vector<fs::path>{app});
    EXPECT_EQ(left->backups, std::vector<fs::path>{readFile(stopped)}) << "named before the app was changed";
}

// Two runs at once: while one waits at its first change, a second one by the same user is refused
// whatever it cleans or restores, and one by another user (another data folder) is refused for the
// same app.
TEST_F(ParvelaCleanTest, ASecondRunWhileOneIsLiveIsRefusedAndChangesNothing)
{
    const fs::path alpha = sealedApp(applications, "Alpha");
    const fs::path beta = sealedApp(applications, "Beta");
    const fs::path data = dir / "data", stopped = dir / "stopped";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The child copies the environment when it is forked, so the variable can be unset in this
    // process right afterwards.
    const pid_t child = runStoppedAtFirstChange({"--yes", "--english", "--backup-root", backups.string(), alpha.string()},
                                                backups, stopped);
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_GT(child, 0);
    // The child is ended before FAIL, which leaves the test at once.
    if (!waitFor([&] { return fs::exists(stopped); })) {
        killAndReap(child);
        FAIL() << "the first run never reached its first change";
    }
    struct Case {
        const char* what;
        fs::path data;
        fs::path app;
        std::string refusal;
    };
    // The data folder stands for the user: the same one meets the lock on any run, a different one
    // gets past that and is stopped by the lock on the app.
    const std::vector<Case> cases = {
        {"same user, another app", data, beta, "Another cleanup or restore is already running; nothing was changed."},
        {"another user, the same app", dir / "other-data", alpha, "“Alpha.app” is being changed by another cleanup or restore"},
    };
    for (const auto& c : cases) {
        const auto before = snapshot(c.app);
        ::setenv("XDG_DATA_HOME", c.data.c_str(), 1);
        // A backup folder of its own, so its absence afterwards shows that the refusal came before
        // any backup was made.
        const ToolRun second = clean({"--yes", "--english", "--backup-root", (dir / "other-backups").string(), c.app.string()});
        ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(second.status, 1) << c.what;
        EXPECT_NE(second.out.find(c.refusal), std::string::npos) << c.what << ": " << second.out << second.err;
        EXPECT_EQ(snapshot(c.app), before) << c.what;
        EXPECT_FALSE(fs::exists(dir / "other-backups")) << c.what << ": no backup either";
    }
    // A restore is such a run too.
    const fs::path viewer = sealedApp(userApplications(), "Viewer");
    // Prepared by direct calls and not by the tool, since the tool would be refused while the
    // first run lives.
    const auto made = backUp(viewer, dir / "restore-backups");
    changeLikeACleanup(viewer);
    const auto changed = snapshot(viewer);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const ToolRun restore = clean({"--restore", made.folder.string(), "--yes", "--english"});
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(restore.status, 1);
    EXPECT_EQ(restore.out, "Viewer: failed\n  Another cleanup or restore is already running; nothing was changed. "
                           "Please wait until it has finished.\n");
    EXPECT_EQ(snapshot(viewer), changed);
    // The restore would have kept the app in place as a second backup, so a count of one shows it
    // did not get that far.
    EXPECT_EQ(BackupCatalog::list(dir / "restore-backups").size(), 1u) << "no backup of the app there either";
    // The first run was alive through all the refusals above; it ends here.
    killAndReap(child);

    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // Uses the killed run's data folder, where the lock was held, so it succeeds only if a lock
    // does not outlive its process.
    const ToolRun after = clean({"--yes", "--english", "--backup-root", backups.string(), beta.string()});
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(after.status, 0) << "the locks ended with the killed run: " << after.out << after.err;
}

// The command-line tools run on a server without a display: no widget, GUI or SVG library is
// linked, and they start with no display to talk to.
TEST_F(ParvelaCleanTest, TheCommandLineToolsLinkNoDisplayCodeAndRunWithoutADisplay)
{
    struct Case {
        fs::path program;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {tool, {"--help", "--english"}},
        {buildDir / "tools/parvela-scan/parvela-scan", {applications.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.filename().string());
        // ldd also lists the libraries that the linked ones need in turn, so an indirect
        // dependency on display code is found as well.
        const ToolResult linked = ToolRunner::run("/usr/bin/ldd", {c.program.string()});
        ASSERT_TRUE(linked.succeeded()) << linked.output;
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6Svg", "libX11", "libGL"})
            EXPECT_EQ(linked.output.find(library), std::string::npos) << library << " in\n" << linked.output;
        // env removes the three variables for the program it starts, so the result does not depend
        // on the session the tests run in.
        std::vector<std::string> words{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", c.program.string()};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        const ToolResult ran = ToolRunner::run("/usr/bin/env", words);
        EXPECT_TRUE(ran.succeeded()) << ran.output;
    }
}

TEST_F(ParvelaCleanTest, HelpAFolderGoneThroughAndTheSameAppReachedTwiceAreUnderstood)
{
    const ToolRun help = clean({"--help", "--english"});
    EXPECT_EQ(help.status, 0) << help.err;
    // Only the beginning is fixed, so the rest of the help can change without this test.
    EXPECT_TRUE(help.out.starts_with("usage: parvela-clean ")) << help.out;

    const fs::path good = sealedApp(applications, "Good");
    fs::create_directories(applications / "Folder");
    // Folder has to exist for the way through it and back up to be valid; the path reported must
    // be the plain one.
    const ToolRun upward = clean({"--english", "--json", (applications / "Folder/../Good.app").string()});
    EXPECT_EQ(upward.status, 0) << upward.err;
    ASSERT_FALSE(upward.objects.empty()) << upward.out;
    EXPECT_EQ(upward.objects.front()["path"].string(), good.string());

    // A bind mount shows the same folder under a second path without any link, so the two paths
    // look unrelated and only the files behind them are the same.
    const fs::path bound = dir / "Bound";
    fs::create_directories(bound);
    if (::geteuid() != 0 || !ToolRunner::run("/usr/bin/mount", {"--bind", applications.string(), bound.string()}).succeeded())
        GTEST_SKIP() << "a bind mount needs root";
    const ToolRun twice = clean({"--yes", "--english", "--json", "--backup-root", backups.string(), good.string(),
                                 (bound / "Good.app").string()});
    // Unmounted right after the run, before the checks, so that removing the temporary folder does
    // not meet a mounted one.
    ToolRunner::run("/usr/bin/umount", {bound.string()});
    EXPECT_EQ(twice.status, 0) << twice.out << twice.err;
    EXPECT_EQ(twice.objects.size(), 2u) << "one app and the summary: " << twice.out;
    // Counts the entries of the backup folder: one backup, although the app was given twice.
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1) << "backed up once";
}

// The progress lines name apps by their display names, which are the makers' text: no byte of it
// reaches the terminal as a control character.
TEST_F(ParvelaCleanTest, ProgressLinesCarryNoControlCharactersOfAnAppsName)
{
    const fs::path app = sealedApp(applications, "Loud");
    // The name carries escape sequences that set a terminal's title and clear its screen, together
    // with a bell and a carriage return.
    PlistDict info{{"CFBundleExecutable", std::string("Loud")},
                   {"CFBundleIdentifier", std::string("com.example.loud")},
                   {"CFBundleDisplayName", std::string("Loud\x1b]0;owned\x07\x1b[2J\rName")}};
    writePlist(app / "Contents/Info.plist", info);
    // Sealed again, because the changed Info.plist no longer fits the first seal.
    CodeSeal::sealDeep(app);
    const fs::path errors = dir / "progress.txt";
    // Progress appears only when standard error is taken for a terminal. That is the third stream
    // value, so the command is called directly in a child with it set to true.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ostringstream out, err;
        const int status =
            runInChild({"--yes", "--english", "--backup-root", backups.string(), app.string()}, {out, err, true});
        // The child's memory is its own, so the collected text comes back through a file.
        writeFile(errors, err.str());
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string progress = readFile(errors);
    EXPECT_NE(progress.find("Cleaning 1 of 1"), std::string::npos) << progress;
    // Each control character has become one space: the bell and the escape after it give the two
    // spaces in the middle, and the carriage return the one before "Name".
    EXPECT_NE(progress.find("Loud ]0;owned  [2J Name"), std::string::npos) << progress;
    // The cast matters for bytes above 0x7F, such as those of UTF-8 text: as a signed char they
    // are negative and would fail the comparison.
    for (const char c : progress)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character " << int(c);
}

// A run killed while it copies an app into its backup leaves a folder without a manifest; the next
// start removes it, as the journal named it, and tells that no backup was made.
TEST_F(ParvelaCleanTest, AHalfMadeBackupOfAKilledRunIsRemovedByTheNextStart)
{
    BundleBuilder big = BundleBuilder::app(applications / "Big.app", "Big", fillerBytes(4000, 3));
    // Three thousand small files make the copy last long enough for a kill to land in the middle
    // of it.
    for (int i = 0; i < 3000; ++i)
        big.file("Contents/Resources/part-" + std::to_string(i), fillerBytes(2000, i + 5));
    big.lproj("Contents/Resources", "fr", {3000});
    const fs::path data = dir / "data";
    std::optional<fs::path> half;
    // Bounded: a kill that lands after the copy has ended proves nothing, so it is tried again.
    for (int attempt = 0; attempt < 5 && !half; ++attempt) {
        // Each attempt starts without the backups and journals of the one before, so what is found
        // belongs to this run.
        fs::remove_all(backups);
        fs::remove_all(data);
        std::vector<std::string> argumentList{tool.string(), "--yes", "--english", "--backup-root", backups.string(),
                                              big.path().string()};
        std::vector<char*> argv;
        for (auto& argument : argumentList)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t run = 0;
        // The child gets XDG_DATA_HOME through `environ`, so the variable is set before this call
        // and removed after it.
        const int spawned = ::posix_spawn(&run, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("XDG_DATA_HOME");
        ASSERT_EQ(spawned, 0);
        // The copy starts only after the journal names the folder, so the kill waits for the
        // first copied item: a kill between the folder's creation and its naming is another case.
        std::optional<fs::path> copying;
        waitFor([&] {
            std::error_code error;
            // is_empty returns false on an error too, so the error is checked before the folder
            // counts as having content.
            for (const auto& entry : fs::directory_iterator(backups, error))
                if (!fs::is_empty(entry.path(), error) && !error)
                    copying = entry.path();
            return copying.has_value();
        }, std::chrono::seconds(60));
        ::kill(run, SIGKILL);
        ::waitpid(run, nullptr, 0);
        // The manifest marks a finished backup. If it is already there the kill came too late,
        // `half` stays empty and the loop tries again.
        if (copying && !fs::exists(*copying / BundleBackup::manifestName))
            half = copying;
    }
    ASSERT_TRUE(half) << "no kill landed while the backup was being copied";
    const auto before = snapshot(big.path());

    const fs::path other = sealedApp(applications, "Other");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // A dry run on another app will do: the tidying belongs to the start of the program, not to
    // the cleaning.
    const ToolRun next = clean({"--english", other.string()});
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(fs::exists(*half)) << "the half-made backup is gone";
    // The app is still named as affected, and the notice says outright that it has no backup.
    EXPECT_NE(next.err.find("Affected:\n  " + big.path().string() + "\nNo backups were made for these apps"),
              std::string::npos) << next.err;
    EXPECT_EQ(snapshot(big.path()), before) << "the app itself is not touched by the tidying";
}

namespace {

// `name`.app of `version` in `folder`, sealed: a Universal main program, removable fr and ja, kept de and en.
fs::path versionedApp(const fs::path& folder, const std::string& name, const std::string& version)
{
    BundleBuilder app = BundleBuilder::app(folder / (name + ".app"), name,
                                           ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    // The build number follows the version, "1.0" giving "1.0.7", so both values differ between
    // two versions.
    app.info({{"CFBundleExecutable", name}, {"CFBundleIdentifier", "com.example." + name},
              {"CFBundleShortVersionString", version}, {"CFBundleVersion", version + ".7"}});
    for (const char* code : {"fr", "ja", "de", "en"})
        app.lproj("Contents/Resources", code, {3000});
    // Last, because whatever is added after sealing would break the signature.
    CodeSeal::sealDeep(app.path());
    return app.path();
}

// Puts the bundle `from` in place of `to`, as an installer does.
void install(const fs::path& from, const fs::path& to)
{
    // Removed first, as copying over the old bundle would leave files in it that the new version
    // does not have. Links are copied as links.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

} // namespace

TEST_F(ParvelaCleanTest, AgainCleansTheAppsAnUpdateGaveBackWhatWasRemovedWithTheSameChoices)
{
    // Held for the whole test, so each run sees the same memory of earlier removals.
    const ScopedVariable data("XDG_DATA_HOME", (dir / "data").c_str());
    const fs::path memory = dir / "data/parVELA/removals.plist";
    const fs::path updated = applications / "Updated.app", steady = applications / "Steady.app",
                   ignored = applications / "Ignored.app";
    install(versionedApp(dir / "v1", "Updated", "1.0"), updated);
    install(versionedApp(dir / "v1", "Steady", "1.0"), steady);
    install(versionedApp(dir / "v1", "Ignored", "1.0"), ignored);

    // Only languages for this app, while the other two are cleaned of both kinds; the repeat has
    // to keep to that choice.
    const ToolRun first = clean({"--json", "--yes", "--no-backup", "--languages", updated.string()});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(clean({"--yes", "--no-backup", steady.string(), ignored.string()}).status, 0);
    ASSERT_TRUE(fs::exists(memory)) << "what was removed is remembered";
    // All three apps are still as the cleaning left them, so there is nothing to offer.
    EXPECT_EQ(clean({"--again", "--json"}).objects.size(), 1u) << "nothing came back yet: only the summary";

    // Updated gets a new version with its languages back; Steady is put back as it was (its version unchanged).
    install(versionedApp(dir / "v2", "Updated", "2.0"), updated);
    // The languages are back but the version is the one that was cleaned, which must not count as
    // an update.
    install(dir / "v1/Steady.app", steady);
    // Ignored came back too, but the window was told to leave it out of every offer.
    install(versionedApp(dir / "v2", "Ignored", "2.0"), ignored);
    // The ignored app did get a new version, so this setting is the only reason left for passing
    // it over.
    writeFile(dir / "home/.config/Brindlewerk/parVELA.conf", "[General]\nignoredAppPaths=" + ignored.string() + "\n");
    const auto before = snapshot(applications);

    const ToolRun dry = clean({"--again", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(snapshot(applications), before) << "a dry run changes nothing";
    ASSERT_EQ(dry.objects.size(), 2u) << dry.out;
    // The memory holds resolved paths, so the expectation resolves the path as well, in case the
    // temporary folder is reached through a link.
    EXPECT_EQ(dry.objects[0]["path"].string(), fs::canonical(updated).string());
    EXPECT_EQ(strings(dry.objects[0]["plan"]["languages"]),
              (std::set<std::string>{(fs::canonical(updated) / "Contents/Resources/fr.lproj").string(),
                                     (fs::canonical(updated) / "Contents/Resources/ja.lproj").string()}));
    EXPECT_TRUE(dry.objects[0]["plan"]["architecture"].isNull()) << "only languages were chosen the first time";

    const ToolRun text = clean({"--again", "--english"});
    EXPECT_NE(text.out.find("1 app was updated and has what was removed again; it is selected with the same choices."),
              std::string::npos) << text.out;

    const ToolRun again = clean({"--again", "--json", "--yes", "--no-backup"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    ASSERT_EQ(again.objects.size(), 2u) << again.out;
    EXPECT_EQ(again.objects[0]["outcome"].string(), "succeeded") << again.objects[0]["note"].string();
    EXPECT_FALSE(fs::exists(updated / "Contents/Resources/fr.lproj"));
    EXPECT_FALSE(fs::exists(updated / "Contents/Resources/ja.lproj"));
    EXPECT_TRUE(fs::exists(updated / "Contents/Resources/de.lproj"));
    // Both architectures are still there, because the first cleaning of this app removed languages
    // alone.
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(updated / "Contents/MacOS/Updated"), (std::set<std::string>{"arm64", "x86_64"}));
    EXPECT_TRUE(fs::exists(steady / "Contents/Resources/fr.lproj")) << "an unchanged version is not offered again";
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(steady / "Contents/MacOS/Steady"), (std::set<std::string>{"arm64", "x86_64"}));
    EXPECT_TRUE(fs::exists(ignored / "Contents/Resources/fr.lproj")) << "an ignored app is left alone";

    // The updated app has been cleaned again and remembered, so the same call now finds nothing,
    // and that is no error.
    const ToolRun settled = clean({"--again", "--german"});
    EXPECT_EQ(settled.status, 0);
    EXPECT_NE(settled.out.find("Keine App hat seit ihrer Bereinigung wieder, was entfernt wurde."), std::string::npos)
        << settled.out;
}

TEST_F(ParvelaCleanTest, AgainTakesNoAppAndSetsADamagedMemoryAsideWithANotice)
{
    const ScopedVariable data("XDG_DATA_HOME", (dir / "data").c_str());
    const fs::path memory = dir / "data/parVELA/removals.plist";
    const fs::path app = sealedApp(applications, "Alpha");
    // The apps come from the memory, so naming one as well is refused as wrong input.
    const ToolRun withApp = clean({"--again", "--english", app.string()});
    EXPECT_EQ(withApp.status, 2);
    EXPECT_NE(withApp.err.find("No app is given with --again."), std::string::npos) << withApp.err;

    // A property list cut off in the middle, which cannot be read.
    writeFile(memory, "<plist><dict><key>format</key><string>broken");
    const ToolRun damaged = clean({"--again", "--english"});
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    // The old content is kept under a new name that begins with the file's own, so nothing is lost
    // by starting over.
    EXPECT_NE(damaged.err.find("The list of cleaned apps was damaged and has been set aside: " + memory.string() + ".damaged-"),
              std::string::npos) << damaged.err;
    EXPECT_FALSE(fs::exists(memory));

    // The next cleanup starts a new memory beside the one set aside.
    ASSERT_EQ(clean({"--yes", "--no-backup", "--languages", app.string()}).status, 0);
    EXPECT_TRUE(fs::exists(memory));
}

TEST_F(ParvelaCleanTest, KeepAndTheSavedListLeaveTheirLanguagesInThePlanAndInTheApp)
{
    // Built without the framework's folder in play, so fr and ja in Resources are the candidates
    // for removal.
    const fs::path app = CodeSeal::sealedLanguageApp(applications, "Keeper", false);
    const fs::path resources = fs::canonical(app) / "Contents/Resources";
    // A code with a region keeps the folder of its language: ja_JP leaves ja.lproj out of the
    // plan.
    EXPECT_EQ(strings(clean({"--json", "--languages", "--keep", "ja_JP", app.string()}).objects.at(0)["plan"]["languages"]),
              std::set<std::string>{(resources / "fr.lproj").string()});
    writeFile(dir / "home/.config/Brindlewerk/parVELA.conf", "[General]\nkeptLanguages=fr\n");
    // The option adds to the saved list instead of replacing it, so ja from the one and fr from
    // the other leave nothing to remove.
    EXPECT_EQ(strings(clean({"--json", "--languages", "--keep", "ja", app.string()}).objects.at(0)["plan"]["languages"]),
              std::set<std::string>{});

    // This time without --keep: the saved list alone protects fr, and ja is removed.
    const ToolRun cleaned = clean({"--yes", "--no-backup", "--languages", app.string()});
    EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
    EXPECT_TRUE(fs::exists(resources / "fr.lproj")) << "the saved list keeps it";
    EXPECT_FALSE(fs::exists(resources / "ja.lproj"));

    // An unknown language is refused instead of ignored; otherwise a typing mistake would let the
    // folder meant to be kept be removed.
    const ToolRun refused = clean({"--english", "--keep", "Elvish", app.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--keep: “Elvish” is not a language code."), std::string::npos) << refused.err;
}
