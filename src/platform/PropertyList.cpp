#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>

void PropertyList::Free::operator()(void* node) const
{
    if (node)
        plist_free(static_cast<plist_t>(node));
}

PropertyList::PropertyList(void* node) : node_(node, Free{}) {}

std::optional<PropertyList> PropertyList::readDictionary(const std::filesystem::path& file)
{
    return read(file).list;
}

PropertyList::Read PropertyList::read(const std::filesystem::path& file)
{
    const RegularFile::Contents contents = RegularFile::read(file, RegularFile::propertyListLimit);
    if (!contents)
        return {std::nullopt, contents.failure().refusal, contents.failure().error};
    return {parseDictionary(*contents)};
}

std::optional<PropertyList> PropertyList::parseDictionary(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    return PropertyList(root);
}

bool PropertyList::empty() const
{
    return !node_ || plist_dict_get_size(static_cast<plist_t>(node_.get())) == 0;
}

bool PropertyList::contains(const std::string& key) const
{
    return node_ && plist_dict_get_item(static_cast<plist_t>(node_.get()), key.c_str()) != nullptr;
}

std::optional<std::string> PropertyList::string(const std::string& key) const
{
    if (!node_)
        return std::nullopt;
    plist_t item = plist_dict_get_item(static_cast<plist_t>(node_.get()), key.c_str());
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    if (!value)
        return std::nullopt;
    std::string result(value);
    free(value);
    return result;
}

std::optional<std::int64_t> PropertyList::integer(const std::string& key) const
{
    plist_t item = node_ ? plist_dict_get_item(static_cast<plist_t>(node_.get()), key.c_str()) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(item, &value);
    return static_cast<std::int64_t>(value);
}

std::optional<bool> PropertyList::boolean(const std::string& key) const
{
    plist_t item = node_ ? plist_dict_get_item(static_cast<plist_t>(node_.get()), key.c_str()) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_BOOLEAN)
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(item, &value);
    return value != 0;
}

std::vector<std::string> PropertyList::keys() const
{
    std::vector<std::string> result;
    if (!node_)
        return result;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(static_cast<plist_t>(node_.get()), &it);
    if (!it)
        return result;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(static_cast<plist_t>(node_.get()), it, &key, &value);
        if (!key)
            break;
        result.emplace_back(key);
        free(key);
    }
    free(it);
    return result;
}
