// The save record format as the tests know it, written out a second time
// with plain numbers. The fixture plants records from this table and the
// tests state expected offsets with it; nothing here comes from
// core/save_layout.h, so a wrong value there cannot agree with itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rokan::test::format {

// Offsets from the record start r (the "S" of the save block).
inline constexpr std::size_t kMagicAt = 0;           // "SC"
inline constexpr std::size_t kTitleSignatureAt = 4;  // ＢＩＯ２ in Shift-JIS
inline constexpr std::size_t kCharacterAt = 25;
inline constexpr std::size_t kMarkAt = 31;
inline constexpr std::size_t kScenarioAt = 55;
inline constexpr std::size_t kCostumeAt = 522;
inline constexpr std::size_t kSaveCountAt = 544;
inline constexpr std::size_t kTopItemAt = 1472;
inline constexpr std::size_t kTopQuantityAt = 1473;

inline constexpr std::size_t kHeldRows = 10;
inline constexpr std::size_t kBoxSlots = 64;
constexpr std::size_t heldItemAt(std::size_t k) {
    return 1432 + 4 * k;
}
constexpr std::size_t heldQuantityAt(std::size_t k) {
    return 1433 + 4 * k;
}
constexpr std::size_t boxItemAt(std::size_t k) {
    return 1476 + 4 * k;
}
constexpr std::size_t boxQuantityAt(std::size_t k) {
    return 1477 + 4 * k;
}

// Bytes from r on that a record needs inside the image: up to the save
// count for a label, up to box slot 63's quantity (1729) to be opened.
inline constexpr std::size_t kLabelSpan = 545;
inline constexpr std::size_t kRecordSpan = 1730;

inline constexpr std::array<std::uint8_t, 2> kMagic = {0x53, 0x43};
inline constexpr std::array<std::uint8_t, 8> kTitleSignature = {0x82, 0x61, 0x82, 0x68,
                                                                0x82, 0x6E, 0x82, 0x51};

// Character byte: three named codes, any other value is Leon.
inline constexpr std::uint8_t kClaire = 0x4E;
inline constexpr std::uint8_t kHunk = 0x6E;
inline constexpr std::uint8_t kTofu = 0xC6;
inline constexpr std::uint8_t kLeon = 0x8C;  // one of the other values

// Mark byte: these two mean no mark, any other value is the mark "裏".
inline constexpr std::uint8_t kNoMarkA = 0x70;
inline constexpr std::uint8_t kNoMarkB = 0x40;
inline constexpr std::uint8_t kMarked = 0x01;  // one of the other values

// Scenario byte; any other value names no scenario.
inline constexpr std::uint8_t kScenario1st = 0x94;
inline constexpr std::uint8_t kScenario2nd = 0x84;
inline constexpr std::uint8_t kNoScenario = 0x00;  // one of the other values

}  // namespace rokan::test::format
