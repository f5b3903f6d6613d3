#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/save_layout.h"
#include "core/save_scanner.h"
#include "tests/fixture.h"

namespace rokan {
namespace {

using test::RecordFields;

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::uint8_t kLeon = 0x8C;  // any code other than the three named ones
constexpr std::uint8_t kOtherScenario = 0x00;

std::vector<std::string> labels(const ScanResult& result) {
    std::vector<std::string> out;
    for (const auto& e : result.entries) {
        out.push_back(e.label);
    }
    return out;
}

TEST(Scanner, LabelsFollowCharacterMarkCountAndScenario) {
    struct Case {
        std::uint8_t character, mark, scenario, count;
        const char* label;
    };
    const Case cases[] = {
        {kLeon, layout::kMarkNoneA, layout::kScenarioFirst, 5, "レオン/05/シナリオ１ｓｔ"},
        {layout::kCharacterClaire, 0x00, layout::kScenarioSecond, 12, "クレア裏/12/シナリオ２ｎｄ"},
        {layout::kCharacterHunk, layout::kMarkNoneB, kOtherScenario, 3, "ハンク/03/第４の生存者"},
        {layout::kCharacterTofu, layout::kMarkNoneA, 0x95, 0, "とうふ姿/00/第４の生存者"},
        {kLeon, layout::kMarkNoneA, kOtherScenario, 100, "レオン/100/"},
        {layout::kCharacterClaire, layout::kMarkNoneB, kOtherScenario, 9, "クレア/09/"},
        // The 1st/2nd scenario byte wins over the fourth-survivor rule.
        {layout::kCharacterHunk, layout::kMarkNoneA, layout::kScenarioFirst, 7,
         "ハンク/07/シナリオ１ｓｔ"},
        {layout::kCharacterTofu, 0x71, layout::kScenarioSecond, 10, "とうふ姿裏/10/シナリオ２ｎｄ"},
        {0x00, 0xFF, layout::kScenarioFirst, 255, "レオン裏/255/シナリオ１ｓｔ"},
        {0x4F, layout::kMarkNoneA, layout::kScenarioFirst, 1, "レオン/01/シナリオ１ｓｔ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = test::zeroImage(kCardSize);
        RecordFields fields;
        fields.character = c.character;
        fields.mark = c.mark;
        fields.scenario = c.scenario;
        fields.saveCount = c.count;
        test::plantRecord(image, test::cardBlockStart(1), fields);
        const auto result = scanBytes(image);
        EXPECT_TRUE(result.completed);
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].label, c.label);
        EXPECT_EQ(result.entries[0].startText, "8192");
    }
}

TEST(Scanner, RecordsComeBackInFileOrder) {
    auto image = test::randomImage(kCardSize, 1);
    RecordFields claire;
    claire.character = layout::kCharacterClaire;
    test::plantRecord(image, test::cardBlockStart(5), claire);
    test::plantRecord(image, test::cardBlockStart(2));
    const auto result = scanBytes(image);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].startText, "16384");
    EXPECT_EQ(result.entries[1].startText, "40960");
    EXPECT_EQ(labels(result),
              (std::vector<std::string>{"レオン/05/シナリオ１ｓｔ", "クレア/05/シナリオ１ｓｔ"}));
}

// Headers of the image formats users bring; the scanner knows none of them.
CardImage dexDriveHeader() {
    CardImage header(3904, 0);
    const std::string magic = "123-456-STD";
    std::copy(magic.begin(), magic.end(), header.begin());
    return header;
}

CardImage vgsHeader() {
    CardImage header(64, 0);
    const std::string magic = "VgsM";
    std::copy(magic.begin(), magic.end(), header.begin());
    header[4] = 1;
    return header;
}

CardImage singleSaveHeader() {
    CardImage header(54, 0);
    const std::string name = "BISLPS-00222BIO2";
    std::copy(name.begin(), name.end(), header.begin());
    return header;
}

TEST(Scanner, FindsRecordsInsideContainersAtTheRightStart) {
    struct Case {
        const char* name;
        std::function<CardImage()> header;
        std::size_t bodySize;  // card, or one save of 8 KiB blocks
        std::size_t recordInBody;
    };
    const Case cases[] = {
        {"raw card", [] { return CardImage{}; }, kCardSize, test::cardBlockStart(1)},
        {"DexDrive", dexDriveHeader, kCardSize, test::cardBlockStart(3)},
        {"VgsM", vgsHeader, kCardSize, test::cardBlockStart(15)},
        {"single save", singleSaveHeader, 3 * 8192, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = c.header();
        const std::size_t headerSize = image.size();
        auto body = test::zeroImage(c.bodySize);
        test::plantRecord(body, c.recordInBody);
        image.insert(image.end(), body.begin(), body.end());
        const auto result = scanBytes(image);
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].startText, std::to_string(headerSize + c.recordInBody));
        EXPECT_EQ(result.entries[0].label, "レオン/05/シナリオ１ｓｔ");
    }
}

TEST(Scanner, ListsTheBlockOfADeletedSave) {
    auto image = test::zeroImage(kCardSize);
    // Directory frame of slot 1 marked deleted; its block is still on the card.
    const std::size_t frame = 128;
    image[frame] = 0xA1;
    test::plantRecord(image, test::cardBlockStart(1));
    const auto result = scanBytes(image);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].startText, "8192");
}

TEST(Scanner, WhatIsNotARecord) {
    struct Case {
        const char* name;
        std::function<void(CardImage&)> change;  // applied after planting at block 1
    };
    const std::size_t at = test::cardBlockStart(1);
    const Case cases[] = {
        {"other title", [&](CardImage& im) { im[at + 11] = 0x52; }},
        {"first title byte", [&](CardImage& im) { im[at + 4] = 0x83; }},
        {"no C", [&](CardImage& im) { im[at + 1] = 0x63; }},
        {"no S", [&](CardImage& im) { im[at] = 0x73; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = test::zeroImage(kCardSize);
        test::plantRecord(image, at);
        c.change(image);
        const auto result = scanBytes(image);
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.entries.empty());
    }
}

TEST(Scanner, RecordMustFitUpToBoxSlot63) {
    // Listed only when the editor can open it: the image ends right after
    // r + 1729 is a match; one byte short (ends after r + 1728) is none, and
    // nothing reads past the end (the sanitizer run would catch it: the image
    // is sized exactly, with no slack behind it).
    for (const std::size_t spare : {0, 1}) {
        const std::size_t size = 3000;
        const std::size_t start = size - 1730 + spare;
        auto image = test::zeroImage(size);
        test::plantRecord(image, start);
        const std::vector<std::uint8_t> exact(image.begin(), image.end());
        const auto result = scanBytes(exact);
        EXPECT_EQ(result.entries.size(), spare == 0 ? 1u : 0u) << "spare " << spare;
    }
    // Tiny images: "SC" and part of a title at the very end.
    for (std::size_t size = 0; size < 16; ++size) {
        auto image = test::zeroImage(size);
        test::plantRecord(image, size >= 2 ? size - 2 : 0);
        EXPECT_TRUE(scanBytes(image).entries.empty());
    }
}

TEST(Scanner, OverlappingCandidatesAreEachTested) {
    // "SSC" and a record whose start is one past another "S": a match does
    // not skip bytes, and a false "S" right before a real one hides nothing.
    auto image = test::zeroImage(kCardSize);
    image[99] = 'S';
    test::plantRecord(image, 100);
    test::plantRecord(image, 100 + 600);
    const auto result = scanBytes(image);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].startText, "100");
    EXPECT_EQ(result.entries[1].startText, "700");
}

TEST(Scanner, ScanImageReadsTheFile) {
    test::TempDir dir;
    auto image = test::zeroImage(kCardSize);
    test::plantRecord(image, test::cardBlockStart(4));
    test::writeFile(dir.file("card.mcr"), image);
    test::writeFile(dir.file("none.mcr"), test::zeroImage(kCardSize));

    const auto found = scanImage(dir.file("card.mcr"));
    EXPECT_TRUE(found.completed);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].startText, "32768");

    const auto none = scanImage(dir.file("none.mcr"));
    EXPECT_TRUE(none.completed);  // the caller shows the not-found message
    EXPECT_TRUE(none.entries.empty());

    for (const auto& unreadable : {std::filesystem::path{}, dir.file("missing.mcr"), dir.path()}) {
        const auto result = scanImage(unreadable);
        EXPECT_FALSE(result.completed) << unreadable;
        EXPECT_TRUE(result.entries.empty());
    }
}

TEST(Scanner, VectorSearchAgreesWithThePlainOne) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = rng() % 200;
        CardImage image(size);
        // Few symbols so "S", "C" and "SC" turn up often, at every alignment.
        for (auto& b : image) {
            const auto r = rng() % 4;
            b = r == 0 ? 'S' : r == 1 ? 'C' : static_cast<std::uint8_t>(rng());
        }
        for (std::size_t from = 0; from <= size + 1; ++from) {
            ASSERT_EQ(detail::findMagic(image, from), detail::findMagicPortable(image, from))
                << "round " << round << " from " << from;
        }
    }
}

TEST(Scanner, SearchFromFarPastTheEndFindsNothing) {
    const CardImage image(100, 'S');
    for (std::size_t from : {std::size_t{101}, SIZE_MAX - 40, SIZE_MAX - 1, SIZE_MAX}) {
        EXPECT_EQ(detail::findMagic(image, from), image.size()) << from;
        EXPECT_EQ(detail::findMagicPortable(image, from), image.size()) << from;
    }
}

}  // namespace
}  // namespace rokan
