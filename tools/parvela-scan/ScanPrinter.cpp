/*
 * Turns scan records into output text: a JSON object per bundle, or one table over many. Both
 * forms decode invalid UTF-8 in names first, then differ: JSON escapes control characters, while
 * the table replaces those below 0x20 with spaces and cuts to a width counted in characters. The
 * table's language and estimate columns come from offeredLanguages() and offeredBytes(), which
 * follow the scan's own offer rules.
 */
#include "ScanPrinter.h"

#include "platform/ByteCount.h"
#include "platform/Utf8.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/HostArchitecture.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace ScanPrinter {

std::string jsonText(const std::string& raw)
{
    // Decoding first means that bytes from 0x80 up belong to valid sequences, so the loop can copy
    // them unchanged and test single bytes without splitting a character.
    const std::string text = Utf8::decodeLossy(raw);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

namespace {

template <typename Strings>
std::string array(const Strings& items)
{
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1)
            out += ",";
        out += jsonText(item);
    }
    return out + "]";
}

std::string optionalText(const std::optional<std::string>& text)
{
    return text ? jsonText(*text) : "null";
}

// `text` cut or padded with spaces to `width` characters (code points, not bytes).
std::string column(const std::string& text, std::size_t width)
{
    // With width 4, "abcdef" stops at "e" and becomes "abc~", while "über" has five bytes but four
    // characters and stays whole; "ab" gets two spaces.
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = !Utf8::isContinuation(text[i]);
        // Stops only where a new character starts, so the continuation bytes of the last admitted
        // character are still copied.
        if (starts && characters == width)
            break;
        if (starts)
            ++characters;
        out += text[i];
    }
    // Reaching the width does not prove a cut, since a text may fit exactly; leftover bytes do.
    // The last character's continuation bytes are then dropped and its lead byte overwritten, so a
    // two-byte "ü" turns into a single "~" and the width holds.
    if (characters == width && out.size() < text.size()) {
        while (!out.empty() && Utf8::isContinuation(out.back()))
            out.pop_back();
        if (!out.empty())
            out.back() = '~';
    }
    return out + std::string(width - std::min(width, characters), ' ');
}

} // namespace

std::string jsonArray(const std::vector<std::string>& items)
{
    return array(items);
}

std::string oneLine(const std::string& text)
{
    std::string out = Utf8::decodeLossy(text);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

std::string json(const AppScan& scan)
{
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on chains of string concatenation.
    std::string out = "{";
    const auto field = [&](const char* name, const std::string& value) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += value;
    };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };

    field("url", jsonText(scan.url.string()));
    field("name", jsonText(scan.name));
    field("architectures", array(scan.architectures));
    field("mainArchitectures", array(scan.mainArchitectures));
    std::string binaries = "{";
    for (const auto& [path, names] : scan.binaryArchitectures) {
        if (binaries.size() > 1)
            binaries += ',';
        binaries += jsonText(path);
        binaries += ':';
        binaries += array(names);
    }
    binaries += '}';
    field("binaryArchitectures", binaries);
    field("protectedLanguages", array(scan.protectedLanguages));
    field("hasUniversalBinary", flag(scan.hasUniversalBinary));
    field("languages", array(scan.languages));
    field("thinningBytes", std::to_string(scan.thinningBytes));
    field("languageBytes", std::to_string(scan.languageBytes));
    std::string issues = "[";
    for (const auto& issue : scan.issues) {
        if (issues.size() > 1)
            issues += ',';
        issues += "{\"path\":";
        issues += jsonText(issue.path);
        issues += ",\"message\":";
        issues += jsonText(issue.message);
        issues += '}';
    }
    issues += ']';
    field("issues", issues);
    field("universal", flag(scan.universal()));
    field("hasRemovableLanguages", flag(scan.hasRemovableLanguages()));
    // Asked for both hosts by name, so a record shows the reason for either kind of machine, not
    // just for the one that ran the scan.
    std::string reasons = "{\"arm64\":";
    reasons += optionalText(scan.architectureBlockReason("arm64"));
    reasons += ",\"x86_64\":";
    reasons += optionalText(scan.architectureBlockReason("x86_64"));
    reasons += '}';
    field("architectureBlockReason", reasons);
    std::string folders = "{";
    for (const auto& [path, folder] : scan.languageFolders) {
        if (folders.size() > 1)
            folders += ',';
        folders += jsonText(path);
        folders += ":{\"code\":";
        folders += jsonText(folder.code);
        folders += ",\"bytes\":";
        folders += std::to_string(folder.bytes);
        folders += ",\"keepsSeal\":";
        folders += flag(folder.keepsSeal);
        folders += '}';
    }
    folders += '}';
    field("languageFolders", folders);
    field("sealKeptBinaries", array(scan.sealKeptBinaries));
    field("languageBlockReason", optionalText(scan.languageBlockReason()));
    out += '}';
    return out;
}

std::vector<std::string> offeredLanguages(const AppScan& scan)
{
    std::vector<std::string> offered;
    if (!scan.hasRemovableLanguages())
        return offered;
    // A code stays unoffered when every folder holding it is kept for the seal.
    std::set<std::string> kept;
    // Folders with keepsSeal set put their code here, the others in `kept`. If "fr" has one folder
    // without keepsSeal, it is not offered; a second "fr" folder with keepsSeal puts it in both
    // sets and it is offered again. A code without a folder entry is in neither set and is not
    // held back by this test.
    std::set<std::string> removed;
    for (const auto& [path, folder] : scan.languageFolders)
        (folder.keepsSeal ? removed : kept).insert(folder.code);
    for (const auto& code : scan.languages)
        if (BundleScanner::isRemovableLanguage(code, scan.protectedLanguages) && (!kept.contains(code) || removed.contains(code)))
            offered.push_back(code);
    return offered;
}

std::int64_t offeredBytes(const AppScan& scan)
{
    // Parts that are not offered count as zero, even when the record holds bytes for them.
    return (scan.hasRemovableLanguages() ? scan.languageBytes : 0) + (scan.universal() ? scan.thinningBytes : 0);
}

std::string table(const std::vector<AppScan>& scans)
{
    std::ostringstream out;
    out << column("APP", 32) << "  " << column("LANGUAGES", 28) << "  " << column("ARCH", 8) << "  "
        << column("ESTIMATE", 12) << "  ISSUES\n";
    std::int64_t total = 0;
    const std::string host = HostArchitecture::current();
    for (const auto& scan : scans) {
        std::string languages;
        for (const auto& code : offeredLanguages(scan)) {
            if (!languages.empty())
                languages += ',';
            languages += code;
        }
        // The dash stands alone when no architecture is offered and otherwise becomes a minus sign
        // in front of the name, as in -x86_64, which fits the eight characters.
        std::string arch = "-";
        if (scan.universal())
            arch += AppScan::architectureToRemove(host);
        const std::int64_t bytes = offeredBytes(scan);
        total += bytes;
        // The name is cleaned before column(), which measures and cuts but would let a line feed
        // through.
        out << column(oneLine(scan.name), 32) << "  " << column(languages.empty() ? "-" : languages, 28) << "  "
            << column(arch, 8) << "  " << column(ByteCount::text(bytes, true), 12) << "  " << scan.issues.size() << "\n";
    }
    out << scans.size() << " apps, estimated saving " << ByteCount::text(total, true) << " (" << total << " bytes)\n";
    return out.str();
}

} // namespace ScanPrinter
