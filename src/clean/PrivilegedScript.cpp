#include "clean/PrivilegedScript.h"

#include "clean/ApplyHelper.h"
#include "clean/ShellQuote.h"
#include "change/ApplyBatch.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/AppText.h"
#include "platform/SystemTools.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "platform/Uuid.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BundleCleaner {
namespace {

// Each process's executable as the kernel keeps it, the /proc/PID/exe link read whole: a process
// list prints line feeds and tabs as "?", and a fixed-string search splits its pattern at line
// feeds (an empty piece matches every process). The executable rather than the arguments, since
// the script's own shell carries the patterns in its arguments and would find itself. The C locale
// makes the match bytewise, whatever encoding the bundle's name has.
constexpr const char* guardHead = "if [ -n \"$(LC_ALL=C /usr/bin/find /proc -mindepth 2 -maxdepth 2 -name exe -lname ";
constexpr const char* guardExecutableTail = " -print -quit 2>/dev/null)\" ]";
constexpr const char* guardMiddle = "; then /usr/bin/printf '%s\\n' ";
constexpr const char* guardTail = " >&2; exit 73; fi";

// An application whose executable is a script runs as its interpreter, so its own path is only in
// the arguments: the first one after the program name that is not an option. This finds a process
// whose such argument lies directly in the bundle's Contents/MacOS (the rule the program uses to
// match processes to bundles), and ends with status 0 then. It reads each command line itself
// (getline survives a process that ends meanwhile) and takes the pattern from its environment,
// so neither awk nor the shell running the script matches its own arguments.
constexpr const char* scriptGuardVariable = "PARVELA_GUARD";
constexpr const char* scriptGuardProgram =
    "BEGIN { RS = \"\\0\"; p = ENVIRON[\"PARVELA_GUARD\"] \"Contents/MacOS/\"; found = 1; "
    "for (i = 1; i < ARGC; i++) { n = 0; "
    "while ((getline a < ARGV[i]) > 0) { if (++n == 1 || a ~ /^-/) continue; "
    "if (index(a, p) == 1 && length(a) > length(p) && index(substr(a, length(p) + 1), \"/\") == 0) found = 0; "
    "break } close(ARGV[i]) } exit found }";

// `text` as a pattern of find's -lname that matches exactly these bytes.
std::string fnmatchLiteral(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '*' || c == '?' || c == '[')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Ends the script with status 73 and `quotedMessage` on standard error, before any change, while
// a process runs from inside the bundle whose path with a trailing "/" is `pattern`: its executable
// lies below it, or it interprets a script in the bundle's Contents/MacOS.
std::string relaunchGuard(const std::string& pattern, const std::string& quotedMessage)
{
    return guardHead + shellQuote(fnmatchLiteral(pattern) + "*") + guardExecutableTail + " || " + scriptGuardVariable +
           "=" + shellQuote(pattern) + " /usr/bin/awk " + shellQuote(scriptGuardProgram) + " /proc/[0-9]*/cmdline" +
           guardMiddle + quotedMessage + guardTail;
}
constexpr const char* separator = " && ";

std::string relaunchMessage(bool english)
{
    return AppText::choose(english, "Eine ausgewählte App wurde erneut gestartet. Bereinigung abgebrochen.",
                           "A selected app was relaunched. Cleanup was canceled.");
}

std::string noOutputMessage(bool english)
{
    return AppText::choose(english, "Administratorbestätigung wurde abgebrochen oder die Änderung wurde verweigert.",
                           "Administrator approval was cancelled or the change was denied.");
}

std::string notStartedMessage(bool english)
{
    return AppText::choose(english, "Ein Befehl des Administratorschritts konnte nicht gestartet werden.",
                           "A command of the administrator step could not be started.");
}

// What pkexec says when no polkit authority answers, or no agent could show the dialog; the
// approval was never asked for, and the person needs to know what to set up, not pkexec's words.
enum class MissingPolkit { none, authority, agent };

MissingPolkit missingPolkit(int status, const std::string& output)
{
    if (status != 126 && status != 127)
        return MissingPolkit::none;
    if (output.find("Error getting authority") != std::string::npos)
        return MissingPolkit::authority;
    if (output.find("No authentication agent found") != std::string::npos)
        return MissingPolkit::agent;
    return MissingPolkit::none;
}

std::string missingPolkitMessage(MissingPolkit missing, bool english)
{
    const std::string what =
        missing == MissingPolkit::authority
            ? AppText::choose(english,
                              "Administratorrechte können nicht erfragt werden: Der polkit-Dienst ist nicht "
                              "erreichbar. Installieren Sie die Pakete polkitd und pkexec und starten Sie den Dienst "
                              "(sudo systemctl start polkit).",
                              "Administrator rights cannot be requested: the polkit service cannot be reached. "
                              "Install the packages polkitd and pkexec and start the service "
                              "(sudo systemctl start polkit).")
            : AppText::choose(english,
                              "Administratorrechte können nicht erfragt werden: In dieser Sitzung läuft kein "
                              "polkit-Authentifizierungsagent, der das Kennwort erfragen könnte. Starten Sie den "
                              "Agenten Ihrer Arbeitsumgebung oder installieren Sie einen (etwa lxpolkit, mate-polkit "
                              "oder polkit-kde-agent-1) und melden Sie sich neu an.",
                              "Administrator rights cannot be requested: no polkit authentication agent runs in "
                              "this session to ask for the password. Start your desktop's agent or install one "
                              "(such as lxpolkit, mate-polkit or polkit-kde-agent-1) and log in again.");
    return what + " " +
           AppText::choose(english, "Was Administratorrechte brauchte, wurde nicht geändert.",
                           "Nothing that needed administrator rights was changed.");
}

std::string startFailurePrefix(bool english)
{
    return AppText::choose(english, "Administratorbestätigung konnte nicht gestartet werden",
                           "Could not request administrator approval");
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::vector<std::string> guardPatterns(const std::vector<fs::path>& bundles)
{
    std::vector<std::string> candidates;
    for (const auto& bundle : bundles) {
        candidates.push_back(PathPolicy::canonical(bundle).string() + "/");
        // The path as the file system spells it, when it reads as text at all.
        const std::string representation = withoutTrailingSlashes(bundle.string());
        if (!representation.empty() && Utf8::isValid(representation) && representation.find('\0') == std::string::npos)
            candidates.push_back(representation + "/");
    }
    std::vector<std::string> patterns;
    for (auto& candidate : candidates) {
        const bool known = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& existing) {
            return Unicode::canonicallyEqual(existing, candidate);
        });
        if (!known)
            patterns.push_back(std::move(candidate));
    }
    // Byte order of UTF-8 is code point order.
    std::sort(patterns.begin(), patterns.end());
    return patterns;
}

// The script in a memory file that can no longer be written, shrunk or grown, positioned at its
// start: read by the shell as its standard input, so its length is not bound by the limit on one
// argument, and no other process of the user can change it while root reads it.
FileDescriptor sealedCopy(const std::string& script)
{
    FileDescriptor fd(::memfd_create("parvela-script", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid())
        return fd;
    std::size_t done = 0;
    while (done < script.size()) {
        const ssize_t n = ::write(fd.get(), script.data() + done, script.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FileDescriptor();
        done += static_cast<std::size_t>(n);
    }
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0)
        return FileDescriptor();
    return fd;
}

} // namespace

ScriptRunner administratorRunner()
{
    return [](const std::string& script) {
        const FileDescriptor input = sealedCopy(script);
        if (!input.valid())
            return ToolResult{std::nullopt, systemErrorText(errno, "memfd")};
        // An installed helper reads the steps itself; otherwise a shell reads the script.
        const bool direct = ApplyHelper::installed();
        const std::vector<std::string> program =
            direct ? std::vector<std::string>{SystemTools::applyHelper().string(), "batch"}
                   : std::vector<std::string>{"/bin/sh", "-s"};
        // The user may take their time with the dialog; the step has no time limit. As root it
        // starts from a cleared environment, as pkexec's does: a caller's TMPDIR, locale or loader
        // variables (kept by `sudo -E`) must not steer what runs with root's rights.
        if (::geteuid() == 0) {
            std::vector<std::string> arguments{"-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
            arguments.insert(arguments.end(), program.begin(), program.end());
            return ToolRunner::runUndecoded("/usr/bin/env", arguments, ToolRunner::noTimeLimit, input.get());
        }
        return ToolRunner::runUndecoded(SystemTools::pkexec(), program, ToolRunner::noTimeLimit, input.get());
    };
}

bool approvalRefused(int code)
{
    // pkexec ends with 126 when the dialog was dismissed and 127 when approval was not given.
    return code == 126 || code == 127;
}

namespace {

std::vector<std::string> guards(const std::vector<fs::path>& guardedBundles, bool english)
{
    const std::string message = shellQuote(relaunchMessage(english));
    std::vector<std::string> parts;
    for (const auto& pattern : guardPatterns(guardedBundles))
        parts.push_back(relaunchGuard(pattern, message));
    return parts;
}

// `parts` joined so that the first failure stops the rest. The shell ends with 126 or 127 when it
// cannot execute or find a command, and pkexec uses the same two for a refused approval; so the
// script's own 126 and 127 leave it as commandNotStartedStatus with a message of their own. The
// parts run in the script's own shell, so an `exit` in them and an EXIT trap work as written.
std::string withOwnStatus(const std::vector<std::string>& parts, bool english)
{
    if (parts.empty())
        return std::string();
    std::string script = "{ ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            script += separator;
        script += parts[i];
    }
    return script + "; }; parvela_status=$?; if [ \"$parvela_status\" -eq 126 ] || [ \"$parvela_status\" -eq 127 ]; "
                    "then /usr/bin/printf '%s\\n' " + shellQuote(notStartedMessage(english)) + " >&2; exit " +
           std::to_string(commandNotStartedStatus) + "; fi; exit \"$parvela_status\"";
}

// The line the script writes when the step numbered `index` ran to its end.
std::string mark(const std::string& nonce, std::size_t index)
{
    return "\n" + nonce + " " + std::to_string(index) + "\n";
}

// Writes mark(nonce, index) with the shell's own printf: no process is started, so the nonce never
// shows in a process list where a file name could copy it into an error message.
std::string markCommand(const std::string& nonce, std::size_t index)
{
    return "printf '\\n%s\\n' " + shellQuote(nonce + " " + std::to_string(index));
}

// Removes the marks of `nonce` from `output`, in order from index 0; how many were found.
std::size_t takeMarks(std::string& output, const std::string& nonce)
{
    std::size_t found = 0;
    for (std::size_t from = 0;; ++found) {
        const std::string line = mark(nonce, found);
        const std::size_t at = output.find(line, from);
        if (at == std::string::npos)
            return found;
        output.erase(at, line.size());
        from = at;
    }
}

std::string outputOrThrow(const ToolResult& raw, bool english)
{
    if (!raw.status)
        throw VarnholtError(VarnholtCode::administratorRequestFailed, startFailurePrefix(english) + ": " + raw.output);

    const std::optional<std::string> output = Utf8::decodeStrict(raw.output);
    if (*raw.status == 0)
        return output.value_or(std::string());

    const std::string detail = output ? std::string(Utf8::trimWhitespace(*output)) : std::string();
    if (const MissingPolkit missing = missingPolkit(*raw.status, detail); missing != MissingPolkit::none)
        throw VarnholtError(*raw.status, missingPolkitMessage(missing, english));
    throw VarnholtError(*raw.status, detail.empty() ? noOutputMessage(english) : detail);
}

} // namespace

GroupFailure::GroupFailure(const VarnholtError& error, std::optional<std::size_t> brokenGroup)
    : VarnholtError(error), brokenGroup(brokenGroup)
{
}

std::string privilegedScript(const std::vector<std::string>& commands, const std::vector<fs::path>& guardedBundles,
                             bool english)
{
    std::vector<std::string> parts = guards(guardedBundles, english);
    parts.insert(parts.end(), commands.begin(), commands.end());
    return withOwnStatus(parts, english);
}

std::string groupedScript(const std::vector<std::string>& setup, const std::vector<CommandGroup>& groups,
                          const std::vector<fs::path>& guardedBundles, bool english, const std::string& nonce)
{
    std::vector<std::string> parts = guards(guardedBundles, english);
    parts.insert(parts.end(), setup.begin(), setup.end());
    parts.push_back(markCommand(nonce, 0));
    for (std::size_t group = 0; group < groups.size(); ++group) {
        parts.insert(parts.end(), groups[group].begin(), groups[group].end());
        parts.push_back(markCommand(nonce, group + 1));
    }
    return withOwnStatus(parts, english);
}

std::string runAsAdministrator(const std::string& script, bool english, const ScriptRunner& runner)
{
    return outputOrThrow(runner(script), english);
}

namespace {

// Runs the text `build` makes for a new random nonce through `runner`, as runAsAdministrator does,
// with the nonce's marks taken out of the output; a failure is thrown as GroupFailure.
std::string runMarked(const std::function<std::string(const std::string&)>& build, bool english,
                      const ScriptRunner& runner)
{
    const std::string nonce = Uuid::make();
    std::string text;
    try {
        text = build(nonce);
    } catch (const VarnholtError& error) {
        throw GroupFailure(error, std::nullopt); // nothing ran
    }
    ToolResult raw = runner(text);
    const std::size_t marks = takeMarks(raw.output, nonce);
    try {
        return outputOrThrow(raw, english);
    } catch (const VarnholtError& error) {
        throw GroupFailure(error, marks == 0 ? std::nullopt : std::optional<std::size_t>(marks - 1));
    }
}

} // namespace

std::string helperBatch(const std::vector<CommandGroup>& groups, const std::vector<fs::path>& guardedBundles,
                        bool english, const std::string& nonce)
{
    using Step = ApplyBatch::Step;
    std::vector<Step> steps;
    for (const auto& pattern : guardPatterns(guardedBundles))
        steps.push_back({Step::Kind::guard, {pattern, relaunchMessage(english)}});
    steps.push_back({Step::Kind::mark, {nonce + " 0"}});
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (const auto& command : groups[group]) {
            auto arguments = ApplyHelper::argumentsOf(command);
            if (!arguments)
                throw VarnholtError(VarnholtCode::administratorStepUnusable,
                                    AppText::choose(english, "Kein Aufruf des Hilfsprogramms: ",
                                                    "Not a call of the helper: ") + command);
            steps.push_back({Step::Kind::call, std::move(*arguments)});
        }
        steps.push_back({Step::Kind::mark, {nonce + " " + std::to_string(group + 1)}});
    }
    return ApplyBatch::encode(steps);
}

std::string runGroupsAsAdministrator(const std::vector<std::string>& setup, const std::vector<CommandGroup>& groups,
                                     const std::vector<fs::path>& guardedBundles, bool english,
                                     const ScriptRunner& runner)
{
    return runMarked([&](const std::string& nonce) { return groupedScript(setup, groups, guardedBundles, english, nonce); },
                     english, runner);
}

std::string runPrivilegedGroups(const std::vector<CommandGroup>& groups, bool english,
                                const std::vector<fs::path>& guardedBundles, const ScriptRunner& runner)
{
    const bool anyCommand =
        std::any_of(groups.begin(), groups.end(), [](const CommandGroup& group) { return !group.empty(); });
    if (!anyCommand)
        return std::string();
    if (ApplyHelper::installed())
        return runMarked([&](const std::string& nonce) { return helperBatch(groups, guardedBundles, english, nonce); },
                         english, runner);
    return runGroupsAsAdministrator({ApplyHelper::installStep(english)}, groups, guardedBundles, english, runner);
}

} // namespace BundleCleaner
