#include "clean/BundleCleaner.h"

#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/BundleBackup.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/SideBySide.h"
#include "platform/ToolRunner.h"
#include "platform/SystemTools.h"
#include "platform/Uuid.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "scan/MachOArchitectures.h"
#include "scan/MachOThinning.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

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
        text += english ? issue.path : issue.message;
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

// The binary's permission bits, carried over to its thinned replacement without the set-id and
// sticky bits: a replacement is a new file, and root must never hand out a set-id program. (Where
// file attributes can lack a permissions value, 0755 would stand in; stat always reports one.)
unsigned permissionsOf(const fs::path& binary)
{
    struct stat info {};
    if (::stat(binary.c_str(), &info) != 0)
        throw osError(errno, binary);
    return info.st_mode & 0777;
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

// Thins with the user's rights; false when any step fails (the caller queues the command). On
// success `replaced` holds the replaced binary open, so that its blocks are freed when the caller
// lets go of it rather than inside the rename.
bool thinDirectly(const fs::path& binary, const fs::path& temp, const std::string& architecture, unsigned permissions,
                  FileDescriptor& replaced)
{
    const ToolResult result =
        ToolRunner::run(SystemTools::lipo(), {binary.string(), "-remove", architecture, "-output", temp.string()});
    if (!result.succeeded())
        return false;
    if (::chmod(temp.c_str(), permissions) != 0)
        return false;
    FileDescriptor old(::open(binary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // rename replaces the binary atomically: readers see the old file or the new one, never half.
    if (::rename(temp.c_str(), binary.c_str()) != 0)
        return false;
    replaced = std::move(old);
    return true;
}

// Lets go of replaced binaries several at once: on a disk that discards freed blocks as it frees
// them, each release waits for the device.
// Never throws: without threads the descriptors are closed one by one as they go.
void releaseSideBySide(std::vector<FileDescriptor>& replaced) noexcept
{
    try {
        SideBySide::run(replaced.size(), [](std::size_t) { return true; },
                        [&](std::size_t index) { replaced[index].reset(); }, sideBySideSteps);
    } catch (...) {
    }
}

// Nothing is queued that cannot run: without a usable helper the bundle fails here, before any
// administrator approval is asked for.
void queue(std::vector<std::string>& privilegedCommands, const std::function<std::string()>& command, bool english)
{
    if (const auto problem = ApplyHelper::problem(english))
        throw VarnholtError(VarnholtCode::administratorStepUnusable,
                            AppText::choose(english, "Administratorschritt nicht möglich; keine Administratoranfrage: ",
                                            "The administrator step is not possible; no approval requested: ") +
                                *problem);
    privilegedCommands.push_back(command());
}

// Before anything is changed: every binary to thin must be one the thinning (direct or as root)
// accepts, so that no command is queued that would stop the administrator script half-way.
void refuseUnthinnable(const std::vector<fs::path>& binaries, const std::string& architecture, bool english)
{
    for (const auto& binary : binaries) {
        const auto plan = MachOThinning::plan(MachOHeader::readLayout(binary), {architecture});
        if (const auto* refused = std::get_if<MachOThinning::Refused>(&plan))
            throw VarnholtError(VarnholtCode::binaryNotThinnable,
                                AppText::choose(english, "Architektur " + architecture + " kann nicht entfernt werden; keine Änderung: ",
                                                "Architecture " + architecture + " cannot be removed; no changes: ") +
                                    MachOThinning::describe(*refused, binary.string()));
    }
}

void thin(const std::vector<fs::path>& binaries, const fs::path& app, const std::string& architecture, bool english,
          std::vector<std::string>& privilegedCommands, std::vector<ArchitectureCheck>& architectureChecks,
          const EnsureStopped& ensureStopped)
{
    // One after another: a lipo run names the binary it thins, and while it runs, the relaunch check
    // of the next binary would take that run for the application itself.
    std::vector<FileDescriptor> replaced(binaries.size());
    struct Release {
        std::vector<FileDescriptor>& replaced;
        ~Release() { releaseSideBySide(replaced); }
    } release{replaced};
    for (std::size_t index = 0; index < binaries.size(); ++index) {
        const fs::path& binary = binaries[index];
        ensureStopped();
        const unsigned permissions = permissionsOf(binary);
        const fs::path temp = binary.parent_path() / (".vh-" + Uuid::make());
        const bool thinned = thinDirectly(binary, temp, architecture, permissions, replaced[index]);
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(temp, ignored)))
            fs::remove(temp, ignored);
        if (!thinned)
            queue(privilegedCommands, [&] { return ApplyCommand::thinning(app, binary, architecture, permissions, english); },
                  english);
        architectureChecks.push_back({binary, architecture});
    }
}

std::size_t characterCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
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
        return characterCount(a.string()) > characterCount(b.string());
    });
    return folders;
}

void removeLanguages(const AppScan& fresh, const fs::path& app, bool english, std::vector<std::string>& privilegedCommands,
                     std::vector<fs::path>& localeChecks, const EnsureStopped& ensureStopped)
{
    const std::vector<fs::path> folders = localeFoldersToRemove(fresh, app);
    // A relaunch found before a folder's turn stops the removal there; what was removed or queued
    // up to that point stays recorded for the checks.
    std::exception_ptr stopped;
    std::vector<std::error_code> errors(folders.size());
    const std::size_t started = SideBySide::run(
        folders.size(), [&](std::size_t) { return passes(ensureStopped, stopped); },
        [&](std::size_t index) { fs::remove_all(folders[index], errors[index]); }, sideBySideSteps);
    for (std::size_t index = 0; index < started; ++index) {
        const fs::path& folder = folders[index];
        if (errors[index])
            queue(privilegedCommands, [&] { return ApplyCommand::removal(app, folder, english); }, english);
        localeChecks.push_back(folder);
    }
    if (stopped)
        std::rethrow_exception(stopped);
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

std::optional<BundleBackup::Made> clean(const AppScan& scan, const std::optional<std::string>& removeArch,
                                        bool removeLocales, bool backup, const std::optional<fs::path>& backupRoot,
                                        bool english, std::vector<std::string>& privilegedCommands,
                                        std::vector<ArchitectureCheck>& architectureChecks,
                                        std::vector<fs::path>& localeChecks, const EnsureStopped& ensureStopped)
{
    const fs::path app = PathPolicy::validate(scan.url, false);
    if (startsWith(app.string(), "/System/") || startsWith(app.string(), "/Library/Apple/"))
        throw VarnholtError(VarnholtCode::protectedLocation, AppText::choose(english, "Geschützte System-App kann nicht geändert werden.",
                                               "Protected system apps cannot be modified."));
    ensureStopped();
    const AppScan fresh = BundleScanner::scanWithPool(app);
    refuseUnlessAllowed(fresh, removeArch, english);
    ensureStopped();
    const std::vector<fs::path> binaries = removeArch ? binariesToThin(fresh, app, *removeArch) : std::vector<fs::path>{};
    if (removeArch)
        refuseUnthinnable(binaries, *removeArch, english);
    std::optional<BundleBackup::Made> backupMade;
    if (backup)
        backupMade = BundleBackup::make(app, fresh.name, backupRoot, english);
    if (removeArch)
        thin(binaries, app, *removeArch, english, privilegedCommands, architectureChecks, ensureStopped);
    if (removeLocales)
        removeLanguages(fresh, app, english, privilegedCommands, localeChecks, ensureStopped);
    return backupMade;
}

void runPrivileged(const std::vector<std::string>& privilegedCommands, bool english,
                   const std::vector<fs::path>& guardedBundles, const ScriptRunner& runner)
{
    if (privilegedCommands.empty())
        return;
    std::vector<std::string> steps{ApplyHelper::installStep(english)};
    steps.insert(steps.end(), privilegedCommands.begin(), privilegedCommands.end());
    runAsAdministrator(privilegedScript(steps, guardedBundles, english), english, runner);
}

void confirm(const std::vector<ArchitectureCheck>& architectureChecks, const std::vector<fs::path>& localeChecks, bool english)
{
    for (const auto& folder : localeChecks) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(folder, error)))
            throw VarnholtError(VarnholtCode::folderStillPresent, AppText::choose(english, "Sprachordner konnte nicht entfernt werden",
                                                   "Could not remove language folder") +
                                       ": " + folder.string());
    }
    for (const auto& check : architectureChecks) {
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

void finish(const std::vector<std::string>& privilegedCommands, const std::vector<ArchitectureCheck>& architectureChecks,
            const std::vector<fs::path>& localeChecks, bool english, const std::vector<fs::path>& guardedBundles,
            const ScriptRunner& runner)
{
    runPrivileged(privilegedCommands, english, guardedBundles, runner);
    confirm(architectureChecks, localeChecks, english);
}

ToolResult checkSignature(const fs::path& bundle)
{
    return ToolRunner::runUndecoded(SystemTools::codesign(), {"--verify", "--deep", "--strict", bundle.string()});
}

bool verifySignature(const fs::path& bundle)
{
    return checkSignature(bundle).succeeded();
}

} // namespace BundleCleaner
