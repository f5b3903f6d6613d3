// Where every field of a save record lies, counted from the record start r
// (the index of the "S" of the save block). The only place offsets live.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rokan::layout {

// Block magic at r + 0: "SC".
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::array<std::uint8_t, 2> kMagic = {0x53, 0x43};

// The title starts 4 bytes in; it begins with the Shift-JIS "ＢＩＯ２".
inline constexpr std::size_t kTitleSignatureOffset = 4;
inline constexpr std::array<std::uint8_t, 8> kTitleSignature = {0x82, 0x61, 0x82, 0x68,
                                                                0x82, 0x6E, 0x82, 0x51};

// Bytes inside the title that the scanner turns into a label.
inline constexpr std::size_t kCharacterOffset = 25;
inline constexpr std::uint8_t kCharacterClaire = 0x4E;
inline constexpr std::uint8_t kCharacterHunk = 0x6E;
inline constexpr std::uint8_t kCharacterTofu = 0xC6;  // any other value is Leon

inline constexpr std::size_t kMarkOffset = 31;
inline constexpr std::uint8_t kMarkNoneA = 0x70;  // either of these: no mark
inline constexpr std::uint8_t kMarkNoneB = 0x40;

inline constexpr std::size_t kScenarioOffset = 55;
inline constexpr std::uint8_t kScenarioFirst = 0x94;
inline constexpr std::uint8_t kScenarioSecond = 0x84;

// Editable fields, one unsigned byte each.
inline constexpr std::size_t kCostumeOffset = 522;
inline constexpr std::size_t kSaveCountOffset = 544;

// Held rows, the top row and the box slots are contiguous 4-byte entries;
// only the first two bytes (item code, quantity) are ever touched.
inline constexpr std::size_t kEntryStride = 4;
inline constexpr std::size_t kEntryItem = 0;
inline constexpr std::size_t kEntryQuantity = 1;

inline constexpr std::size_t kHeldRowsOffset = 1432;
inline constexpr std::size_t kHeldRowCount = 10;
inline constexpr std::size_t kTopRowOffset = 1472;
inline constexpr std::size_t kBoxSlotsOffset = 1476;
inline constexpr std::size_t kBoxSlotCount = 64;

constexpr std::size_t heldItemOffset(std::size_t k) {
    return kHeldRowsOffset + kEntryStride * k + kEntryItem;
}
constexpr std::size_t heldQuantityOffset(std::size_t k) {
    return kHeldRowsOffset + kEntryStride * k + kEntryQuantity;
}
inline constexpr std::size_t kTopItemOffset = kTopRowOffset + kEntryItem;
inline constexpr std::size_t kTopQuantityOffset = kTopRowOffset + kEntryQuantity;
constexpr std::size_t boxItemOffset(std::size_t k) {
    return kBoxSlotsOffset + kEntryStride * k + kEntryItem;
}
constexpr std::size_t boxQuantityOffset(std::size_t k) {
    return kBoxSlotsOffset + kEntryStride * k + kEntryQuantity;
}

// The bytes a save writes, as runs from r: the costume, the save count, and
// the item code and quantity of every held row, the top row and every box
// slot. Nothing else of a record is ever written.
struct Field {
    std::size_t offset;
    std::size_t size;
};
inline constexpr std::size_t kEditableFieldCount = 2 + kHeldRowCount + 1 + kBoxSlotCount;
inline constexpr std::array<Field, kEditableFieldCount> kEditableFields = [] {
    std::array<Field, kEditableFieldCount> fields{};
    std::size_t n = 0;
    fields[n++] = {kCostumeOffset, 1};
    fields[n++] = {kSaveCountOffset, 1};
    for (std::size_t k = 0; k < kHeldRowCount; ++k) {
        fields[n++] = {heldItemOffset(k), 2};
    }
    fields[n++] = {kTopItemOffset, 2};
    for (std::size_t k = 0; k < kBoxSlotCount; ++k) {
        fields[n++] = {boxItemOffset(k), 2};
    }
    return fields;
}();

// How many bytes from r on must lie inside the image for a record to fit:
// the scanner reads up to the save count, the editor up to box slot 63's
// quantity. Only records the editor can open are listed, so a listed record
// must fit the editor's span.
inline constexpr std::size_t kScannerSpan = kSaveCountOffset + 1;
inline constexpr std::size_t kEditorSpan = boxQuantityOffset(kBoxSlotCount - 1) + 1;

// The record start travels between the windows as text read back as a
// signed 32-bit number; a start beyond that cannot be opened.
inline constexpr std::size_t kLargestStart = 2147483647;

static_assert(kTitleSignatureOffset + kTitleSignature.size() <= kCharacterOffset);
static_assert(kHeldRowsOffset + kEntryStride * kHeldRowCount == kTopRowOffset);
static_assert(kTopRowOffset + kEntryStride == kBoxSlotsOffset);
static_assert(kScannerSpan == 545);
static_assert(kEditorSpan == 1730);
static_assert(boxQuantityOffset(63) == 1729);
static_assert(kEntryQuantity == kEntryItem + 1, "item and quantity are written as one run");

}  // namespace rokan::layout
