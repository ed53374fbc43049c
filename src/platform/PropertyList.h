#pragma once
#include "platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A parsed property-list dictionary (XML or binary form), owned and immutable. The one place that
// speaks the property-list library: readers of nested structures go through `Value`, writers
// through `Builder`.
class PropertyList {
public:
    class Value;
    class Builder;

    PropertyList() = default;

    // Parses the whole file, read through RegularFile with its propertyListLimit (8 MiB): a link, a
    // FIFO, a device or a larger file is never read. Absent when it is refused, cannot be read or does
    // not hold a dictionary at the top.
    static std::optional<PropertyList> readDictionary(const std::filesystem::path& file);

    // The same, telling a refused file (refusal set) apart from one that does not parse (none).
    struct Read;
    static Read read(const std::filesystem::path& file);
    // Parses bytes of any property-list format; absent unless the top level is a dictionary.
    static std::optional<PropertyList> parseDictionary(const std::string& bytes);

    bool empty() const;
    bool contains(const std::string& key) const;
    // The entry for `key`; a value of no type (every reader absent) when there is none.
    Value value(const std::string& key) const;
    // The entry for `key` when it is a string; absent for other types and missing keys.
    std::optional<std::string> string(const std::string& key) const;
    // The entry for `key` when it is an integer; absent for other types and missing keys.
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    // The bytes of a data entry (possibly none); absent for other types and missing keys.
    std::optional<std::string> data(const std::string& key) const;
    // A nested dictionary, sharing this list's ownership; absent for other types and missing keys.
    std::optional<PropertyList> dictionary(const std::string& key) const;
    // The elements of an array entry in order; none for other types and missing keys.
    std::vector<Value> array(const std::string& key) const;
    std::vector<std::string> keys() const;
    // Calls `each` with every key and its value, in the order the dictionary keeps them.
    void forEach(const std::function<void(const std::string& key, const Value& value)>& each) const;

private:
    struct Free { void operator()(void* node) const; };
    explicit PropertyList(std::shared_ptr<void> node);
    std::shared_ptr<void> node_;
};

struct PropertyList::Read {
    std::optional<PropertyList> list;
    RegularFile::Refusal refusal = RegularFile::Refusal::none;
    int error = 0; // errno when the file could not be opened or read
};

// One entry of a property list, of any type; keeps the whole list alive. Each reader is absent
// unless the entry has that type.
class PropertyList::Value {
public:
    Value() = default;

    std::optional<std::string> string() const;
    // Integers are stored unsigned; a negative one written by another program reads as its
    // two's-complement value.
    std::optional<std::int64_t> integer() const;
    std::optional<bool> boolean() const;
    std::optional<double> real() const;
    std::optional<std::string> data() const;
    std::optional<PropertyList> dictionary() const;
    // The elements in order; none unless this is an array.
    std::vector<Value> array() const;

private:
    friend class PropertyList;
    explicit Value(std::shared_ptr<void> node) : node_(std::move(node)) {}
    std::shared_ptr<void> node_;
};

// A property list being written: a dictionary or an array filled entry by entry, then turned into
// XML text. A nested builder is moved into its parent.
class PropertyList::Builder {
public:
    static Builder dictionary();
    static Builder array();

    // Dictionary entries; a later one with the same key replaces the earlier. A string is written up
    // to its first NUL byte.
    Builder& setString(const std::string& key, const std::string& value);
    Builder& setInteger(const std::string& key, std::uint64_t value);
    Builder& setBoolean(const std::string& key, bool value);
    Builder& setData(const std::string& key, std::string_view bytes);
    Builder& set(const std::string& key, Builder value);

    // Array elements, appended in order.
    Builder& appendData(std::string_view bytes);
    Builder& append(Builder value);

    // The list as an XML property list.
    std::string xml() const;

private:
    explicit Builder(void* node) : node_(node) {}
    void* release() { return node_.release(); }
    std::unique_ptr<void, Free> node_;
};
