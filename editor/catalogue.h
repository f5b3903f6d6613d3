// The fixed item and costume names; a code is a position in its table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace rokan {

inline constexpr std::size_t itemCount = 100;
inline constexpr std::size_t costumeCount = 16;

extern const std::array<std::string_view, itemCount> ItemCatalogue;
extern const std::array<std::string_view, costumeCount> CostumeTable;

// Shown for a box slot whose code has no name (100 and above).
inline constexpr std::string_view UnknownItemText = "[unkown item]";

// The name of a code; a code without a name gives UnknownItemText (items)
// or an empty text (costumes).
std::string_view itemName(std::size_t code);
std::string_view costumeName(std::size_t code);

// Every text a box slot can show, whatever code it holds (one byte): the item
// names in code order, then the text of a code without a name. What the box's
// list of names must be wide enough for.
std::vector<std::string_view> boxSlotNames();

}  // namespace rokan
