/*
 * Turns a list of steps into a flat byte string and back. Each step becomes its kind, the number
 * of its words and then the words, each closed by a NUL byte, so a mark step with the single word
 * x is mark, 1, x. Decoding cuts fields off the front of its view until nothing is left, and the
 * first bad field ends it with an error text instead of a partial list.
 */
#include "change/ApplyBatch.h"

#include <charconv>
#include <optional>

namespace ApplyBatch {
namespace {

constexpr std::string_view kindName(Step::Kind kind)
{
    switch (kind) {
    case Step::Kind::guard:
        return "guard";
    case Step::Kind::mark:
        return "mark";
    case Step::Kind::call:
        break;
    }
    return "call";
}

std::optional<Step::Kind> kindOf(std::string_view name)
{
    for (const auto kind : {Step::Kind::guard, Step::Kind::mark, Step::Kind::call})
        if (kindName(kind) == name)
            return kind;
    return std::nullopt;
}

void field(std::string& out, std::string_view text)
{
    out.append(text);
    out.push_back('\0');
}

// The next NUL-ended field from `rest`, which loses it; none when no NUL is left.
std::optional<std::string_view> next(std::string_view& rest)
{
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return text;
}

} // namespace

std::string encode(const std::vector<Step>& steps)
{
    std::string out;
    for (const auto& step : steps) {
        field(out, kindName(step.kind));
        field(out, std::to_string(step.words.size()));
        for (const auto& word : step.words)
            field(out, word);
    }
    return out;
}

Result<std::vector<Step>, std::string> decode(std::string_view input)
{
    std::vector<Step> steps;
    while (!input.empty()) {
        const auto name = next(input);
        const auto kind = name ? kindOf(*name) : std::nullopt;
        // Without a NUL left, `input` is untouched and the message quotes at most its first 16
        // bytes.
        if (!kind)
            return std::string("unknown step ") + std::string(name.value_or(input.substr(0, 16)));
        const auto countText = next(input);
        std::size_t count = 0;
        // Only the spelling that encode writes passes: from_chars alone would take 007 as 7 and
        // 12ab as 12, but neither equals the number printed again.
        const bool numeric = countText && !countText->empty() &&
                             std::from_chars(countText->data(), countText->data() + countText->size(), count).ec ==
                                 std::errc() &&
                             std::to_string(count) == *countText;
        // Each word needs at least its NUL byte, so a count above the bytes left cannot be met.
        if (!numeric || count > input.size())
            return std::string("malformed count of a ") + std::string(*name) + " step";
        Step step{*kind, {}};
        for (std::size_t i = 0; i < count; ++i) {
            const auto word = next(input);
            if (!word)
                return std::string("a ") + std::string(*name) + " step ends early";
            step.words.emplace_back(*word);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace ApplyBatch
