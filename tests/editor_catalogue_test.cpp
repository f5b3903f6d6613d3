#include <gtest/gtest.h>

#include <string_view>

#include "editor/catalogue.h"

namespace rokan {
namespace {

TEST(Catalogue, NamesSitAtTheirCodes) {
    struct Case {
        std::size_t code;
        std::string_view name;
    };
    const Case items[] = {
        {0, "なし"},
        {2, "ハンドガン(H&K VP70)"},
        {20, "ハンドガンの弾"},
        {36, "薬品FR-W09"},
        {37, "薬品AC-W24 "},  // the trailing blank belongs to the name
        {49, "写真"},
        {66, "プラスチック爆弾+信管"},
        {87, "写真"},
        {93, "工場のカギ(DOWN)"},
        {99, "ホームのカギ"},
    };
    for (const auto& c : items) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(itemName(c.code), c.name);
        EXPECT_EQ(ItemCatalogue[c.code], c.name);
    }
    EXPECT_EQ(costumeName(0), "レオン前半");
    EXPECT_EQ(costumeName(1), "クレア(前半)");
    EXPECT_EQ(costumeName(13), "とうふ姿");
    EXPECT_EQ(costumeName(15), "シェリー");
}

TEST(Catalogue, CountsAndCodesWithoutName) {
    EXPECT_EQ(itemCount, 100u);
    EXPECT_EQ(costumeCount, 16u);
    EXPECT_EQ(UnknownItemText, "[unkown item]");
    EXPECT_EQ(itemName(100), UnknownItemText);
    EXPECT_EQ(itemName(255), UnknownItemText);
    EXPECT_EQ(costumeName(16), "");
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
