#include "clean/BundleCleaner.h"

#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/BundleBackup.h"
#include "change/BundleChange.h"
#include "change/ChangeFailure.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/SideBySide.h"
#include "platform/ToolRunner.h"
#include "platform/SystemTools.h"
#include "platform/Utf8.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerInventory.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/HostArchitecture.h"
#include "scan/MachOArchitectures.h"
#include "scan/MachOThinning.h"
#include "scan/PathPolicy.h"
#include "scan/ResourceSeal.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BundleCleaner {
namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool liesInside(const fs::path& item, const fs::path& app)
{
    return startsWith(item.string(), app.string() + "/");
}

// Only binaries inside the bundle that hold `architecture` beside another one are thinned.
bool isThinned(const fs::path& binary, const ArchitectureSet& architectures, const fs::path& app,
               const std::string& architecture)
{
    return liesInside(binary, app) && architectures.size() >= 2 && architectures.count(architecture);
}

std::string joinedIssues(const std::vector<ScanIssue>& issues, bool english)
{
    std::string text;
    for (const auto& issue : issues) {
        if (!text.empty())
            text += " · ";
        text += issue.text(english);
    }
    return text;
}

void refuseUnlessAllowed(const AppScan& fresh, const std::optional<std::string>& removeArch, bool english)
{
    if (!fresh.issues.empty())
        throw VarnholtError(VarnholtCode::freshScanFoundProblems, AppText::choose(english, "App konnte nicht vollständig geprüft werden; keine Änderung: ",
                                               "App could not be fully scanned; no changes: ") +
                                   joinedIssues(fresh.issues, english));
    if (!removeArch)
        return;
    const std::string host = HostArchitecture::current();
    if (!fresh.hasUniversalBinary || fresh.architectureBlockReason(host) || AppScan::architectureToRemove(host) != *removeArch)
        throw VarnholtError(VarnholtCode::architectureNotRemovable, AppText::choose(english, "Benötigte Architektur bleibt erhalten; keine Architekturänderung.",
                                               "Required architecture is retained; no architecture changes."));
}

// Removals mostly wait for the device; this many at once keep its queue full without flooding it.
constexpr unsigned sideBySideSteps = 8;

// Runs `check` for SideBySide's start question: true when it passes, else false with its exception kept.
bool passes(const std::function<void()>& check, std::exception_ptr& stopped)
{
    try {
        check();
        return true;
    } catch (...) {
        stopped = std::current_exception();
        return false;
    }
}

// Lets go of replaced binaries several at once: on a disk that discards freed blocks as it frees
// them, each release waits for the device.
// Never throws: without threads the descriptors are closed one by one as they go.
void releaseSideBySide(std::vector<FileDescriptor>& replaced) noexcept
{
    try {
        SideBySide::run(replaced.size(), [](std::size_t) { return true; },
                        [&](std::size_t index) { replaced[index].reset(); }, sideBySideSteps);
    } catch (const std::system_error&) { // no thread could be started
    } catch (const std::bad_alloc&) {
    }
}

// Nothing is queued that cannot run: without a usable helper the bundle fails here, before any
// administrator approval is asked for.
void queue(std::vector<std::string>& privilegedCommands, const std::function<std::string()>& command, bool english)
{
    if (const auto helper = ApplyHelper::check(english); !helper)
        throw VarnholtError(VarnholtCode::administratorStepUnusable,
                            AppText::choose(english, "Administratorschritt nicht möglich; keine Administratoranfrage: ",
                                            "The administrator step is not possible; no approval requested: ") +
                                helper.failure());
    privilegedCommands.push_back(command());
}

// A change this process's rights could not make goes to the administrator step, where the helper
// makes it with the same code as root. Anything else — and anything at all when this process is
// root already — is the bundle's failure: the change failure itself, with the change's own message.
template <class Change>
void queueOrRefuse(const VarnholtError& failure, const Change& change, std::vector<std::string>& privilegedCommands,
                   bool english)
{
    if (failure.code != VarnholtCode::changeNeedsRights || ::geteuid() == 0)
        throw failure;
    queue(privilegedCommands, [&] { return ApplyCommand::of(change, english); }, english);
}

fs::path pathOf(const BundleChange::Target& target)
{
    return fs::path(target.bundle) / target.item;
}

// Before anything is changed: every binary to thin must be one the thinning (direct or as root)
// accepts, so that no command is queued that would stop the administrator script half-way.
void refuseUnthinnable(const std::vector<fs::path>& binaries, const std::string& architecture, bool english)
{
    for (const auto& binary : binaries) {
        const auto plan = MachOThinning::plan(MachOHeader::parse(binary), {architecture});
        if (!plan)
            throw VarnholtError(VarnholtCode::binaryNotThinnable,
                                AppText::choose(english, "Architektur " + architecture + " kann nicht entfernt werden; keine Änderung: ",
                                                "Architecture " + architecture + " cannot be removed; no changes: ") +
                                    MachOThinning::describe(plan.failure(), binary.string(), english));
    }
}

// Makes the planned changes several at once (`apply` makes the one at an index), each only after
// `ensureStopped` passed: a relaunch found before a change's turn stops there. A change this
// process's rights could not make is queued for the administrator step; every change made or
// queued is passed to `record`, in plan order. Throws the first failure that is the bundle's own,
// else what `ensureStopped` threw; what was done or queued before stays recorded.
template <class Change>
void applySideBySide(const std::vector<Change>& changes, const std::function<void(std::size_t)>& apply, bool english,
                     std::vector<std::string>& privilegedCommands, const std::function<void(const Change&)>& record,
                     const EnsureStopped& ensureStopped, std::size_t& made)
{
    std::exception_ptr stopped;
    std::vector<std::exception_ptr> errors(changes.size());
    const std::size_t started = SideBySide::run(
        changes.size(), [&](std::size_t) { return passes(ensureStopped, stopped); },
        [&](std::size_t index) {
            try {
                apply(index);
            } catch (...) {
                errors[index] = std::current_exception();
            }
        },
        sideBySideSteps);
    std::exception_ptr refused;
    for (std::size_t index = 0; index < started; ++index) {
        try {
            if (errors[index]) {
                try {
                    std::rethrow_exception(errors[index]);
                } catch (const VarnholtError& failure) {
                    queueOrRefuse(failure, changes[index], privilegedCommands, english);
                }
            } else {
                ++made;
            }
            record(changes[index]);
        } catch (...) {
            if (!refused)
                refused = std::current_exception();
        }
    }
    if (refused)
        std::rethrow_exception(refused);
    if (stopped)
        std::rethrow_exception(stopped);
}

// Several at once: each binary is written and flushed before it replaces the original, and most of
// that is waiting for the device.
void thin(const std::vector<BundleChange::Thinning>& thinnings, bool english, Cleaned& cleaned,
          const EnsureStopped& ensureStopped)
{
    std::vector<FileDescriptor> replaced(thinnings.size());
    struct Release {
        std::vector<FileDescriptor>& replaced;
        ~Release() { releaseSideBySide(replaced); }
    } release{replaced};
    applySideBySide<BundleChange::Thinning>(
        thinnings, [&](std::size_t index) { replaced[index] = BundleChange::apply(thinnings[index], english); }, english,
        cleaned.privilegedCommands,
        [&](const BundleChange::Thinning& thinning) {
            cleaned.architectureChecks.push_back({pathOf(thinning.target), thinning.architecture});
        },
        ensureStopped, cleaned.madeDirectly);
}

// A second line of defence: a folder is removed only when the fresh scan found that its seal lets it go.
bool keepsSeal(const AppScan& fresh, const fs::path& folder)
{
    const auto judged = fresh.languageFolders.find(folder.string());
    return judged != fresh.languageFolders.end() && judged->second.keepsSeal;
}

// The removable localisation folders in removal order: longest path first, so folders inside
// nested frameworks and plug-ins go before the bundle's own.
std::vector<fs::path> removableLocaleFolders(const AppScan& fresh, const fs::path& app)
{
    std::vector<fs::path> folders;
    for (const auto& folder : BundleScanner::localeDirectories(app / "Contents"))
        if (BundleScanner::isRemovableLanguage(folder.stem().string(), fresh.protectedLanguages)
            && keepsSeal(fresh, folder))
            folders.push_back(folder);
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return Utf8::codePointCount(a.string()) > Utf8::codePointCount(b.string());
    });
    return folders;
}

void removeLanguages(const std::vector<BundleChange::Removal>& removals, bool english, Cleaned& cleaned,
                     const EnsureStopped& ensureStopped)
{
    applySideBySide<BundleChange::Removal>(
        removals, [&](std::size_t index) { BundleChange::apply(removals[index], english); }, english,
        cleaned.privilegedCommands,
        [&](const BundleChange::Removal& removal) { cleaned.localeChecks.push_back(pathOf(removal.target)); },
        ensureStopped, cleaned.madeDirectly);
}

std::optional<ArchitectureSet> architecturesAfterThinning(const fs::path& binary)
{
    if (auto read = MachOArchitectures::read(binary))
        return read;
    return BundleScanner::architectureSet(ToolRunner::run(SystemTools::lipo(), {"-archs", binary.string()}));
}

} // namespace

std::vector<fs::path> binariesToThin(const AppScan& fresh, const fs::path& app, const std::string& architecture)
{
    std::vector<fs::path> binaries;
    // binaryArchitectures is an ordered map: entries come sorted by path.
    for (const auto& [path, architectures] : fresh.binaryArchitectures)
        // A second line of defence: never thin what the fresh scan found sealed as a resource.
        if (isThinned(path, architectures, app, architecture) && !fresh.sealKeptBinaries.contains(path))
            binaries.emplace_back(path);
    return binaries;
}

std::vector<fs::path> localeFoldersToRemove(const AppScan& fresh, const fs::path& app)
{
    std::vector<fs::path> folders;
    for (const auto& folder : removableLocaleFolders(fresh, app))
        if (liesInside(folder, app))
            folders.push_back(folder);
    return folders;
}

namespace {

// `clean` up to its first failing step, which throws; what was done or collected before stays in
// `cleaned`.
void cleanInto(Cleaned& cleaned, const AppScan& scan, const Options& options)
{
    const bool english = options.english;
    const std::optional<std::string>& removeArch = options.removeArch;
    const fs::path app = PathPolicy::validate(scan.url, false, english);
    if (startsWith(app.string(), "/System/") || startsWith(app.string(), "/Library/Apple/"))
        throw VarnholtError(VarnholtCode::protectedLocation, AppText::choose(english, "Geschützte System-App kann nicht geändert werden.",
                                               "Protected system apps cannot be modified."));
    options.ensureStopped();
    const AppScan fresh = BundleScanner::scanWithPool(app);
    refuseUnlessAllowed(fresh, removeArch, english);
    options.ensureStopped();
    const std::vector<fs::path> binaries = removeArch ? binariesToThin(fresh, app, *removeArch) : std::vector<fs::path>{};
    if (removeArch)
        refuseUnthinnable(binaries, *removeArch, english);
    // Planned now, as the fresh scan saw them: a change is made only while its bundle and item are
    // still these, whoever swaps what in the meantime.
    std::vector<BundleChange::Thinning> thinnings;
    for (const auto& binary : binaries)
        thinnings.push_back(BundleChange::thinning(app, binary, *removeArch));
    std::vector<BundleChange::Removal> removals;
    if (options.removeLocales)
        for (const auto& folder : localeFoldersToRemove(fresh, app))
            removals.push_back(BundleChange::removal(app, folder));
    if (options.backup) {
        cleaned.backup = BundleBackup::make(app, fresh.name, options.backupRoot, english,
                                            std::chrono::system_clock::now(), options.watch.claimed);
        if (options.watch.made)
            options.watch.made(*cleaned.backup);
    }
    thin(thinnings, english, cleaned, options.ensureStopped);
    removeLanguages(removals, english, cleaned, options.ensureStopped);
}

} // namespace

Cleaned clean(const AppScan& scan, const Options& options)
{
    Cleaned cleaned;
    try {
        cleanInto(cleaned, scan, options);
    } catch (...) {
        cleaned.failure = std::current_exception();
    }
    return cleaned;
}

void runPrivileged(const std::vector<std::string>& privilegedCommands, bool english,
                   const std::vector<fs::path>& guardedBundles, const ScriptRunner& runner)
{
    if (privilegedCommands.empty())
        return;
    runPrivilegedGroups({privilegedCommands}, english, guardedBundles, runner);
}

void confirm(const Cleaned& cleaned, bool english)
{
    for (const auto& folder : cleaned.localeChecks) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(folder, error)))
            throw VarnholtError(VarnholtCode::folderStillPresent, AppText::choose(english, "Sprachordner konnte nicht entfernt werden",
                                                   "Could not remove language folder") +
                                       ": " + folder.string());
    }
    for (const auto& check : cleaned.architectureChecks) {
        const auto architectures = architecturesAfterThinning(check.binary);
        if (!architectures || architectures->count(check.architecture)) {
            const std::string name = check.binary.filename().string();
            throw VarnholtError(VarnholtCode::architectureNotConfirmed, AppText::choose(english,
                                                   "Architektur " + check.architecture +
                                                       " konnte nicht sicher als entfernt bestätigt werden: " + name + ".",
                                                   "Could not verify removal of architecture " + check.architecture +
                                                       " from " + name + "."));
        }
    }
}

void finish(const std::vector<Cleaned>& cleaned, bool english, const std::vector<fs::path>& guardedBundles,
            const ScriptRunner& runner)
{
    // The bundles as one: one administrator step for all their commands, one first failed check.
    Cleaned run;
    for (const auto& bundle : cleaned) {
        run.privilegedCommands.insert(run.privilegedCommands.end(), bundle.privilegedCommands.begin(),
                                      bundle.privilegedCommands.end());
        run.architectureChecks.insert(run.architectureChecks.end(), bundle.architectureChecks.begin(),
                                      bundle.architectureChecks.end());
        run.localeChecks.insert(run.localeChecks.end(), bundle.localeChecks.begin(), bundle.localeChecks.end());
    }
    runPrivileged(run.privilegedCommands, english, guardedBundles, runner);
    confirm(run, english);
}

ToolResult checkSignature(const fs::path& bundle)
{
    return ToolRunner::runUndecoded(SystemTools::codesign(), {"--verify", "--deep", "--strict", bundle.string()});
}

bool notSigned(const ToolResult& check, const fs::path& bundle)
{
    // The checker's own words for code without a signature. They also come for signed code whose
    // program lost its signature, or for a nested part without one; a bundle with a signature folder
    // was signed, and what failed in it is a broken signature.
    if (check.succeeded() || check.timedOut || check.output.find("not signed at all") == std::string::npos)
        return false;
    std::error_code error;
    const fs::path signatureFolder = ResourceSeal::layout(bundle).seal.parent_path();
    const fs::file_status status = fs::symlink_status(signatureFolder, error);
    return status.type() == fs::file_type::not_found;
}

bool verifySignature(const fs::path& bundle)
{
    return checkSignature(bundle).succeeded();
}

void noteSignatureBefore(AppScan& scan)
{
    if (!scan.hasRemovableLanguages() && !scan.universal())
        return;
    const ToolResult check = checkSignature(scan.url);
    scan.signatureInvalid = check.status && !check.succeeded() && !check.timedOut;
    scan.notSigned = scan.signatureInvalid && notSigned(check, scan.url);
}

} // namespace BundleCleaner
