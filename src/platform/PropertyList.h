#pragma once
#include "platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A parsed property-list dictionary (XML or binary form), owned and immutable.
class PropertyList {
public:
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
    // The entry for `key` when it is a string; absent for other types and missing keys.
    std::optional<std::string> string(const std::string& key) const;
    // The entry for `key` when it is an integer, or a boolean; absent for other types and missing keys.
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::vector<std::string> keys() const;
    // The dictionary as a libplist node (plist_t), for readers of nested structures; owned by this
    // object and valid while it lives.
    void* node() const { return node_.get(); }

private:
    struct Free { void operator()(void* node) const; };
    explicit PropertyList(void* node);
    std::shared_ptr<void> node_;
};

struct PropertyList::Read {
    std::optional<PropertyList> list;
    RegularFile::Refusal refusal = RegularFile::Refusal::none;
    int error = 0; // errno when the file could not be opened or read
};
