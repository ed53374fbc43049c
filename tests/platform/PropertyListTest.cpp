#include "platform/PropertyList.h"

#include <gtest/gtest.h>

TEST(PropertyList, BooleanReadsOnlyBooleanEntries)
{
    const auto list = PropertyList::parseDictionary(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>on</key><true/><key>off</key><false/><key>text</key><string>NO</string>"
        "<key>number</key><integer>1</integer></dict></plist>");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->boolean("on"), std::optional<bool>(true));
    EXPECT_EQ(list->boolean("off"), std::optional<bool>(false));
    EXPECT_EQ(list->boolean("text"), std::nullopt);
    EXPECT_EQ(list->boolean("number"), std::nullopt);
    EXPECT_EQ(list->boolean("missing"), std::nullopt);
    EXPECT_EQ(PropertyList().boolean("on"), std::nullopt);
}
