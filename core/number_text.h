// The conversions between numbers and the decimal texts the windows show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rokan {

// Plain decimal digits: no sign, no leading zeros, no blanks.
std::string decimalText(std::uint64_t value);

// Accepts: blanks, optional sign, digits with an optional point and fraction
// (at least one digit), an optional exponent (E or e, optional sign, digits),
// blanks. Nothing else; independent of the locale. Fails with NotANumber,
// or OutOfRange for a value beyond a double.
[[nodiscard]] Result<double> toNumber(std::string_view text);

// Whether text, once its blanks are skipped, starts with a minus sign: the
// side of zero a number toNumber finds OutOfRange lies on.
[[nodiscard]] bool startsWithMinus(std::string_view text);

// toNumber, then rounding to the nearest integer with ties to even
// (2.5 -> 2, 3.5 -> 4); OutOfRange when the rounded value does not fit.
[[nodiscard]] Result<std::uint8_t> toByte(std::string_view text);
[[nodiscard]] Result<std::int16_t> toInt16(std::string_view text);
[[nodiscard]] Result<std::int32_t> toInt32(std::string_view text);

}  // namespace rokan
