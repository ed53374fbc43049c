#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A parsed property-list dictionary (XML or binary form), owned and immutable.
class PropertyList {
public:
    PropertyList() = default;

    // Parses the whole file; absent when it cannot be read or does not hold a dictionary at the top.
    static std::optional<PropertyList> readDictionary(const std::filesystem::path& file);
    // Parses bytes of any property-list format; absent unless the top level is a dictionary.
    static std::optional<PropertyList> parseDictionary(const std::string& bytes);

    bool empty() const;
    bool contains(const std::string& key) const;
    // The entry for `key` when it is a string; absent for other types and missing keys.
    std::optional<std::string> string(const std::string& key) const;
    // The entry for `key` when it is a boolean (<true/>, <false/>); absent otherwise.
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
