/*
 * Runs the cleaner on sealed bundles with real Universal binaries and checks the result on disk,
 * with the signature checker and with llvm-lipo. A cleanup has two steps: clean changes what the
 * current user may change and returns a record of checks and of commands that need an
 * administrator, and finish runs those commands and then confirms the checks. clean does not throw
 * its refusals but carries them in that record, so the tests pass it through orThrow to see them.
 * Script runners are handed in, which lets a test run the administrator script in a plain shell,
 * forbid it or have it refused.
 */
#include "clean/BundleCleaner.h"
#include "clean/ShellQuote.h"
#include "platform/Errors.h"
#include "clean/TrimStorage.h"
#include "platform/SystemTools.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerDiscovery.h"
#include "scan/HostArchitecture.h"
#include "support/AsUser.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CleanedOrThrow.h"
#include "support/CodeSeal.h"
#include "support/MachOBuilder.h"
#include "support/SampleApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;
using BundleCleaner::ArchitectureCheck;

namespace {

// The architecture the host needs, and the one a cleanup may remove here.
const std::string hostArch = HostArchitecture::current();
// Depends on the machine, so the expectations are written with hostArch and this value instead of
// fixed names.
const std::string removable = AppScan::architectureToRemove(HostArchitecture::current());

// The same script a real administrator run executes, run by /bin/sh with the test's rights.
BundleCleaner::ScriptRunner shellRunner()
{
    return [](const std::string& script) { return ToolRunner::runUndecoded("/bin/sh", {"-c", script}); };
}

// For runs in which nothing may be queued for an administrator. It reports status 0, so finish
// goes on to its checks and the test shows what they say as well.
BundleCleaner::ScriptRunner forbiddenRunner()
{
    return [](const std::string& script) -> ToolResult {
        ADD_FAILURE() << "no administrator run expected, got: " << script;
        return {0, {}};
    };
}

// A sealed application with two Universal binaries (main executable and framework), a thin
// helper, and localisation folders of every kind.
fs::path sampleApp(const fs::path& folder, const std::string& name = "Sample.app")
{
    BundleBuilder app = BundleBuilder::app(folder / name, "Sample", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    // The helper contains the host's architecture alone, so there is nothing to take out and its
    // bytes must survive a cleanup unchanged.
    const std::string hostBinary = ToolchainBinaries::bytes(hostArch == "arm64" ? ToolchainBinaries::arm64Executable()
                                                                                : ToolchainBinaries::x86_64Executable());
    // French and Japanese are the removable ones, 90,000 and 30,000 bytes in the app's own
    // resources. The de, en, French and Base folders have to stay, and tests check them by name.
    app.file("Contents/Resources/icon.png", fillerBytes(3000, 1))
        .lproj("Contents/Resources", "fr", {40'000, 50'000})
        .lproj("Contents/Resources", "ja", {30'000})
        .lproj("Contents/Resources", "de", {300})
        .lproj("Contents/Resources", "en", {300})
        .lproj("Contents/Resources", "French", {300})
        .file("Contents/Resources/Base.lproj/Main.nib", fillerBytes(700, 2))
        .file("Contents/Helpers/tool", hostBinary)
        .executableBit("Contents/Helpers/tool");
    const fs::path version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
    app.lproj(version / "Resources", "fr", {25'000});
    // Sealed when the last file is in place, since a later write would make the signature invalid
    // before the cleaner has done a thing.
    CodeSeal::sealDeep(app.path());
    return app.path();
}

AppScan recordOf(const fs::path& bundle)
{
    return BundleScanner::scanWithPool(bundle);
}

std::set<std::string> llvmArchs(const fs::path& file)
{
    // An unreadable file yields a name that no architecture has, so the comparison fails with a
    // visible reason instead of an exception.
    return ToolchainBinaries::llvmLipoArchs(file).value_or(std::set<std::string>{"<unreadable>"});
}

// Turns a thrown VarnholtError into its code and 0 into "nothing was thrown". Other exception
// types pass through, and the message stays as it was when the action succeeds, so check the code
// first.
template <typename Action>
int varnholtCode(Action action, std::string* message = nullptr)
{
    try {
        action();
    } catch (const VarnholtError& error) {
        if (message)
            *message = error.message;
        return error.code;
    }
    return 0;
}

class BundleCleanerTest : public ::testing::Test {
protected:
    BuiltHelpers builtHelpers;

    // Both removals on `app`, as the window offers them.
    BundleCleaner::Cleaned clean(const fs::path& app, bool backup = false, std::optional<fs::path> backupRoot = std::nullopt,
                                 bool english = true, const BundleCleaner::EnsureStopped& ensureStopped = [] {})
    {
        // Scans the bundle anew on each call, so the cleaner starts from its present state. The
        // result comes back with its error still inside; a caller that expects success wraps it in
        // orThrow.
        return BundleCleaner::clean(recordOf(app), {.removeArch = removable,
                                                    .removeLocales = true,
                                                    .backup = backup,
                                                    .backupRoot = backupRoot,
                                                    .english = english,
                                                    .ensureStopped = ensureStopped});
    }
};

} // namespace

TEST_F(BundleCleanerTest, CleansABundleOfTheUserDirectlyAndFinishConfirmsIt)
{
    TempDir dir;
    const fs::path app = sampleApp(dir.path());
    const fs::path exe = app / "Contents/MacOS/Sample";
    const fs::path kit = app / "Contents/Frameworks/Kit.framework/Versions/A/Kit";
    const std::string helperBytes = readFile(app / "Contents/Helpers/tool");
    const std::string exeBytes = readFile(exe);
    const AppScan before = recordOf(app);
    ASSERT_TRUE(before.issues.empty()) << before.issues.front().message;
    const TrimStorage sizeBefore = TrimStorage::measure(app);

    // The iterator's own descriptor is counted as well, but in both measurements, so it cancels
    // out.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto descriptorsBefore = openDescriptors();
    const BundleCleaner::Cleaned run = orThrow(clean(app, true, dir / "Backups"));

    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the replaced binaries are let go of";
    EXPECT_TRUE(run.privilegedCommands.empty());
    // A vector is compared, so the order belongs to the expectation: the framework's library comes
    // before the main program of the app around it.
    EXPECT_EQ(run.architectureChecks, (std::vector<ArchitectureCheck>{{kit, removable}, {exe, removable}}));
    ASSERT_EQ(run.localeChecks.size(), 3u);
    EXPECT_EQ(run.localeChecks.front(), kit.parent_path() / "Resources/fr.lproj");
    // The first check is the framework's folder; the order of the two that follow is left open by
    // comparing them as a set.
    EXPECT_EQ(std::set<fs::path>(run.localeChecks.begin() + 1, run.localeChecks.end()),
              (std::set<fs::path>{app / "Contents/Resources/fr.lproj", app / "Contents/Resources/ja.lproj"}));

    EXPECT_EQ(llvmArchs(exe), std::set<std::string>{hostArch});
    EXPECT_EQ(llvmArchs(kit), std::set<std::string>{hostArch});
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_TRUE(readFile(app / "Contents/Helpers/tool") == helperBytes);
    for (const auto* kept : {"de.lproj", "en.lproj", "French.lproj", "Base.lproj"})
        EXPECT_TRUE(fs::exists(app / "Contents/Resources" / kept)) << kept;
    // A thinned binary replaces the old one in the same folder, so a remaining temporary file
    // would show up here.
    for (const auto& entry : fs::directory_iterator(exe.parent_path()))
        EXPECT_EQ(entry.path().filename(), "Sample"); // no temporary file left behind

    std::vector<fs::path> backups(fs::directory_iterator(dir / "Backups"), fs::directory_iterator());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(Sample\.app-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)")));
    // The backup still has the Universal bytes read before the cleanup, which proves that it was
    // made first.
    EXPECT_TRUE(readFile(backups[0] / "Sample.app/Contents/MacOS/Sample") == exeBytes);
    EXPECT_TRUE(fs::is_symlink(backups[0] / "Sample.app/Contents/Frameworks/Kit.framework/Versions/Current"));
    EXPECT_TRUE(fs::exists(backups[0] / "Sample.app/Contents/Resources/fr.lproj"));
    EXPECT_TRUE(fs::is_regular_file(backups[0] / "Backup.plist"));

    BundleCleaner::finish({run}, true, {app}, forbiddenRunner());
    EXPECT_TRUE(BundleCleaner::verifySignature(app));

    const TrimStorage sizeAfter = TrimStorage::measure(app);
    ASSERT_TRUE(sizeBefore.complete && sizeAfter.complete);
    // The scan's promise may be wrong by a tenth in either direction: an estimate of 200,000 bytes
    // allows a reduction from 180,000 to 220,000.
    const std::int64_t reduction = sizeBefore.bytes - sizeAfter.bytes;
    const std::int64_t estimate = before.thinningBytes + before.languageBytes;
    EXPECT_GT(reduction, 0);
    EXPECT_LE(reduction, estimate + estimate / 10) << "estimate " << estimate;
    EXPECT_GE(reduction, estimate - estimate / 10) << "estimate " << estimate;

    // Shows that the checker can say no. Without this, the success above could also come from a
    // check that accepts everything.
    writeFile(app / "Contents/Resources/icon.png", "tampered");
    EXPECT_FALSE(BundleCleaner::verifySignature(app));
}

TEST_F(BundleCleanerTest, ABundleOfAnotherUserIsChangedOnlyByTheQueuedCommands)
{
    TempDir dir;
    // The name holds a quote, a command substitution and backticks. If one of them reached the
    // shell unquoted, the script would break or leave a file called pwned.
    const fs::path app = sampleApp(dir.path(), "Bob's $(touch pwned) `id` App.app");
    const fs::path exe = app / "Contents/MacOS/Sample";
    fs::permissions(exe, static_cast<fs::perms>(0775)); // not the default, so the command must carry it
    openForOthers(app);

    // The child is a separate process and can hand back only text. Each record is a letter for its
    // kind, the content and a NUL; a check separates path and architecture with the byte 1f, so
    // spaces and quotes in paths do no harm.
    const ChildOutcome child = runAsNobody([&] {
        const BundleCleaner::Cleaned run = orThrow(clean(app));
        std::string text;
        for (const auto& command : run.privilegedCommands)
            text += "C" + command + '\0';
        for (const auto& check : run.architectureChecks)
            text += "A" + check.binary.string() + '\x1f' + check.architecture + '\0';
        for (const auto& folder : run.localeChecks)
            text += "L" + folder.string() + '\0';
        return text;
    });
    ASSERT_TRUE(child.finished) << child.text;

    BundleCleaner::Cleaned run;
    std::size_t start = 0;
    // Takes one record per round: for "A", path, 1f, "x86_64", NUL, the letter at start picks the
    // list, and the record is what lies between that letter and the NUL. The search goes on behind
    // the NUL.
    for (std::size_t end; (end = child.text.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string record = child.text.substr(start + 1, end - start - 1);
        if (child.text[start] == 'C')
            run.privilegedCommands.push_back(record);
        else if (child.text[start] == 'A')
            run.architectureChecks.push_back({record.substr(0, record.find('\x1f')), record.substr(record.find('\x1f') + 1)});
        else
            run.localeChecks.push_back(record);
    }
    ASSERT_EQ(run.privilegedCommands.size(), 5u); // two thinning chains, three folders
    EXPECT_EQ(run.architectureChecks.size(), 2u);
    EXPECT_EQ(run.localeChecks.size(), 3u);
    // Each command calls the verified helper with the bundle quoted as one argument.
    const std::string helperCall = "\"$parvela_apply\" en ";
    // The order matters: the two thinning commands come first, then the three folder removals.
    for (std::size_t i = 0; i < run.privilegedCommands.size(); ++i) {
        const std::string operation = i < 2 ? "thin " : "remove ";
        EXPECT_EQ(run.privilegedCommands[i].rfind(helperCall + operation + BundleCleaner::shellQuote(app.string()) + " ", 0), 0u)
            << run.privilegedCommands[i];
    }
    // The path is searched with its quotes and the spaces around it, so it has to be a complete
    // argument of its own, relative to the bundle.
    const auto main = std::find_if(run.privilegedCommands.begin(), run.privilegedCommands.end(), [](const std::string& command) {
        return command.find(" 'Contents/MacOS/Sample' ") != std::string::npos;
    });
    ASSERT_NE(main, run.privilegedCommands.end());
    EXPECT_TRUE(main->ends_with("'" + removable + "' 775")) << *main;

    // Nothing has changed yet: the unprivileged attempts all failed.
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(llvmArchs(exe), (std::set<std::string>{"arm64", "x86_64"}));

    // Now the queued commands run with the rights of the test itself, which may write where nobody
    // could not.
    BundleCleaner::finish({run}, true, {app}, shellRunner());
    EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/de.lproj"));
    EXPECT_EQ(llvmArchs(exe), std::set<std::string>{hostArch});
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0775));
    // The substitution would have run in the shell's working directory; the temporary folder is
    // checked too.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_TRUE(BundleCleaner::verifySignature(app));
}

TEST_F(BundleCleanerTest, RefusalsChangeNothing)
{
    TempDir dir;
    const fs::path app = sampleApp(dir.path());
    std::vector<BundleCleaner::Cleaned> refused;
    // The result is stored before its error is raised, so the end of the test can still look into
    // each refused record.
    const auto refuse = [&](const AppScan& scan, const BundleCleaner::Options& options) {
        refused.push_back(BundleCleaner::clean(scan, options));
        orThrow(refused.back());
    };

    // The path policy's refusal in the run's language.
    for (const bool english : {true, false}) {
        try {
            // Path and name are enough here: the refusal rests on the place alone, and nothing has
            // to exist there.
            refuse(AppScan{.url = "/System/Applications/Calculator.app", .name = "Calculator"},
                   {.removeArch = removable, .removeLocales = true, .backup = true, .backupRoot = dir / "Backups",
                    .english = english});
            ADD_FAILURE() << "a protected app was admitted";
        } catch (const ParvelaError& error) {
            EXPECT_EQ(error.message, english ? "Protected system app: /System/Applications/Calculator.app"
                                             : "Geschützte System-App: /System/Applications/Calculator.app");
        }
    }

    std::string message;
    // Taking out the architecture the host needs is refused with code 7, even though the bundle is
    // Universal and could be thinned.
    EXPECT_EQ(varnholtCode([&] {
                  refuse(recordOf(app), {.removeArch = hostArch, .backup = true, .backupRoot = dir / "Backups", .english = true});
              }, &message), 7);
    EXPECT_EQ(message, "Required architecture is retained; no architecture changes.");

    TempDir other;
    BundleBuilder thinOnly = BundleBuilder::app(other / "Thin.app", "Thin", readFile(app / "Contents/Helpers/tool"));
    // A program with a single architecture gives the same code. No language is chosen in these
    // options, and the answer is German, which is therefore the default.
    EXPECT_EQ(varnholtCode([&] {
                  refuse(recordOf(thinOnly.path()), {.removeArch = removable});
              }, &message), 7);
    EXPECT_EQ(message, "Benötigte Architektur bleibt erhalten; keine Architekturänderung.");

    // Problems that appeared since the first scan: refused with the issue list in either language.
    const AppScan shown = recordOf(app);
    // The earlier scan knows nothing of these links. The cleaner gets that older record and must
    // still refuse, so it cannot rely on the record alone.
    fs::create_symlink("/usr/lib", app / "Contents/Resources/escape");
    fs::create_symlink("/etc", app / "Contents/Resources/escape2");
    const AppScan fresh = recordOf(app);
    ASSERT_EQ(fresh.issues.size(), 2u);
    for (const bool english : {true, false}) {
        EXPECT_EQ(varnholtCode([&] {
                      refuse(shown, {.removeArch = removable,
                                     .removeLocales = true,
                                     .backup = true,
                                     .backupRoot = dir / "Backups",
                                     .english = english});
                  }, &message), 6);
        // In German the text is put together from the messages of the fresh scan, joined by a
        // middle dot; in English both issues read the same, so the sentence appears twice.
        const auto& a = fresh.issues[0];
        const auto& b = fresh.issues[1];
        const std::string outside = "A link leading out of the app bundle was not followed.";
        EXPECT_EQ(message, english ? "App could not be fully scanned; no changes: " + outside + " · " + outside
                                   : "App konnte nicht vollständig geprüft werden; keine Änderung: " + a.message + " · " + b.message);
    }
    // The links have to go before the closing check, as items added after sealing would make the
    // signature invalid.
    fs::remove(app / "Contents/Resources/escape");
    fs::remove(app / "Contents/Resources/escape2");

    // Several of the refused runs asked for a backup in this folder. That it does not exist shows
    // that the refusal comes before the backup.
    EXPECT_FALSE(fs::exists(dir / "Backups"));
    for (const auto& refusal : refused)
        EXPECT_TRUE(!refusal.backup && refusal.privilegedCommands.empty() && refusal.architectureChecks.empty()
                    && refusal.localeChecks.empty());
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(llvmArchs(app / "Contents/MacOS/Sample"), (std::set<std::string>{"arm64", "x86_64"}));
    EXPECT_TRUE(BundleCleaner::verifySignature(app));
}

// The scan offers to thin exactly the Universal binaries the cleaner can thin: real slices laid
// out with the largest alignment a thinning keeps are offered and thinned; one step beyond, the
// scan names the binary and the cleaner refuses the bundle, where once the scan offered it.
// (llvm-lipo itself stops at 2^15, so it cannot serve as the oracle here.)
TEST_F(BundleCleanerTest, TheScanOffersToThinExactlyWhatTheCleanerThins)
{
    TempDir dir;
    const std::string x86 = ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable());
    const std::string arm = ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable());
    const std::string& kept = hostArch == "arm64" ? arm : x86;
    // The alignment is an exponent: 20 stands for 1,048,576 bytes and 21 for 2,097,152.
    for (const auto& [align, thinnable] : {std::pair{20u, true}, std::pair{21u, false}}) {
        const std::string name = "Aligned" + std::to_string(align);
        const std::string universal = MachOBuilder::universal({x86, arm}, {}, align);
        BundleBuilder app = BundleBuilder::app(dir / (name + ".app"), name, universal);
        const fs::path exe = app.path() / "Contents/MacOS" / name;

        const AppScan scan = recordOf(app.path());
        EXPECT_EQ(scan.universal(), thinnable) << align;
        EXPECT_EQ(scan.issues.empty(), thinnable) << align;
        std::string message;
        const int code = varnholtCode([&] { orThrow(BundleCleaner::clean(scan, {.removeArch = removable, .english = true})); },
                                      &message);
        // The two answers are compared with each other and not only with the table, so a limit
        // moved in just one of scan and cleaner fails here.
        EXPECT_EQ(code == 0, scan.universal()) << "offer and cleaner disagree at 2^" << align << ": " << message;

        const std::string after = readFile(exe);
        if (!thinnable) {
            EXPECT_EQ(after, universal) << "a refused binary changed";
            continue;
        }
        const auto parsed = MachOHeader::parse(exe);
        const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
        // The pointer is null when the file could not be parsed, so the test has to stop before
        // the slices are read.
        ASSERT_TRUE(layout) << align;
        ASSERT_EQ(layout->slices.size(), 1u);
        EXPECT_EQ(layout->slices[0].name, hostArch);
        // Cuts the remaining slice out by its offset and size and compares it with the bytes that
        // went in, so thinning must not have altered the code it keeps.
        EXPECT_EQ(after.substr(layout->slices[0].offset, layout->slices[0].size), kept) << "the kept slice changed";
    }
}

TEST_F(BundleCleanerTest, AnOccupiedBackupNameGetsACounterAndTheCleanupGoesOn)
{
    TempDir dir;
    const fs::path app = sampleApp(dir.path());
    // Occupy the names of this second and the next few, so the clock cannot slip past them.
    const std::time_t now = std::time(nullptr);
    std::set<fs::path> occupied;
    // Covers the current second and the four after it: the backup may start a little later and
    // still meet a taken name.
    for (int offset = 0; offset < 5; ++offset) {
        const std::time_t at = now + offset;
        std::tm utc{};
        ::gmtime_r(&at, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
        occupied.insert(dir / "Backups" / (std::string("Sample.app-") + stamp));
        // The stamps sort by time, so the last element of the set is the name just inserted.
        fs::create_directories(*occupied.rbegin());
    }
    const auto backup = orThrow(clean(app, true, dir / "Backups")).backup;
    ASSERT_TRUE(backup.has_value());
    const BundleBackup::Made made = *backup;

    // Without its last two characters, the "-2", the name must be one of the taken ones: the
    // counter is added to the stamp and does not replace it.
    EXPECT_TRUE(occupied.contains(fs::path(made.folder.string().substr(0, made.folder.string().size() - 2))))
        << made.folder;
    EXPECT_EQ(made.folder.string().substr(made.folder.string().size() - 2), "-2");
    EXPECT_EQ(made.copy, made.folder / "Sample.app");
    EXPECT_TRUE(fs::exists(made.copy / "Contents/Resources/fr.lproj"));
    for (const auto& folder : occupied)
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj"));
}

TEST_F(BundleCleanerTest, ARelaunchStopsTheCleanupAtTheNextCheck)
{
    TempDir dir;
    const fs::path app = sampleApp(dir.path());
    int calls = 0;
    // The check passes twice and throws on the third call. Nothing escapes from clean at that
    // point: the error sits in the record and comes out with orThrow.
    const BundleCleaner::Cleaned run = clean(app, false, std::nullopt, true, [&] {
        if (++calls == 3)
            throw ParvelaError("relaunched");
    });
    try {
        orThrow(run);
        ADD_FAILURE() << "the relaunch was not passed on";
    } catch (const ParvelaError& error) {
        EXPECT_EQ(error.message, "relaunched");
    }
    // Exactly three, so the cleaner did not ask again after the refusal, and it had not changed
    // anything by then.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(llvmArchs(app / "Contents/MacOS/Sample"), (std::set<std::string>{"arm64", "x86_64"}));
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_TRUE(run.architectureChecks.empty() && run.localeChecks.empty());
}

TEST_F(BundleCleanerTest, FinishReportsTheFirstUnconfirmedChange)
{
    TempDir dir;
    writeFile(dir / "fr.lproj/Localizable.strings", "x");
    fs::copy_file(ToolchainBinaries::universalExecutable(), dir / "Universal");
    writeFile(dir / "tool", "no Mach-O here");
    std::string message;

    for (const bool english : {true, false}) {
        // The first folder is gone already and counts as confirmed, so the error names the second,
        // which still exists.
        EXPECT_EQ(varnholtCode([&] { BundleCleaner::finish({{.localeChecks = {dir / "gone.lproj", dir / "fr.lproj"}}}, english, {}, forbiddenRunner()); }, &message), 3);
        EXPECT_EQ(message, std::string(english ? "Could not remove language folder" : "Sprachordner konnte nicht entfernt werden") +
                               ": " + (dir / "fr.lproj").string());
    }
    // This file still contains arm64, so the removal is disproved. The next one is no Mach-O file
    // at all, and that gives the same code, since what cannot be read cannot be confirmed either.
    EXPECT_EQ(varnholtCode([&] { BundleCleaner::finish({{.architectureChecks = {{dir / "Universal", "arm64"}}}}, true, {}, forbiddenRunner()); }, &message), 5);
    EXPECT_EQ(message, "Could not verify removal of architecture arm64 from Universal.");
    EXPECT_EQ(varnholtCode([&] { BundleCleaner::finish({{.architectureChecks = {{dir / "tool", "arm64"}}}}, false, {}, forbiddenRunner()); }, &message), 5);
    EXPECT_EQ(message, "Architektur arm64 konnte nicht sicher als entfernt bestätigt werden: tool.");

    // A refused administrator run ends finish before any check.
    const BundleCleaner::ScriptRunner refused = [](const std::string&) {
        return ToolResult{126, "Error executing command as another user: Request dismissed\n"};
    };
    // The existing folder would give code 3 if the checks were reached. Code 126 comes from the
    // runner, and its text is passed on without the line break at the end.
    EXPECT_EQ(varnholtCode([&] { BundleCleaner::finish({{.privilegedCommands = {"true"}, .localeChecks = {dir / "fr.lproj"}}}, true, {}, refused); }, &message), 126);
    EXPECT_EQ(message, "Error executing command as another user: Request dismissed");
    // The script ends with status 9 and prints nothing, so the status is kept as the code and a
    // general sentence takes the place of the missing text.
    EXPECT_EQ(varnholtCode([&] { BundleCleaner::finish({{.privilegedCommands = {"exit 9"}}}, true, {}, shellRunner()); }, &message), 9);
    EXPECT_EQ(message, "Administrator approval was cancelled or the change was denied.");
}

TEST_F(BundleCleanerTest, ASignatureCheckerThatCannotStartMeansNotVerified)
{
    TempDir dir;
    const fs::path app = sampleApp(dir.path());
    EXPECT_TRUE(BundleCleaner::verifySignature(app));
    // Points the tool at a path where nothing exists. The bundle is unchanged and verified a
    // moment ago, so the false comes from the failed start alone, and no exception may escape.
    SystemTools::setOverride("codesign", dir / "missing-codesign");
    EXPECT_FALSE(BundleCleaner::verifySignature(app));
}

TEST_F(BundleCleanerTest, CleansGeneratedSampleAppsEndToEnd)
{
    TempDir dir;
    SampleApps::Options options;
    // A fixed seed, so the generated apps stay the same from run to run.
    options.seed = 3;
    options.apps = 9;
    options.files = 900;
    options.afterEachApp = SampleApps::sealWherePossible;
    SampleApps::generate(dir / "Applications", options);
    const auto scans = BundleScanner::scanAll(BundleScanner::discoverApps({dir / "Applications"}), {});

    std::vector<BundleCleaner::Cleaned> runs;
    std::vector<fs::path> cleaned;
    std::set<fs::path> thinned;
    std::int64_t estimate = 0;
    std::int64_t before = 0;
    for (const auto& scan : scans) {
        const bool thin = scan.universal();
        // Apps with nothing to gain are left out; they would only add empty runs.
        if (!thin && !scan.hasRemovableLanguages())
            continue;
        estimate += (thin ? scan.thinningBytes : 0) + (scan.hasRemovableLanguages() ? scan.languageBytes : 0);
        before += TrimStorage::measure(scan.url).bytes;
        // An architecture is named only for Universal apps, because asking for one in a thin app
        // is refused with code 7, as the refusal test shows. Languages are requested for each app
        // that gets here.
        runs.push_back(orThrow(BundleCleaner::clean(
            scan, {.removeArch = thin ? std::optional(removable) : std::nullopt, .removeLocales = true, .english = true})));
        cleaned.push_back(scan.url);
        if (thin)
            thinned.insert(scan.url);
    }
    // Guards against a generator that yields too little: the loops below would pass without having
    // checked anything.
    ASSERT_GE(cleaned.size(), 2u);
    ASSERT_FALSE(thinned.empty());
    for (const auto& run : runs)
        EXPECT_TRUE(run.privilegedCommands.empty());
    // One call confirms all the runs together, with the list of bundles they belong to.
    BundleCleaner::finish(runs, true, cleaned, forbiddenRunner());

    std::int64_t after = 0;
    for (const auto& bundle : cleaned) {
        EXPECT_TRUE(BundleCleaner::verifySignature(bundle)) << bundle;
        const AppScan rescan = recordOf(bundle);
        EXPECT_EQ(rescan.languageBytes, 0) << bundle;
        // Apps cleaned for their languages alone keep their architectures, so the set is compared
        // for the thinned ones only.
        if (thinned.count(bundle)) {
            EXPECT_EQ(rescan.architectures, std::set<std::string>{hostArch}) << bundle;
        }
        after += TrimStorage::measure(bundle).bytes;
    }
    // llvm-lipo gives a second opinion on each binary in the checks, independent of the project's
    // own scanner.
    for (const auto& run : runs)
        for (const auto& check : run.architectureChecks)
            EXPECT_EQ(llvmArchs(check.binary), std::set<std::string>{hostArch}) << check.binary;
    EXPECT_GT(before - after, 0);
    // The saving has to be real but may stay below the estimate; it may exceed it by a tenth at
    // most.
    EXPECT_LE(before - after, estimate + estimate / 10);
}
