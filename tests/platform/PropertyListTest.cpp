/*
 * Checks reading property lists by type and writing them with the builder. The first two tests
 * parse handwritten XML and ask for entries with matching and wrong types. The last one builds a
 * list, turns it into XML and parses that again, so it covers writer and reader together.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

TEST(PropertyList, BooleanReadsOnlyBooleanEntries)
{
    const auto list = PropertyList::parseDictionary(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>on</key><true/><key>off</key><false/><key>text</key><string>NO</string>"
        "<key>number</key><integer>1</integer></dict></plist>");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->boolean("on"), std::optional<bool>(true));
    EXPECT_EQ(list->boolean("off"), std::optional<bool>(false));
    // Nothing is converted: the string NO and the integer 1 give no value, just like a missing key
    // or an empty list.
    EXPECT_EQ(list->boolean("text"), std::nullopt);
    EXPECT_EQ(list->boolean("number"), std::nullopt);
    EXPECT_EQ(list->boolean("missing"), std::nullopt);
    EXPECT_EQ(PropertyList().boolean("on"), std::nullopt);
}

TEST(PropertyList, NestedEntriesAreReadByTypeAndOutliveTheirParent)
{
    // Both are declared outside the block so that they are used after the parsed list is
    // destroyed. Entries that merely pointed into their parent would dangle here.
    std::optional<PropertyList> rules;
    std::vector<PropertyList::Value> items;
    {
        const auto list = PropertyList::parseDictionary(
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
            "<key>rules</key><dict><key>^b</key><true/><key>^a</key><dict><key>weight</key><real>20.5</real>"
            "<key>omit</key><true/></dict></dict>"
            "<key>items</key><array><data>AP8=</data><string>text</string><integer>7</integer><dict/></array>"
            "<key>hash</key><data>3q2+7w==</data><key>empty</key><data></data></dict></plist>");
        ASSERT_TRUE(list);
        // The base64 text 3q2+7w== stands for the four bytes DE AD BE EF. An empty data element is
        // a present, empty string, not nullopt.
        EXPECT_EQ(list->data("hash"), std::optional<std::string>("\xDE\xAD\xBE\xEF"));
        EXPECT_EQ(list->data("empty"), std::optional<std::string>(""));
        EXPECT_EQ(list->data("items"), std::nullopt);
        EXPECT_EQ(list->dictionary("hash"), std::nullopt);
        // Asking for an array yields an empty vector for a wrong type or a missing key, so callers
        // can't tell these from an array without items.
        EXPECT_TRUE(list->array("rules").empty());
        EXPECT_TRUE(list->array("missing").empty());
        rules = list->dictionary("rules");
        items = list->array("items");
    }
    ASSERT_TRUE(rules);
    std::vector<std::string> order;
    rules->forEach([&](const std::string& key, const PropertyList::Value& value) {
        order.push_back(key);
        EXPECT_EQ(value.boolean().has_value(), key == "^b") << key;
        EXPECT_EQ(value.dictionary().has_value(), key == "^a") << key;
    });
    // Keys come in document order, not sorted: ^b stands before ^a, although sorting would swap
    // them.
    EXPECT_EQ(order, (std::vector<std::string>{"^b", "^a"}));
    EXPECT_EQ(rules->keys(), order);
    const auto options = rules->dictionary("^a");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->value("weight").real(), std::optional<double>(20.5));
    // A real is not read as an integer, nor an integer as a real further down.
    EXPECT_EQ(options->value("weight").integer(), std::nullopt);
    EXPECT_EQ(options->boolean("omit"), std::optional<bool>(true));
    EXPECT_EQ(options->value("missing").real(), std::nullopt);

    ASSERT_EQ(items.size(), 4u);
    // AP8= decodes to the bytes 00 FF. The length 2 is needed because a string made from the bare
    // literal would end at the zero.
    EXPECT_EQ(items[0].data(), std::optional<std::string>(std::string("\0\xFF", 2)));
    EXPECT_EQ(items[1].string(), std::optional<std::string>("text"));
    EXPECT_EQ(items[1].data(), std::nullopt);
    EXPECT_EQ(items[2].integer(), std::optional<std::int64_t>(7));
    EXPECT_EQ(items[2].real(), std::nullopt);
    ASSERT_TRUE(items[3].dictionary());
    EXPECT_TRUE(items[3].dictionary()->empty());
    EXPECT_TRUE(items[3].array().empty());
    EXPECT_EQ(PropertyList::Value().string(), std::nullopt);
}

TEST(PropertyList, WhatTheBuilderWritesReadsBack)
{
    // The lone byte E9 is not valid UTF-8 and the explicit length carries the zero byte along, so
    // this path has to travel as data rather than as a string.
    const std::string raw("/Applications/Caf\xE9\0x.app", 22);
    auto nested = PropertyList::Builder::dictionary();
    nested.setString("kind", "temporary").setInteger("inode", UINT64_MAX);
    auto paths = PropertyList::Builder::array();
    // The nested builder is moved into the array and must not be used afterwards.
    paths.appendData(raw).appendData("").append(std::move(nested));
    auto root = PropertyList::Builder::dictionary();
    root.setInteger("format", 2)
        .setString("name", "Café")
        .setString("cut", std::string("before\0after", 12))
        .setBoolean("tidied", true)
        .setBoolean("cloned", false)
        .setData("origin", raw)
        .set("paths", std::move(paths))
        .setString("name", "Second");
    const std::string xml = root.xml();
    // rfind with position 0 tests just the start of the text.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;

    const auto list = PropertyList::parseDictionary(xml);
    ASSERT_TRUE(list);
    // Setting "name" a second time replaces its value but keeps its place, so it stays second in
    // the order.
    EXPECT_EQ(list->keys(), (std::vector<std::string>{"format", "name", "cut", "tidied", "cloned", "origin", "paths"}));
    EXPECT_EQ(list->integer("format"), std::optional<std::int64_t>(2));
    EXPECT_EQ(list->string("name"), std::optional<std::string>("Second"));
    // A string ends at its first zero byte: of the 12 bytes handed in, the 6 of "before" come
    // back. Data entries keep theirs, as "origin" shows.
    EXPECT_EQ(list->string("cut"), std::optional<std::string>("before"));
    EXPECT_EQ(list->boolean("tidied"), std::optional<bool>(true));
    EXPECT_EQ(list->boolean("cloned"), std::optional<bool>(false));
    EXPECT_EQ(list->data("origin"), std::optional<std::string>(raw));
    const auto items = list->array("paths");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].data(), std::optional<std::string>(raw));
    EXPECT_EQ(items[1].data(), std::optional<std::string>(""));
    ASSERT_TRUE(items[2].dictionary());
    EXPECT_EQ(items[2].dictionary()->string("kind"), std::optional<std::string>("temporary"));
    // The reader returns a signed 64-bit number, so UINT64_MAX arrives as -1 and the cast restores
    // it.
    EXPECT_EQ(static_cast<std::uint64_t>(*items[2].dictionary()->integer("inode")), UINT64_MAX);
}
