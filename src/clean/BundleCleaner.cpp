#include "clean/BundleCleaner.h"

#include "clean/BundleBackup.h"
#include "platform/Errors.h"
#include "clean/ShellQuote.h"
#include "platform/ToolRunner.h"
#include "platform/AppText.h"
#include "platform/SystemTools.h"
#include "platform/Uuid.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "scan/MachOArchitectures.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace BundleCleaner {
namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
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

std::string octal(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

// The binary's permission bits, carried over to its thinned replacement. (Where file attributes
// can lack a permissions value, 0755 would stand in; stat always reports one.)
unsigned permissionsOf(const fs::path& binary)
{
    struct stat info {};
    if (::stat(binary.c_str(), &info) != 0)
        throw osError(errno, binary);
    return info.st_mode & 07777;
}

std::string thinningCommand(const fs::path& binary, const fs::path& temp, const std::string& architecture,
                            unsigned permissions)
{
    return "/bin/rm -f " + shellQuote(temp.string()) + " && " + shellQuote(SystemTools::lipo().string()) + " " +
           shellQuote(binary.string()) + " -remove " + shellQuote(architecture) + " -output " + shellQuote(temp.string()) +
           " && /bin/chmod " + octal(permissions) + " " + shellQuote(temp.string()) + " && /bin/mv -f " +
           shellQuote(temp.string()) + " " + shellQuote(binary.string());
}

// Thins with the user's rights; false when any step fails (the caller queues the command).
bool thinDirectly(const fs::path& binary, const fs::path& temp, const std::string& architecture, unsigned permissions)
{
    const ToolResult result =
        ToolRunner::run(SystemTools::lipo(), {binary.string(), "-remove", architecture, "-output", temp.string()});
    if (!result.succeeded())
        return false;
    if (::chmod(temp.c_str(), permissions) != 0)
        return false;
    // rename replaces the binary atomically: readers see the old file or the new one, never half.
    return ::rename(temp.c_str(), binary.c_str()) == 0;
}

void thin(const AppScan& fresh, const fs::path& app, const std::string& architecture,
          std::vector<std::string>& privilegedCommands, std::vector<ArchitectureCheck>& architectureChecks,
          const EnsureStopped& ensureStopped)
{
    const std::string inside = app.string() + "/";
    // binaryArchitectures is an ordered map: entries come sorted by path.
    for (const auto& [path, architectures] : fresh.binaryArchitectures) {
        ensureStopped();
        const fs::path binary = path;
        if (!startsWith(binary.string(), inside))
            continue;
        if (architectures.size() < 2 || !architectures.count(architecture))
            continue;
        const unsigned permissions = permissionsOf(binary);
        const fs::path temp = binary.parent_path() / (".vh-" + Uuid::make());
        const std::string command = thinningCommand(binary, temp, architecture, permissions);
        if (!thinDirectly(binary, temp, architecture, permissions))
            privilegedCommands.push_back(command);
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(temp, ignored)))
            fs::remove(temp, ignored);
        architectureChecks.push_back({binary, architecture});
    }
}

std::size_t characterCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void removeLanguages(const AppScan& fresh, const fs::path& app, std::vector<std::string>& privilegedCommands,
                     std::vector<fs::path>& localeChecks, const EnsureStopped& ensureStopped)
{
    std::vector<fs::path> folders;
    for (const auto& folder : BundleScanner::localeDirectories(app / "Contents"))
        if (BundleScanner::isRemovableLanguage(folder.stem().string(), fresh.protectedLanguages))
            folders.push_back(folder);
    // Longest path first: folders inside nested frameworks and plug-ins before the bundle's own.
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return characterCount(a.string()) > characterCount(b.string());
    });

    const std::string inside = app.string() + "/";
    for (const auto& folder : folders) {
        ensureStopped();
        if (!startsWith(folder.string(), inside))
            continue;
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            privilegedCommands.push_back("/bin/rm -rf " + shellQuote(folder.string()));
        localeChecks.push_back(folder);
    }
}

std::optional<ArchitectureSet> architecturesAfterThinning(const fs::path& binary)
{
    if (auto read = MachOArchitectures::read(binary))
        return read;
    return BundleScanner::architectureSet(ToolRunner::run(SystemTools::lipo(), {"-archs", binary.string()}));
}

} // namespace

void clean(const AppScan& scan, const std::optional<std::string>& removeArch, bool removeLocales, bool backup,
           const std::optional<fs::path>& backupRoot, bool english, std::vector<std::string>& privilegedCommands,
           std::vector<ArchitectureCheck>& architectureChecks, std::vector<fs::path>& localeChecks,
           const EnsureStopped& ensureStopped, BundleBackup::Made* backupMade)
{
    const fs::path app = PathPolicy::validate(scan.url, false);
    if (startsWith(app.string(), "/System/") || startsWith(app.string(), "/Library/Apple/"))
        throw VarnholtError(VarnholtCode::protectedLocation, AppText::choose(english, "Geschützte System-App kann nicht geändert werden.",
                                               "Protected system apps cannot be modified."));
    ensureStopped();
    const AppScan fresh = BundleScanner::scanWithPool(app);
    refuseUnlessAllowed(fresh, removeArch, english);
    ensureStopped();
    if (backup) {
        const BundleBackup::Made made = BundleBackup::make(app, fresh.name, backupRoot, english);
        if (backupMade)
            *backupMade = made;
    }
    if (removeArch)
        thin(fresh, app, *removeArch, privilegedCommands, architectureChecks, ensureStopped);
    if (removeLocales)
        removeLanguages(fresh, app, privilegedCommands, localeChecks, ensureStopped);
}

void finish(const std::vector<std::string>& privilegedCommands, const std::vector<ArchitectureCheck>& architectureChecks,
            const std::vector<fs::path>& localeChecks, bool english, const std::vector<fs::path>& guardedBundles,
            const ScriptRunner& runner)
{
    if (!privilegedCommands.empty())
        runAsAdministrator(privilegedScript(privilegedCommands, guardedBundles, english), english, runner);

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

ToolResult checkSignature(const fs::path& bundle)
{
    return ToolRunner::runUndecoded(SystemTools::codesign(), {"--verify", "--deep", "--strict", bundle.string()});
}

bool verifySignature(const fs::path& bundle)
{
    return checkSignature(bundle).succeeded();
}

} // namespace BundleCleaner
