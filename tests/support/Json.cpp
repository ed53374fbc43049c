/*
 * Turns JSON text into a JsonValue by recursive descent, with one cursor that moves forward
 * through the text. The first character of a value picks the method that reads it, and arrays and
 * objects call back into the same dispatcher for what they contain. Failure is an empty optional
 * that each caller passes straight up, so a single bad element discards the whole result and the
 * cursor is not rewound. A Parser reads one document and is then spent.
 */
#include "support/Json.h"

#include <cstdlib>

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Trailing whitespace is accepted but other leftovers are not: "{} " parses, "{} x" gives
    // nullopt although its first value was good.
    std::optional<JsonValue> document()
    {
        auto result = value();
        skipSpace();
        if (!result || at_ != text_.size())
            return std::nullopt;
        return result;
    }

private:
    void skipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // Moves the cursor only on a full match, so a failed try leaves it in place for the next
    // alternative.
    bool literal(const char* word)
    {
        const std::string expected(word);
        if (text_.compare(at_, expected.size(), expected) != 0)
            return false;
        at_ += expected.size();
        return true;
    }

    std::optional<JsonValue> value()
    {
        skipSpace();
        if (at_ >= text_.size())
            return std::nullopt;
        const char c = text_[at_];
        if (c == '{')
            return object();
        if (c == '[')
            return array();
        if (c == '"') {
            auto text = string();
            if (!text)
                return std::nullopt;
            return JsonValue{*text};
        }
        if (literal("true"))
            return JsonValue{true};
        if (literal("false"))
            return JsonValue{false};
        if (literal("null"))
            return JsonValue{nullptr};
        // Whatever matched nothing above lands here, so a stray character such as ']' is rejected
        // by number() finding no digits.
        return number();
    }

    std::optional<JsonValue> number()
    {
        // strtod needs a terminated string, which c_str() supplies, so a number at the very end of
        // the text stops there.
        const char* start = text_.c_str() + at_;
        char* end = nullptr;
        const double parsed = std::strtod(start, &end);
        if (end == start)
            return std::nullopt;
        at_ += static_cast<std::size_t>(end - start);
        return JsonValue{parsed};
    }

    // Shorter forms are tested first, so each code gets the fewest bytes that hold it. For example
    // 0xE9 takes two: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Each digit shifts the earlier ones up four bits: "00e9" goes 0, 0, 0xE, 0xE9. The length
    // check up front lets the loop read without testing the end again.
    std::optional<unsigned> hex4()
    {
        if (at_ + 4 > text_.size())
            return std::nullopt;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                return std::nullopt;
        }
        return code;
    }

    // Expects the cursor on the opening quote, which both callers have checked, and leaves it just
    // past the closing one. Text that ends before that quote gives nullopt.
    std::optional<std::string> string()
    {
        ++at_; // opening quote
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return out;
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return std::nullopt;
            const char escape = text_[at_++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto code = hex4();
                if (!code)
                    return std::nullopt;
                // Characters above 0xFFFF arrive as two escapes that together make one code: D83D
                // and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (*code >= 0xD800 && *code < 0xDC00 && literal("\\u")) {
                    const auto low = hex4();
                    if (!low)
                        return std::nullopt;
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, *code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<JsonValue> array()
    {
        ++at_;
        JsonValue::Array items;
        skipSpace();
        // The empty array needs its own test because value() fails on ']'. For the same reason
        // "[1,]" is rejected: after a comma another value must follow.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return JsonValue{std::move(items)};
        }
        for (;;) {
            auto item = value();
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return JsonValue{std::move(items)};
            }
            return std::nullopt;
        }
    }

    std::optional<JsonValue> object()
    {
        ++at_;
        JsonValue::Object members;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return JsonValue{std::move(members)};
        }
        for (;;) {
            skipSpace();
            // Checked on every round, so a comma before '}' fails, and string() can step over the
            // quote unseen.
            if (at_ >= text_.size() || text_[at_] != '"')
                return std::nullopt;
            auto key = string();
            skipSpace();
            // A failed key is caught only here; skipping spaces before that is harmless because
            // the cursor stays within the text.
            if (!key || at_ >= text_.size() || text_[at_] != ':')
                return std::nullopt;
            ++at_;
            auto member = value();
            if (!member)
                return std::nullopt;
            members.emplace(std::move(*key), std::move(*member));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return JsonValue{std::move(members)};
            }
            return std::nullopt;
        }
    }

    // Held by reference, so the text must outlive the Parser.
    const std::string& text_;
    // Next unread character; it never passes text_.size(), which literal() relies on because
    // compare() throws for a start beyond the end.
    std::size_t at_ = 0;
};

} // namespace

std::optional<JsonValue> parseJson(const std::string& text)
{
    return Parser(text).document();
}
