#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "editor/catalogue.h"
#include "tests/catalogue_names.h"

namespace rokan {
namespace {

// Every name against the tests' own copy, byte for byte: the odd spellings,
// code 37's trailing blank and the two "写真" included.
TEST(Catalogue, EveryItemNameSitsAtItsCode) {
    ASSERT_EQ(itemCount, 100u);
    ASSERT_EQ(ItemCatalogue.size(), 100u);
    for (std::size_t code = 0; code < 100; ++code) {
        SCOPED_TRACE("item " + std::to_string(code));
        EXPECT_EQ(ItemCatalogue[code], test::kItemNames[code]);
        EXPECT_EQ(itemName(code), test::kItemNames[code]);
    }
}

TEST(Catalogue, EveryCostumeNameSitsAtItsCode) {
    ASSERT_EQ(costumeCount, 16u);
    ASSERT_EQ(CostumeTable.size(), 16u);
    for (std::size_t code = 0; code < 16; ++code) {
        SCOPED_TRACE("costume " + std::to_string(code));
        EXPECT_EQ(CostumeTable[code], test::kCostumeNames[code]);
        EXPECT_EQ(costumeName(code), test::kCostumeNames[code]);
    }
}

TEST(Catalogue, CodesWithoutName) {
    EXPECT_EQ(UnknownItemText, test::kUnknownItem);
    for (const std::size_t code : {100, 101, 150, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(itemName(code), test::kUnknownItem);
    }
    EXPECT_EQ(costumeName(16), "");
    EXPECT_EQ(costumeName(255), "");
}

// What the box's name list is sized for: exactly the texts a slot shows for
// the 256 codes a byte can hold, the item names first in code order.
TEST(Catalogue, BoxSlotNamesAreWhatEverySlotCodeShows) {
    const std::vector<std::string_view> names = boxSlotNames();
    ASSERT_EQ(names.size(), 101u);
    for (std::size_t code = 0; code < 100; ++code) {
        EXPECT_EQ(names[code], test::kItemNames[code]) << code;
    }
    EXPECT_EQ(names[100], test::kUnknownItem);
    std::set<std::string_view> shown;
    for (std::size_t code = 0; code < 256; ++code) {
        shown.insert(itemName(code));
        EXPECT_NE(std::find(names.begin(), names.end(), itemName(code)), names.end()) << code;
    }
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), shown);
}

TEST(Catalogue, BracketsAreAsciiAndNoNameIsEmpty) {
    for (std::size_t code = 0; code < itemCount; ++code) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(ItemCatalogue[code].empty());
        EXPECT_EQ(ItemCatalogue[code].find("（"), std::string_view::npos);
        EXPECT_EQ(ItemCatalogue[code].find("）"), std::string_view::npos);
    }
    for (std::size_t code = 0; code < costumeCount; ++code) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(CostumeTable[code].empty());
        EXPECT_EQ(CostumeTable[code].find("（"), std::string_view::npos);
    }
}

}  // namespace
}  // namespace rokan
