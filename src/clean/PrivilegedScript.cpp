#include "clean/PrivilegedScript.h"

#include "platform/Errors.h"
#include "clean/ShellQuote.h"
#include "platform/AppText.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <array>

namespace fs = std::filesystem;

namespace BundleCleaner {
namespace {

// `exe` rather than `comm`: on Linux `comm` is only the short name, and the script's own shell
// carries the patterns in its arguments, so matching arguments would find itself.
constexpr const char* guardHead = "if /bin/ps -eww -o exe= | /usr/bin/grep -F -q -- ";
constexpr const char* guardMiddle = "; then /usr/bin/printf '%s\\n' ";
constexpr const char* guardTail = " >&2; exit 73; fi";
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

} // namespace

ScriptRunner administratorRunner()
{
    return [](const std::string& script) {
        // The user may take their time with the dialog; the script has no time limit.
        return ToolRunner::runUndecoded("/usr/bin/pkexec", {"/bin/sh", "-c", script}, ToolRunner::noTimeLimit);
    };
}

std::string privilegedScript(const std::vector<std::string>& commands, const std::vector<fs::path>& guardedBundles,
                             bool english)
{
    const std::string message = shellQuote(relaunchMessage(english));
    std::vector<std::string> parts;
    for (const auto& pattern : guardPatterns(guardedBundles))
        parts.push_back(guardHead + shellQuote(pattern) + guardMiddle + message + guardTail);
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
