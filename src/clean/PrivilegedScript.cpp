#include "clean/PrivilegedScript.h"

#include "clean/ShellQuote.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/AppText.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BundleCleaner {
namespace {

// `exe` rather than `comm`: on Linux `comm` is only the short name, and the script's own shell
// carries the patterns in its arguments, so matching arguments would find itself.
constexpr const char* guardHead = "if /bin/ps -eww -o exe= | /usr/bin/grep -F -q -- ";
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

// Ends the script with status 73 and `quotedMessage` on standard error, before any change, while
// a process runs from inside the bundle whose path with a trailing "/" is `pattern`: its executable
// lies below it, or it interprets a script in the bundle's Contents/MacOS.
std::string relaunchGuard(const std::string& pattern, const std::string& quotedMessage)
{
    const std::string quoted = shellQuote(pattern);
    return guardHead + quoted + " || " + scriptGuardVariable + "=" + quoted + " /usr/bin/awk "
        + shellQuote(scriptGuardProgram) + " /proc/[0-9]*/cmdline" + guardMiddle + quotedMessage + guardTail;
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

bool isSpaceAt(const std::string& text, std::size_t at, std::size_t& length)
{
    static const std::array<std::string_view, 17> wide = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80"};
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        length = 1;
        return true;
    }
    for (const auto space : wide) {
        if (text.compare(at, space.size(), space) == 0) {
            length = space.size();
            return true;
        }
    }
    return false;
}

// Trims white space and line breaks, Unicode ones included, from both ends.
std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && isSpaceAt(text, begin, length))
        begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!isSpaceAt(text, start, length) || start + length != end)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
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
        // The user may take their time with the dialog; the script has no time limit.
        if (::geteuid() == 0)
            return ToolRunner::runUndecoded("/bin/sh", {"-s"}, ToolRunner::noTimeLimit, input.get());
        return ToolRunner::runUndecoded("/usr/bin/pkexec", {"/bin/sh", "-s"}, ToolRunner::noTimeLimit, input.get());
    };
}

bool approvalRefused(int code)
{
    // pkexec ends with 126 when the dialog was dismissed and 127 when approval was not given.
    return code == 126 || code == 127;
}

std::string privilegedScript(const std::vector<std::string>& commands, const std::vector<fs::path>& guardedBundles,
                             bool english)
{
    const std::string message = shellQuote(relaunchMessage(english));
    std::vector<std::string> parts;
    for (const auto& pattern : guardPatterns(guardedBundles))
        parts.push_back(relaunchGuard(pattern, message));
    parts.insert(parts.end(), commands.begin(), commands.end());

    std::string script;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            script += separator;
        script += parts[i];
    }
    return script;
}

std::string runAsAdministrator(const std::string& script, bool english, const ScriptRunner& runner)
{
    const ToolResult raw = runner(script);
    if (!raw.status)
        throw VarnholtError(VarnholtCode::administratorRequestFailed, startFailurePrefix(english) + ": " + raw.output);

    const std::optional<std::string> output = Utf8::decodeStrict(raw.output);
    if (*raw.status == 0)
        return output.value_or(std::string());

    const std::string detail = output ? trimmed(*output) : std::string();
    throw VarnholtError(*raw.status, detail.empty() ? noOutputMessage(english) : detail);
}

} // namespace BundleCleaner
