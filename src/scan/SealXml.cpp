#include "scan/SealXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SealXml {
namespace {

using ResourceSeal::Contents;
using ResourceSeal::Entry;
using ResourceSeal::Rule;

// Seals nest four levels; anything much deeper is not a seal this reader needs to know.
constexpr int maxDepth = 32;
constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A start tag: "<name>" or the empty form "<name/>".
struct Open {
    std::string_view name;
    bool empty = false;
};

// A position in the text and the few steps of XML a plain property list is made of. Every step
// answers false (or absent) at the first thing outside that form.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    void seek(std::size_t position) { pos_ = position; }
    // Where the start tag open() read last begins.
    std::size_t lastOpen() const { return lastOpen_; }
    char previous() const { return pos_ > 0 ? text_[pos_ - 1] : '\0'; }

    bool skipSpace()
    {
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
        return true;
    }

    // White space and comments between elements; false for a comment that does not end.
    bool skipBetween()
    {
        for (;;) {
            skipSpace();
            if (!rest().starts_with("<!--"))
                return true;
            const std::size_t end = text_.find("-->", pos_ + 4);
            if (end == npos)
                return false;
            pos_ = end + 3;
        }
    }

    bool consume(std::string_view literal)
    {
        if (!rest().starts_with(literal))
            return false;
        pos_ += literal.size();
        return true;
    }

    bool atEnd() const { return pos_ == text_.size(); }

    // Moves past the first `stop` outside double quotes; false when it is missing or when a
    // character of `refused` comes first.
    bool skipPast(std::string_view stop, std::string_view refused)
    {
        while (pos_ < text_.size()) {
            if (rest().starts_with(stop)) {
                pos_ += stop.size();
                return true;
            }
            const char c = text_[pos_];
            if (refused.find(c) != npos)
                return false;
            if (c == '"') {
                const std::size_t quote = text_.find('"', pos_ + 1);
                if (quote == npos)
                    return false;
                pos_ = quote;
            }
            ++pos_;
        }
        return false;
    }

    // The next start tag after white space and comments: letters only, no attributes.
    std::optional<Open> open()
    {
        if (!skipBetween())
            return std::nullopt;
        lastOpen_ = pos_;
        if (!consume("<"))
            return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isLetter(text_[pos_]))
            ++pos_;
        Open tag{text_.substr(start, pos_ - start)};
        tag.empty = consume("/");
        if (tag.name.empty() || !consume(">"))
            return std::nullopt;
        return tag;
    }

    // "</name>" after white space and comments (the end of a dictionary or an array).
    bool closeElement(std::string_view name)
    {
        return skipBetween() && closeText(name);
    }

    // "</name>" right here (the end of a text element).
    bool closeText(std::string_view name)
    {
        return consume("</") && consume(name) && consume(">");
    }

    // The text up to the next '<', as written.
    std::string_view text()
    {
        const std::size_t end = std::min(text_.find('<', pos_), text_.size());
        const std::string_view raw = text_.substr(pos_, end - pos_);
        pos_ = end;
        return raw;
    }

private:
    std::string_view rest() const { return text_.substr(pos_); }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lastOpen_ = 0;
};

// Text with the five named entities resolved; absent for any other '&'.
std::optional<std::string> unescaped(std::string_view raw)
{
    if (raw.find('&') == npos)
        return std::string(raw);
    static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string result;
    result.reserve(raw.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t amp = raw.find('&', from);
        result.append(raw.substr(from, amp == npos ? npos : amp - from));
        if (amp == npos)
            return result;
        const auto entity = std::find_if(entities.begin(), entities.end(),
                                         [&](const auto& known) { return raw.substr(amp).starts_with(known.first); });
        if (entity == entities.end())
            return std::nullopt;
        result += entity->second;
        from = amp + entity->first.size();
    }
}

// The value of each base64 character; -1 for every other byte.
constexpr std::array<std::int8_t, 256> base64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

int base64Value(char c)
{
    return base64Values[static_cast<unsigned char>(c)];
}

// Base64 in white-space separated runs of whole four-character groups, each padded on its own;
// absent for anything else.
std::optional<std::string> base64(std::string_view raw)
{
    std::string bytes;
    bytes.reserve(raw.size() / 4 * 3);
    std::size_t i = 0;
    while (i < raw.size()) {
        if (isSpace(raw[i])) {
            ++i;
            continue;
        }
        if (i + 4 > raw.size())
            return std::nullopt;
        const int a = base64Value(raw[i]), b = base64Value(raw[i + 1]);
        const int c = base64Value(raw[i + 2]), d = base64Value(raw[i + 3]);
        const bool padC = raw[i + 2] == '=', padD = raw[i + 3] == '=';
        if (a < 0 || b < 0 || (c < 0 && !padC) || (d < 0 && !padD) || (padC && !padD))
            return std::nullopt;
        bytes += static_cast<char>((a << 2) | (b >> 4));
        if (!padC)
            bytes += static_cast<char>(((b & 15) << 4) | (c >> 2));
        if (!padD)
            bytes += static_cast<char>(((c & 3) << 6) | d);
        i += 4;
        // A group is whole only when a separator or the end follows it.
        if (i < raw.size() && !isSpace(raw[i]) && (padC || padD))
            return std::nullopt;
    }
    return bytes;
}

// An integer as the property list stores it (unsigned, a negative one as its two's complement):
// plain decimal digits only, no leading zero, no sign but '-'.
std::optional<std::uint64_t> integer(std::string_view raw)
{
    const bool negative = raw.starts_with('-');
    const std::string_view digits = raw.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19 || !std::all_of(digits.begin(), digits.end(), isDigit)
        || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? ~value + 1 : value;
}

// A real written as a whole number of at most 15 digits, which every reader takes exactly.
std::optional<double> wholeReal(std::string_view raw)
{
    const auto value = integer(raw);
    const std::size_t digits = raw.size() - (raw.starts_with('-') ? 1 : 0);
    if (!value || digits > 15)
        return std::nullopt;
    return raw.starts_with('-') ? -static_cast<double>(~*value + 1) : static_cast<double>(*value);
}

// One value that is not a container, or the note that a container was passed over.
struct Scalar {
    enum class Kind { dictionary, array, string, data, integer, real, boolean } kind = Kind::string;
    std::string bytes; // a string's text or data's bytes
    std::uint64_t whole = 0;
    double real = 0;
    bool flag = false;
};

bool skipValue(Reader& reader, const Open& tag, int depth);

// The key of the next dictionary entry, or the end of the dictionary (`ended`). A key with
// entities is resolved into `scratch`, which the answer then points into.
std::optional<std::string_view> nextKey(Reader& reader, bool& ended, std::string& scratch)
{
    ended = false;
    if (!reader.skipBetween())
        return std::nullopt;
    if (reader.consume("</dict>")) {
        ended = true;
        return std::string_view();
    }
    // The library refuses a key in the empty form, so it is left to it.
    const auto tag = reader.open();
    if (!tag || tag->name != "key" || tag->empty)
        return std::nullopt;
    std::string_view key = reader.text();
    if (key.find('&') != npos) {
        auto resolved = unescaped(key);
        if (!resolved)
            return std::nullopt;
        scratch = std::move(*resolved);
        key = scratch;
    }
    if (!reader.closeText("key"))
        return std::nullopt;
    return key;
}

// Calls `each(key, reader, tag)` for every entry of the dictionary opened by `tag`; `each` reads
// the value, and `key` lasts only for the call. False at the first thing outside the form. Callers
// that read values refuse a key written twice: which one the general reader keeps is its own affair.
template <typename Each>
bool forEachEntry(Reader& reader, const Open& tag, Each&& each)
{
    if (tag.empty)
        return true;
    std::string scratch;
    for (;;) {
        bool ended = false;
        const auto key = nextKey(reader, ended, scratch);
        if (!key)
            return false;
        if (ended)
            return true;
        const auto value = reader.open();
        if (!value)
            return false;
        if (!each(*key, reader, *value))
            return false;
    }
}

bool distinct(std::vector<std::string>& keys)
{
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Passes over a text element. Only a string's entities can make the general reader refuse the
// whole list; it takes any data or number text, so those are not looked at.
bool skipText(Reader& reader, const Open& tag)
{
    if (tag.empty)
        return true;
    const std::string_view raw = reader.text();
    if (tag.name == "string" && raw.find('&') != npos && !unescaped(raw))
        return false;
    return reader.closeText(tag.name);
}

bool skipValue(Reader& reader, const Open& tag, int depth)
{
    if (depth > maxDepth)
        return false;
    if (tag.name == "dict")
        return forEachEntry(reader, tag, [&](std::string_view, Reader& inner, const Open& value) {
            return skipValue(inner, value, depth + 1);
        });
    if (tag.name == "array") {
        if (tag.empty)
            return true;
        for (;;) {
            if (!reader.skipBetween())
                return false;
            if (reader.consume("</array>"))
                return true;
            const auto value = reader.open();
            if (!value || !skipValue(reader, *value, depth + 1))
                return false;
        }
    }
    if (tag.name == "true" || tag.name == "false")
        return tag.empty;
    if (tag.name == "string" || tag.name == "data")
        return skipText(reader, tag);
    if (tag.name == "integer" || tag.name == "real")
        return !tag.empty && skipText(reader, tag);
    return false; // a key where a value belongs, a date, an unknown element
}

// The value opened by `tag`, with containers passed over; data is decoded only when `decodeData`
// (the library takes any data text, so data left undecoded needs no check either).
std::optional<Scalar> scalar(Reader& reader, const Open& tag, int depth, bool decodeData = true)
{
    Scalar value;
    if (tag.name == "dict" || tag.name == "array") {
        value.kind = tag.name == "dict" ? Scalar::Kind::dictionary : Scalar::Kind::array;
        return skipValue(reader, tag, depth) ? std::optional(value) : std::nullopt;
    }
    if (tag.name == "true" || tag.name == "false") {
        value.kind = Scalar::Kind::boolean;
        value.flag = tag.name == "true";
        return tag.empty ? std::optional(value) : std::nullopt;
    }
    if (tag.empty && (tag.name == "string" || tag.name == "data")) {
        value.kind = tag.name == "string" ? Scalar::Kind::string : Scalar::Kind::data;
        return value;
    }
    if (tag.empty)
        return std::nullopt;
    const std::string_view raw = reader.text();
    if (tag.name == "string") {
        auto text = unescaped(raw);
        if (!text)
            return std::nullopt;
        value.bytes = std::move(*text);
    } else if (tag.name == "data") {
        value.kind = Scalar::Kind::data;
        auto bytes = decodeData ? base64(raw) : std::string();
        if (!bytes)
            return std::nullopt;
        value.bytes = std::move(*bytes);
    } else if (tag.name == "integer") {
        value.kind = Scalar::Kind::integer;
        const auto number = integer(raw);
        if (!number)
            return std::nullopt;
        value.whole = *number;
    } else if (tag.name == "real") {
        value.kind = Scalar::Kind::real;
        const auto number = wholeReal(raw);
        if (!number)
            return std::nullopt;
        value.real = *number;
    } else {
        return std::nullopt;
    }
    if (!reader.closeText(tag.name))
        return std::nullopt;
    return value;
}

// The fields named in `names` of the dictionary opened by `tag`, by position; other fields are
// passed over (whichever copy of an unread field the general reader keeps changes nothing).
// Absent when a named field is written twice.
template <std::size_t N>
using Fields = std::array<std::optional<Scalar>, N>;

template <std::size_t N>
std::optional<Fields<N>> fields(Reader& reader, const Open& tag, const std::array<std::string_view, N>& names, int depth,
                                bool decodeData = true)
{
    Fields<N> values;
    const bool read = forEachEntry(reader, tag, [&](std::string_view key, Reader& inner, const Open& value) {
        const auto named = std::find(names.begin(), names.end(), key);
        if (named == names.end())
            return skipValue(inner, value, depth + 1);
        auto& slot = values[static_cast<std::size_t>(named - names.begin())];
        if (slot)
            return false;
        slot = scalar(inner, value, depth + 1, decodeData);
        return slot.has_value();
    });
    if (!read)
        return std::nullopt;
    return values;
}

std::string* dataOf(std::optional<Scalar>& value)
{
    return value && value->kind == Scalar::Kind::data ? &value->bytes : nullptr;
}

bool flagOf(const std::optional<Scalar>& value)
{
    return value && value->kind == Scalar::Kind::boolean && value->flag;
}

// A file's record: its hash as data (SHA-1), or a dictionary of hash2/hash, symlink, optional and
// the marks of nested code; any other value records the path with nothing known about it. The
// hash is left out unless `withHashes`.
std::optional<Entry> entry(Reader& reader, const Open& tag, bool withHashes)
{
    Entry recorded;
    if (tag.name != "dict") {
        auto value = scalar(reader, tag, 2, withHashes);
        if (!value)
            return std::nullopt;
        if (withHashes && value->kind == Scalar::Kind::data) {
            recorded.hash = std::move(value->bytes);
            recorded.sha1 = true;
        }
        return recorded;
    }
    enum { hash2, hash, symlink, optional, cdhash, requirement };
    static constexpr std::array<std::string_view, 6> names{"hash2", "hash", "symlink", "optional", "cdhash", "requirement"};
    auto record = fields(reader, tag, names, 2, withHashes);
    if (!record)
        return std::nullopt;
    if (withHashes) {
        if (std::string* second = dataOf((*record)[hash2])) {
            recorded.hash = std::move(*second);
        } else if (std::string* first = dataOf((*record)[hash])) {
            recorded.hash = std::move(*first);
            recorded.sha1 = true;
        }
    }
    if (auto& link = (*record)[symlink]; link && link->kind == Scalar::Kind::string)
        recorded.symlink = std::move(link->bytes);
    recorded.optional = flagOf((*record)[optional]);
    recorded.nestedCode = (*record)[cdhash] || (*record)[requirement];
    return recorded;
}

// A rule: true (sealed), false or another value (no rule), or a dictionary of options.
std::optional<std::optional<Rule>> rule(Reader& reader, std::string_view pattern, const Open& tag)
{
    if (tag.name != "dict") {
        const auto value = scalar(reader, tag, 2);
        if (!value)
            return std::nullopt;
        if (value->kind == Scalar::Kind::boolean && value->flag)
            return std::optional<Rule>(Rule{std::string(pattern)});
        return std::optional<Rule>();
    }
    enum { omit, optional, nested, weight };
    static constexpr std::array<std::string_view, 4> names{"omit", "optional", "nested", "weight"};
    const auto options = fields(reader, tag, names, 2);
    if (!options)
        return std::nullopt;
    Rule made{std::string(pattern)};
    made.omit = flagOf((*options)[omit]);
    made.optional = flagOf((*options)[optional]);
    made.nested = flagOf((*options)[nested]);
    if (const auto& number = (*options)[weight]) {
        if (number->kind == Scalar::Kind::real)
            made.weight = number->real;
        else if (number->kind == Scalar::Kind::integer)
            made.weight = static_cast<double>(number->whole);
    }
    return std::optional<Rule>(made);
}

std::optional<std::vector<Rule>> rules(Reader& reader, const Open& tag)
{
    std::vector<Rule> result;
    std::vector<std::string> patterns;
    const bool read = forEachEntry(reader, tag, [&](std::string_view pattern, Reader& inner, const Open& value) {
        auto parsed = rule(inner, pattern, value);
        if (!parsed)
            return false;
        patterns.emplace_back(pattern);
        if (*parsed)
            result.push_back(std::move(**parsed));
        return true;
    });
    if (!read || !distinct(patterns))
        return std::nullopt;
    return result;
}

std::optional<ResourceSeal::RecordedFiles> files(Reader& reader, const Open& tag, bool withHashes)
{
    ResourceSeal::RecordedFiles result;
    const bool read = forEachEntry(reader, tag, [&](std::string_view relative, Reader& inner, const Open& value) {
        auto parsed = entry(inner, value, withHashes);
        return parsed && result.emplace(std::string(relative), std::move(*parsed)).second;
    });
    if (!read)
        return std::nullopt;
    return result;
}

// One of the four top-level entries a seal is read from: whether it is there, whether it is a
// dictionary, and where its value starts (its '<').
struct Place {
    bool present = false;
    bool dictionary = false;
    std::size_t start = 0;
};

// The prolog a property list may start with: an XML declaration, a document type without an
// internal subset, comments.
bool skipProlog(Reader& reader)
{
    if (!reader.skipBetween())
        return false;
    // A declaration ends at the first "?>" outside quotes, its own '?' counted ("<?>" is one).
    if (reader.consume("<?")) {
        reader.seek(reader.position() - 1);
        if (!reader.skipPast("?>", ""))
            return false;
    }
    if (!reader.skipBetween())
        return false;
    if (reader.consume("<!DOCTYPE") && !reader.skipPast(">", "[<"))
        return false;
    return reader.skipBetween();
}

// "<plist" with any attributes, not in the empty form.
bool openPlist(Reader& reader)
{
    if (!reader.consume("<plist"))
        return false;
    if (reader.consume(">"))
        return true;
    const std::size_t start = reader.position();
    if (!reader.skipSpace() || reader.position() == start || !reader.skipPast(">", "<"))
        return false;
    reader.seek(reader.position() - 1);
    const bool empty = reader.previous() == '/';
    reader.seek(reader.position() + 1);
    return !empty;
}

} // namespace

std::optional<Contents> read(std::string_view bytes, bool withHashes)
{
    if (bytes.find('\0') != npos)
        return std::nullopt;
    Reader reader(bytes);
    if (!skipProlog(reader) || !openPlist(reader))
        return std::nullopt;
    const auto top = reader.open();
    if (!top || top->name != "dict")
        return std::nullopt;

    // The second version's entries are read where they stand; the first version's only when the
    // second is missing (seals written before it existed), from where they were passed over.
    Place filesOne, filesTwo, rulesOne, rulesTwo;
    std::optional<ResourceSeal::RecordedFiles> secondFiles;
    std::optional<std::vector<Rule>> secondRules;
    std::vector<std::string> keys;
    const bool read = forEachEntry(reader, *top, [&](std::string_view key, Reader& inner, const Open& value) {
        keys.emplace_back(key);
        Place* place = key == "files" ? &filesOne : key == "files2" ? &filesTwo : key == "rules" ? &rulesOne
                     : key == "rules2" ? &rulesTwo : nullptr;
        if (place)
            *place = {true, value.name == "dict", inner.lastOpen()};
        if (key == "files2" && value.name == "dict")
            return (secondFiles = files(inner, value, withHashes)).has_value();
        if (key == "rules2" && value.name == "dict")
            return (secondRules = rules(inner, value)).has_value();
        return skipValue(inner, value, 1);
    });
    if (!read || !distinct(keys) || !reader.closeElement("plist") || !reader.skipSpace() || !reader.atEnd())
        return std::nullopt;

    if (filesTwo.present) {
        if (!secondFiles || !secondRules)
            return std::nullopt;
        return Contents{std::move(*secondRules), std::move(*secondFiles)};
    }
    if (!filesOne.dictionary || !rulesOne.dictionary)
        return std::nullopt;
    reader.seek(rulesOne.start);
    const auto rulesTag = reader.open();
    auto firstRules = rulesTag ? rules(reader, *rulesTag) : std::nullopt;
    reader.seek(filesOne.start);
    const auto filesTag = reader.open();
    auto firstFiles = filesTag ? files(reader, *filesTag, withHashes) : std::nullopt;
    if (!firstRules || !firstFiles)
        return std::nullopt;
    return Contents{std::move(*firstRules), std::move(*firstFiles)};
}

} // namespace SealXml
