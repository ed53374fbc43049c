/*
 * Turns the arguments into cleanup plans, and with --yes into a cleanup whose results become the
 * exit status. After parsing, run() announces runs cut off earlier and sets the kept languages,
 * which has to precede the scans; listing and restoring backups branch off there. Bundles named by
 * the user, or remembered apps for --again, pass the path policy, are scanned and planned, and the
 * backup root is checked against them before plans are printed or carried out. Results are matched
 * back to their plans by path. Plans and outcomes go to `out`, problems, notices and progress to
 * `err`.
 */
#include "CleanCommand.h"

#include "BackupCommand.h"
#include "CleanOptions.h"
#include "CleanPlan.h"
#include "CleanPrinter.h"
#include "ScanPrinter.h"
#include "clean/BundleCleaner.h"
#include "clean/RemovalMemory.h"
#include "clean/StorageSavingsNotice.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/CleanupRun.h"
#include "language/AppLanguage.h"
#include "language/KeptLanguageSetting.h"
#include "language/ProgramSettings.h"
#include "platform/AppText.h"
#include "platform/BWKProduct.h"
#include "platform/Errors.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerBatch.h"
#include "scan/HostArchitecture.h"
#include "scan/KeptLanguages.h"
#include "scan/PathPolicy.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace CleanCommand {
namespace {

// The interface language setting when there is one, else the system's: German for a German
// system, English for any other.
bool defaultEnglish()
{
    // A default QSettings takes its organization and application names from QCoreApplication, so
    // those names must be in place before this runs.
    const QSettings settings;
    if (settings.contains(AppLanguage::settingsKey))
        return AppLanguage::english(&settings);
    return QLocale::system().language() != QLocale::German;
}

int usage(const Streams& streams, const std::string& problem, bool english)
{
    // Problem and usage text both go to `err`, which leaves `out` to the results a caller may be
    // parsing.
    streams.err << "parvela-clean: " << problem << "\n" << cleanUsage(english);
    return usageError;
}

fs::path madeAbsolute(const fs::path& path)
{
    std::error_code error;
    fs::path made = fs::absolute(path, error);
    return error ? path : made;
}

// As given, but with the folder it names resolved when the path goes through "..": "../X.app" is the
// app beside the current folder, whatever links lead there.
fs::path resolvedParents(const fs::path& given)
{
    const fs::path path = madeAbsolute(given);
    // Compares whole path components, so a folder named "a..b" does not count as going upward.
    const bool upward = std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
    // A path ending in ".." or in a slash has no last name to put back after its parent is
    // resolved, so it stays as it is.
    if (!upward || path.filename() == ".." || path.filename().empty())
        return path;
    // From /home/u/w, "../X.app" first becomes /home/u/w/../X.app; its parent resolves to /home/u
    // if no links are involved, which gives /home/u/X.app. The last component is not resolved
    // here, so a link by that name still reaches the path policy as a link.
    return PathPolicy::canonical(path.parent_path()) / path.filename();
}

// The same folder, however it was reached (a bind mount, another spelling).
std::optional<std::pair<dev_t, ino_t>> identityOf(const fs::path& bundle)
{
    struct stat info {};
    // stat() follows links, so a link and its target give the same pair. The device belongs to it
    // because inode numbers repeat from one file system to another.
    if (::stat(bundle.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

std::string nestedRefusal(const fs::path& inner, const fs::path& outer, bool english)
{
    return AppText::choose(english,
                           "„" + inner.string() + "“ liegt in „" + outer.string() +
                               "“, das ebenfalls bereinigt werden soll; gib nur die äußere App an.",
                           "“" + inner.string() + "” lies inside “" + outer.string() +
                               "”, which is to be cleaned too; give only the outer app.");
}

// The canonical paths of the bundles, each admitted by the path policy, duplicates (also the same
// folder reached another way) left out; or the first refusal's message. A bundle inside another one
// given is refused: the outer one's backup would be taken after the inner one had changed.
Result<std::vector<fs::path>, std::string> admitted(const std::vector<fs::path>& bundles, bool english)
{
    std::vector<fs::path> canonical;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& bundle : bundles) {
        try {
            fs::path admittedPath = PathPolicy::validate(resolvedParents(bundle), false, english);
            const auto identity = identityOf(admittedPath);
            // The first spelling of a folder is kept and later ones are dropped, in the order
            // given. A bundle whose identity cannot be read is kept, since there is nothing to
            // compare it by.
            if (!identity || seen.insert(*identity).second)
                canonical.push_back(std::move(admittedPath));
        } catch (const ParvelaError& refusal) {
            // One refusal ends the whole call without a list, so the caller does not go on with
            // the bundles that passed before it.
            return localizedDescription(refusal);
        } catch (const fs::filesystem_error& error) { // its type cannot be read
            return localizedDescription(error);
        }
    }
    // Waits until all bundles are admitted and tries each pair both ways round, so the order on
    // the command line does not matter: X.app and X.app/Contents/Y.app are refused whichever comes
    // first. A path is not compared with itself.
    for (const auto& outer : canonical)
        for (const auto& inner : canonical)
            if (inner != outer && PathPolicy::contains(outer, inner))
                return nestedRefusal(inner, outer, english);
    return canonical;
}

// A run cut off before, announced as the window's notice at start announces it; its leftovers are
// tidied then. Its journal stays for the window's notice.
void announceCutOffRuns(bool english, const Streams& streams)
{
    const auto journals = CleanupJournal::defaultFolder();
    if (!journals)
        return;
    // Goes to `err`, so that with --json the lines on `out` remain JSON.
    if (const auto cutOff = CleanupJournal::settleCutOffRuns(*journals))
        streams.err << "parvela-clean: " << CleanPrinter::interruptedText(cutOff->leftover, english);
}

// A backup written into a bundle being cleaned would change that bundle and copy it into itself;
// the failure says so.
Result<Passed, std::string> checkBackupRoot(const std::optional<fs::path>& root, const std::vector<fs::path>& bundles,
                                            bool english)
{
    // Just a root given by --backup-root is checked; without one there is nothing to compare.
    if (!root)
        return Passed();
    // Resolved before comparing, because a link that lies elsewhere but leads into a bundle would
    // otherwise look as if it were outside.
    const fs::path canonicalRoot = PathPolicy::canonical(madeAbsolute(*root));
    for (const auto& bundle : bundles)
        if (PathPolicy::contains(bundle, canonicalRoot))
            return AppText::choose(english, "Der Sicherungsordner liegt in einer App, die bereinigt wird: ",
                                   "The backup folder lies inside an app being cleaned: ") +
                canonicalRoot.string();
    return Passed();
}

std::vector<CleanPlan> plansFor(const std::vector<fs::path>& bundles, const CleanOptions& options, bool english,
                                const Streams& streams)
{
    // The first callback reports progress, the second does the scan of one bundle.
    // noteSignatureBefore() gets the scan at this point because the bundle is still unchanged;
    // after a cleanup the earlier state could no longer be read.
    const auto scans = BundleScanner::scanAll(
        bundles,
        [&](std::size_t done, std::size_t total, const std::string& name) {
            if (streams.progress)
                streams.err << "[" << done << "/" << total << "] " << ScanPrinter::oneLine(name) << "\n";
        },
        [](const fs::path& url) {
            AppScan scan = BundleScanner::scanWithPool(url);
            BundleCleaner::noteSignatureBefore(scan);
            return scan;
        });
    const std::string host = HostArchitecture::current();
    std::vector<CleanPlan> plans;
    for (const auto& scan : scans)
        plans.push_back(planCleanup(scan, options.languages, options.architecture, host, english));
    return plans;
}

// The apps the window was told to leave out of every offer ("ignoredAppPaths"), by canonical path.
std::set<std::string> ignoredApps()
{
    std::set<std::string> ignored;
    // Stored paths are made canonical here and the remembered ones at the lookup, so two spellings
    // of one app match. Without the setting the list is empty and no app is ignored.
    for (const QString& path : QSettings().value(QStringLiteral("ignoredAppPaths")).toStringList())
        ignored.insert(PathPolicy::canonical(path.toStdString()).string());
    return ignored;
}

// The remembered apps that an update gave back what a cleanup removed, each planned with the
// choices of then (and only the kinds asked for); apps whose version did not change are left out,
// and so are the apps the window ignores.
std::vector<CleanPlan> againPlans(const CleanOptions& options, bool english, const Streams& streams)
{
    const auto file = CleanupRun::defaultMemory();
    if (!file)
        return {};
    const RemovalMemory::Loaded memory = RemovalMemory::load(*file);
    if (memory.setAside)
        streams.err << "parvela-clean: " << RemovalMemory::setAsideNotice(*memory.setAside, english) << "\n";
    const std::set<std::string> ignored = ignoredApps();
    std::vector<fs::path> bundles;
    // Apps that are gone or ignored are dropped before admitted(), where a single refusal would
    // empty the whole list. The error_code overload makes an unreadable path count as no folder
    // instead of throwing.
    for (const auto& [path, entry] : memory.entries)
        if (std::error_code error; fs::is_directory(path, error) && !ignored.contains(PathPolicy::canonical(path).string()))
            bundles.emplace_back(path);
    const auto admittedBundles = admitted(bundles, english);
    if (!admittedBundles) // a remembered app the path policy refuses now is not touched, and neither is any other
        return {};
    const std::string host = HostArchitecture::current();
    std::vector<CleanPlan> plans;
    const auto scans = BundleScanner::scanAll(*admittedBundles, {});
    const auto cameBack = RemovalMemory::cameBackAmong(scans, memory.entries, host);
    // The scan's id is the key into cameBack; a scan without an entry there gets no plan.
    for (const auto& scan : scans)
        if (const auto back = cameBack.find(scan.id); back != cameBack.end())
            plans.push_back(planCleanup(scan, options.languages && back->second.languages,
                                        options.architecture && back->second.architecture, host, english));
    return plans;
}

void printPlans(const std::vector<CleanPlan>& plans, const CleanOptions& options, bool english, const Streams& streams)
{
    // The empty outcome and the false mark the JSON as a plan that was not carried out;
    // printOutcomes() passes true. With --json each plan takes a line and the summary another.
    for (const auto& plan : plans)
        streams.out << (options.json ? CleanPrinter::json(plan, std::nullopt, false) + "\n" : CleanPrinter::planText(plan, english));
    streams.out << (options.json ? CleanPrinter::summaryJson(plans, std::nullopt) + "\n"
                                 : CleanPrinter::dryRunSummary(plans, english));
}

CleanupRun::Outcome cleanUp(const std::vector<CleanPlan>& plans, const CleanOptions& options, bool english,
                            const Streams& streams, const Seams& seams)
{
    std::vector<CleanupRun::Job> jobs;
    // Plans without work are not handed to the run. They have no outcome afterwards, and
    // printOutcomes() shows their plan instead.
    for (const auto& plan : plans)
        if (plan.hasWork())
            jobs.push_back({plan.scan, plan.languages, plan.architecture});
    // With no jobs the event loop is not entered, and the empty outcome holds no results.
    if (jobs.empty())
        return {};

    CleanupRun::Options run;
    run.english = english;
    run.backup = options.backup;
    if (options.backupRoot)
        run.backupRoot = madeAbsolute(*options.backupRoot);
    run.makeCoordinator = seams.makeCoordinator;
    run.scriptRunner = seams.scriptRunner;
    run.quitRunning = options.quitRunning;

    // Filled by `finished` and read after exec() returns. As in BackupCommand's restore, the
    // callbacks refer to locals of this function and `finished` must come from the running loop,
    // since exit() before exec() has no effect.
    CleanupRun::Outcome outcome;
    CleanupRun::Callbacks callbacks;
    callbacks.status = [&streams](const std::string& status) {
        if (streams.progress)
            streams.err << ScanPrinter::oneLine(status) << "\n";
    };
    callbacks.finished = [&outcome](CleanupRun::Outcome finished) {
        // Stored before the loop is told to stop, as the return below reads it.
        outcome = std::move(finished);
        QCoreApplication::exit(0);
    };
    CleanupRun::start(std::move(jobs), std::move(run), std::move(callbacks));
    QCoreApplication::exec();
    return outcome;
}

// The outcome of each planned bundle that was part of the run, by path.
std::map<std::string, CleanOutcome> outcomesOf(const CleanupRun::Outcome& run)
{
    // Gathers what the run keeps in separate containers, namely the result, the verified mark and
    // the backup, under one path. A bundle without a backup entry keeps an empty `backup`. The
    // path must equal plan.scan.url.string(), or printOutcomes() takes the bundle for one that was
    // not in the run.
    std::map<std::string, CleanOutcome> outcomes;
    for (const auto& result : run.results) {
        CleanOutcome outcome{result, std::nullopt, run.verified.contains(result.path)};
        if (const auto backup = run.backups.find(result.path); backup != run.backups.end())
            outcome.backup = backup->second;
        outcomes.emplace(result.path, std::move(outcome));
    }
    return outcomes;
}

void printOutcomes(const std::vector<CleanPlan>& plans, const CleanupRun::Outcome& run, const TrimReport& report,
                   const CleanOptions& options, bool english, const Streams& streams)
{
    const auto outcomes = outcomesOf(run);
    // Walks the plans and not the results, so the output keeps the order of the plans and includes
    // bundles that had nothing to do.
    for (const auto& plan : plans) {
        const auto found = outcomes.find(plan.scan.url.string());
        const std::optional<CleanOutcome> outcome =
            found == outcomes.end() ? std::nullopt : std::optional<CleanOutcome>(found->second);
        if (options.json)
            streams.out << CleanPrinter::json(plan, outcome, true) << "\n";
        else if (outcome)
            streams.out << CleanPrinter::outcomeText(*outcome, english);
        else
            streams.out << CleanPrinter::planText(plan, english);
    }
    streams.out << (options.json ? CleanPrinter::summaryJson(plans, report) + "\n"
                                 : CleanPrinter::reportText(report, english));
}

int exitStatus(const CleanupRun::Outcome& run, const TrimReport& report)
{
    // A refusal comes before the counts, so it gives 3 even if bundles failed or were skipped as
    // well. Otherwise a single skipped bundle among many successes is enough for status 1.
    if (run.approvalRefused)
        return approvalRefused;
    return report.failures() > 0 || report.skipped() > 0 ? notAllCleaned : done;
}

} // namespace

// Call this before run(), which reads the interface language, the kept languages and the ignored
// apps from the settings.
void useProgramSettings()
{
    ProgramSettings::use();
}

int run(const std::vector<std::string>& arguments, Streams streams, const Seams& seams)
{
    const auto parsed = parseCleanOptions(arguments);
    if (!parsed) {
        // A failed parse yields no options, so the setting or the system picks the language here,
        // even if --english or --german was among the arguments.
        const bool english = defaultEnglish();
        return usage(streams, AppText::choose(english, parsed.failure().de, parsed.failure().en), english);
    }
    const CleanOptions& options = *parsed;
    const bool english = options.english.value_or(defaultEnglish());
    // Answered before the journals are looked at, so asking for help settles nothing.
    if (options.help) {
        streams.out << cleanUsage(english);
        return done;
    }
    announceCutOffRuns(english, streams);
    // The codes from --keep join the saved ones for this run; they are not written back to the
    // setting. This has to happen before the scans and plans below, which are meant to respect the
    // kept languages.
    std::vector<std::string> kept = KeptLanguageSetting::saved();
    kept.insert(kept.end(), options.keep.begin(), options.keep.end());
    KeptLanguages::use(KeptLanguages::forUser(kept));
    if (options.listBackups)
        return BackupCommand::list(options, english, streams);
    if (options.restore)
        return BackupCommand::restore(options, english, streams, seams);

    std::vector<CleanPlan> plans;
    if (options.again) {
        plans = againPlans(options, english, streams);
        // Left out with --json, where a plain sentence would break the sequence of JSON lines.
        if (!options.json)
            streams.out << RemovalMemory::cameBackSummary(plans.size(), english) << "\n";
    } else {
        const auto bundles = admitted(options.bundles, english);
        if (!bundles) {
            streams.err << "parvela-clean: " << bundles.failure() << "\n";
            return usageError;
        }
        plans = plansFor(*bundles, options, english, streams);
    }
    // Taken from the plans, so the check below covers named bundles and the apps of --again alike.
    std::vector<fs::path> canonical;
    for (const auto& plan : plans)
        canonical.push_back(plan.scan.url);
    // Checked without --yes too, so a backup root that would stop the cleanup is already reported
    // when the plan is asked for.
    if (const auto backupRoot = checkBackupRoot(options.backupRoot, canonical, english); !backupRoot)
        return usage(streams, backupRoot.failure(), english);

    // The dry run ends here with status 0, whether or not the plans hold any work.
    if (!options.yes) {
        printPlans(plans, options, english, streams);
        return done;
    }
    const CleanupRun::Outcome run = cleanUp(plans, options, english, streams, seams);
    if (run.memoryNotice)
        streams.err << "parvela-clean: " << *run.memoryNotice << "\n";
    // Summary and exit status are both drawn from this one report, so they cannot disagree on what
    // failed or was skipped.
    const TrimReport report{run.results, options.backup};
    printOutcomes(plans, run, report, options, english, streams);
    return exitStatus(run, report);
}

} // namespace CleanCommand
