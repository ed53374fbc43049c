/*
 * Reads and writes property lists through libplist. File reads pass through parseDictionary, which
 * accepts only a dictionary as the root and puts the tree under shared ownership; lookups then
 * hand out Values that point into that tree and keep it alive. The typed getters on the list look
 * up a Value and ask it to convert, so a missing key and a wrong type both end as an empty result.
 * Builder goes the other way: it owns a growing tree, gives nested builders' nodes to their
 * parent, and turns the whole into XML.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>

namespace {

plist_t nodeOf(const std::shared_ptr<void>& node)
{
    return static_cast<plist_t>(node.get());
}

// A null node matches no type, so the Value accessors need no separate check for a missing key.
bool hasType(plist_t node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

// A node inside the list `owner` holds, sharing its ownership; empty when there is no such node.
std::shared_ptr<void> inside(const std::shared_ptr<void>& owner, plist_t node)
{
    // The aliasing constructor shares the owner's count but points at the child. The tree is thus
    // freed as a whole when its last user goes, and a child is never freed on its own, which would
    // corrupt its parent.
    return node ? std::shared_ptr<void>(owner, node) : std::shared_ptr<void>();
}

} // namespace

void PropertyList::Free::operator()(void* node) const
{
    if (node)
        plist_free(static_cast<plist_t>(node));
}

PropertyList::PropertyList(std::shared_ptr<void> node) : node_(std::move(node)) {}

std::optional<PropertyList> PropertyList::readDictionary(const std::filesystem::path& file)
{
    return read(file).list;
}

PropertyList::Read PropertyList::read(const std::filesystem::path& file)
{
    const RegularFile::Contents contents = RegularFile::read(file, RegularFile::propertyListLimit);
    if (!contents)
        return {std::nullopt, contents.failure().refusal, contents.failure().error};
    // Bytes that were read but hold no dictionary leave the list empty without a refusal or error
    // being passed on.
    return {parseDictionary(*contents)};
}

std::optional<PropertyList> PropertyList::parseDictionary(const std::string& bytes)
{
    // The parser takes a 32-bit length. Without this bound the cast below would wrap: 4294967297
    // bytes would be parsed as 1.
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // Nothing owns the root yet, so this early return has to free it by hand.
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    return PropertyList(std::shared_ptr<void>(root, Free{}));
}

bool PropertyList::empty() const
{
    return !node_ || plist_dict_get_size(nodeOf(node_)) == 0;
}

bool PropertyList::contains(const std::string& key) const
{
    return node_ && plist_dict_get_item(nodeOf(node_), key.c_str()) != nullptr;
}

PropertyList::Value PropertyList::value(const std::string& key) const
{
    if (!node_)
        return Value();
    // An absent key gives a null item, which becomes a Value without a node.
    return Value(inside(node_, plist_dict_get_item(nodeOf(node_), key.c_str())));
}

std::optional<std::string> PropertyList::string(const std::string& key) const
{
    return value(key).string();
}

std::optional<std::int64_t> PropertyList::integer(const std::string& key) const
{
    return value(key).integer();
}

std::optional<bool> PropertyList::boolean(const std::string& key) const
{
    return value(key).boolean();
}

std::optional<std::string> PropertyList::data(const std::string& key) const
{
    return value(key).data();
}

std::optional<PropertyList> PropertyList::dictionary(const std::string& key) const
{
    return value(key).dictionary();
}

std::vector<PropertyList::Value> PropertyList::array(const std::string& key) const
{
    return value(key).array();
}

std::vector<std::string> PropertyList::keys() const
{
    std::vector<std::string> result;
    forEach([&](const std::string& key, const Value&) { result.push_back(key); });
    return result;
}

void PropertyList::forEach(const std::function<void(const std::string& key, const Value& value)>& each) const
{
    if (!node_)
        return;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(nodeOf(node_), &it);
    // Frees the iterator on every way out, including when `each` throws.
    const std::unique_ptr<void, decltype(&free)> iterator(it, &free);
    if (!it)
        return;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(nodeOf(node_), it, &key, &item);
        // libplist signals the end of the dictionary by leaving the key null, which is why both
        // pointers are reset on each round.
        if (!key)
            break;
        // The key is a buffer the caller must free. Copying and freeing it before the call means a
        // throwing `each` cannot leak it.
        const std::string name = key;
        free(key);
        each(name, Value(inside(node_, item)));
    }
}

std::optional<std::string> PropertyList::Value::string() const
{
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_STRING))
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value)
        return std::nullopt;
    std::string result(value);
    free(value);
    return result;
}

std::optional<std::int64_t> PropertyList::Value::integer() const
{
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_UINT))
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // The cast keeps the bits, so a stored 18446744073709551615 comes back as -1.
    return static_cast<std::int64_t>(value);
}

std::optional<bool> PropertyList::Value::boolean() const
{
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_BOOLEAN))
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<double> PropertyList::Value::real() const
{
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_REAL))
        return std::nullopt;
    double value = 0;
    plist_get_real_val(node, &value);
    return value;
}

std::optional<std::string> PropertyList::Value::data() const
{
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_DATA))
        return std::nullopt;
    char* value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &value, &length);
    // Built with the explicit length so that zero bytes inside the data survive. Empty data gives
    // an empty string, whereas a wrong type gives no value.
    std::string bytes(value ? value : "", value ? length : 0);
    free(value);
    return bytes;
}

std::optional<PropertyList> PropertyList::Value::dictionary() const
{
    if (!hasType(nodeOf(node_), PLIST_DICT))
        return std::nullopt;
    // Shares the node instead of copying it, so the nested list stays usable after the outer one
    // is gone.
    return PropertyList(node_);
}

std::vector<PropertyList::Value> PropertyList::Value::array() const
{
    std::vector<Value> items;
    const plist_t node = nodeOf(node_);
    if (!hasType(node, PLIST_ARRAY))
        return items;
    const uint32_t count = plist_array_get_size(node);
    items.reserve(count);
    // Items keep their order and are not filtered by type; callers convert each one themselves.
    for (uint32_t i = 0; i < count; ++i)
        items.push_back(Value(inside(node_, plist_array_get_item(node, i))));
    return items;
}

PropertyList::Builder PropertyList::Builder::dictionary()
{
    return Builder(plist_new_dict());
}

PropertyList::Builder PropertyList::Builder::array()
{
    return Builder(plist_new_array());
}

PropertyList::Builder& PropertyList::Builder::setString(const std::string& key, const std::string& value)
{
    // The dictionary takes ownership of the new node. Key and value pass as C strings, so either
    // would end at its first zero byte.
    plist_dict_set_item(static_cast<plist_t>(node_.get()), key.c_str(), plist_new_string(value.c_str()));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::setInteger(const std::string& key, std::uint64_t value)
{
    plist_dict_set_item(static_cast<plist_t>(node_.get()), key.c_str(), plist_new_uint(value));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::setBoolean(const std::string& key, bool value)
{
    plist_dict_set_item(static_cast<plist_t>(node_.get()), key.c_str(), plist_new_bool(value));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::setData(const std::string& key, std::string_view bytes)
{
    // Unlike setString, this passes the length along, so the bytes may contain zeros.
    plist_dict_set_item(static_cast<plist_t>(node_.get()), key.c_str(), plist_new_data(bytes.data(), bytes.size()));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::set(const std::string& key, Builder value)
{
    // The parent frees its children, so `value` must let go of its node here; otherwise the node
    // would be freed twice.
    plist_dict_set_item(static_cast<plist_t>(node_.get()), key.c_str(), static_cast<plist_t>(value.release()));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::appendData(std::string_view bytes)
{
    plist_array_append_item(static_cast<plist_t>(node_.get()), plist_new_data(bytes.data(), bytes.size()));
    return *this;
}

PropertyList::Builder& PropertyList::Builder::append(Builder value)
{
    // Ownership moves to the array just as it moves to the dictionary in set.
    plist_array_append_item(static_cast<plist_t>(node_.get()), static_cast<plist_t>(value.release()));
    return *this;
}

std::string PropertyList::Builder::xml() const
{
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node_.get()), &text, &length);
    std::string written(text ? text : "", text ? length : 0);
    // The text is libplist's own allocation and goes back through its matching function once
    // copied. The builder keeps its tree, so it can be extended and written again.
    plist_to_xml_free(text);
    return written;
}
