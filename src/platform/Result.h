#pragma once
#include <type_traits>
#include <utility>
#include <variant>

// What a parser or a probe hands back: the value it found, or the failure that names why there is
// none — never both, never neither. Operations that must stop throw instead (platform/Errors.h);
// a parser's refusal is an answer the caller expects and goes on from.
template <typename Value, typename Failure>
class Result {
    static_assert(!std::is_same_v<Value, Failure>, "a result tells its value and its failure apart by type");

public:
    Result(Value value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The side that is there; asking for the other one throws std::bad_variant_access.
    const Value& value() const { return std::get<0>(state_); }
    Value& value() { return std::get<0>(state_); }
    const Failure& failure() const { return std::get<1>(state_); }

    const Value& operator*() const { return value(); }
    Value& operator*() { return value(); }
    const Value* operator->() const { return &value(); }
    Value* operator->() { return &value(); }

private:
    std::variant<Value, Failure> state_;
};

// The value of a check that finds nothing to hand back but that it passed.
struct Passed {
    bool operator==(const Passed&) const = default;
};
