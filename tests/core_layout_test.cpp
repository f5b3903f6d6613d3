/*
 * Checks that every offset, count, code and byte sequence in core/save_layout.h equals the
 * matching value in the tests' own record format, so the two cannot drift apart. The first test
 * runs the scalar values through one named table, then compares the magic and title signature
 * bytes. The second compares the per-entry offset functions at each held row and box slot index.
 * SCOPED_TRACE labels each failure with its row name or index, and EXPECT_EQ lets every mismatch
 * report in the same run.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/save_layout.h"
#include "tests/record_format.h"

namespace rokan {
namespace {

namespace format = test::format;

// Every offset, count and code of the core's layout against the tests' own
// statement of the format: one wrong number in core/save_layout.h fails here
// by name, whatever else happens to pass.
TEST(Layout, OffsetsCountsAndCodesAreTheRecordFormats) {
    // Both sides are widened to std::size_t so offsets, counts and one-byte codes fit one table,
    // and the name is what SCOPED_TRACE prints.
    struct Row {
        const char* name;
        std::size_t core;
        std::size_t expected;
    };
    // kLargestStart is held to 2147483647, the largest signed 32-bit value, rather than to a
    // format constant.
    const Row rows[] = {
        {"magic offset", layout::kMagicOffset, format::kMagicAt},
        {"title signature offset", layout::kTitleSignatureOffset, format::kTitleSignatureAt},
        {"character offset", layout::kCharacterOffset, format::kCharacterAt},
        {"mark offset", layout::kMarkOffset, format::kMarkAt},
        {"scenario offset", layout::kScenarioOffset, format::kScenarioAt},
        {"costume offset", layout::kCostumeOffset, format::kCostumeAt},
        {"save count offset", layout::kSaveCountOffset, format::kSaveCountAt},
        {"top item offset", layout::kTopItemOffset, format::kTopItemAt},
        {"top quantity offset", layout::kTopQuantityOffset, format::kTopQuantityAt},
        {"held row count", layout::kHeldRowCount, format::kHeldRows},
        {"box slot count", layout::kBoxSlotCount, format::kBoxSlots},
        {"scanner span", layout::kScannerSpan, format::kLabelSpan},
        {"editor span", layout::kEditorSpan, format::kRecordSpan},
        {"largest start", layout::kLargestStart, 2147483647},
        {"Claire code", layout::kCharacterClaire, format::kClaire},
        {"Hunk code", layout::kCharacterHunk, format::kHunk},
        {"Tofu code", layout::kCharacterTofu, format::kTofu},
        {"first no-mark code", layout::kMarkNoneA, format::kNoMarkA},
        {"second no-mark code", layout::kMarkNoneB, format::kNoMarkB},
        {"scenario 1st code", layout::kScenarioFirst, format::kScenario1st},
        {"scenario 2nd code", layout::kScenarioSecond, format::kScenario2nd},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.core, row.expected);
    }
    // Copying both byte sequences into vectors lets EXPECT_EQ compare and print them whatever
    // array types the two headers use, and a length difference fails as well.
    EXPECT_EQ(std::vector<std::uint8_t>(layout::kMagic.begin(), layout::kMagic.end()),
              std::vector<std::uint8_t>(format::kMagic.begin(), format::kMagic.end()));
    EXPECT_EQ(
        std::vector<std::uint8_t>(layout::kTitleSignature.begin(), layout::kTitleSignature.end()),
        std::vector<std::uint8_t>(format::kTitleSignature.begin(), format::kTitleSignature.end()));
}

TEST(Layout, EveryEntryOffsetIsTheRecordFormats) {
    // The bounds come from the format's counts, and the first test already holds the core's counts
    // equal to them, so both sides are checked over the same indices.
    for (std::size_t k = 0; k < format::kHeldRows; ++k) {
        SCOPED_TRACE("held row " + std::to_string(k));
        EXPECT_EQ(layout::heldItemOffset(k), format::heldItemAt(k));
        EXPECT_EQ(layout::heldQuantityOffset(k), format::heldQuantityAt(k));
    }
    for (std::size_t k = 0; k < format::kBoxSlots; ++k) {
        SCOPED_TRACE("box slot " + std::to_string(k));
        EXPECT_EQ(layout::boxItemOffset(k), format::boxItemAt(k));
        EXPECT_EQ(layout::boxQuantityOffset(k), format::boxQuantityAt(k));
    }
}

}  // namespace
}  // namespace rokan
