// The number texts against a second reading built from other parts: a
// regular expression of the grammar decides what is a number, the C
// library's strtod what it is worth, nearbyint (ties to even in the default
// rounding mode) which integer it rounds to. Texts longer than the
// expression is asked about are still held to strtod and to each other.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace {

using rokan::Failure;

constexpr std::size_t kRegexLimit = 100;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "number_text_fuzz: %s for \"%.*s\"\n", what,
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

bool grammarMatches(const std::string& text) {
    // Blanks are spaces and tabs only; one optional sign; digits with an
    // optional point, at least one digit on either side; an optional
    // exponent with at least one digit.
    static const std::regex grammar(
        R"([ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*)",
        std::regex::ECMAScript | std::regex::optimize);
    return std::regex_match(text, grammar);
}

// strtod's value for a text the grammar accepts: OutOfRange when it is
// beyond a double; a value too small to tell from zero is (signed) zero.
rokan::Result<double> referenceValue(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::size_t used = static_cast<std::size_t>(end - text.c_str());
    if (text.find_first_not_of(" \t", used) != std::string::npos) {
        return Failure::NotANumber;  // strtod stopped inside the number
    }
    if (std::isinf(value)) {
        return Failure::OutOfRange;
    }
    return value;
}

template <typename Int>
rokan::Result<Int> referenceInteger(const rokan::Result<double>& number) {
    if (!number) {
        return number.failure();
    }
    const double rounded = std::nearbyint(*number);
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
        return Failure::OutOfRange;
    }
    return static_cast<Int>(rounded);
}

template <typename T>
bool same(const rokan::Result<T>& a, const rokan::Result<T>& b) {
    if (a.ok() != b.ok()) return false;
    if (!a.ok()) return a.failure() == b.failure();
    if constexpr (std::is_floating_point_v<T>) {
        return *a == *b && std::signbit(*a) == std::signbit(*b);
    } else {
        return *a == *b;
    }
}

std::string referenceDecimal(std::uint64_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

void checkDecimal(const std::uint8_t* data, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, data, std::min(size, sizeof value));
    // Short inputs give small values, where the byte range edges lie.
    if (size < sizeof value) value &= (std::uint64_t{1} << (8 * size)) - 1;
    const std::string text = rokan::decimalText(value);
    if (text != referenceDecimal(value)) fail("decimalText differs", text);
    const auto number = rokan::toNumber(text);
    if (!number || *number != static_cast<double>(value)) fail("decimal text does not read back", text);
    const auto byte = rokan::toByte(text);
    if (byte.ok() != (value <= 255) || (byte && *byte != value)) fail("byte round trip", text);
    const auto int32 = rokan::toInt32(text);
    if (int32.ok() != (value <= 0x7FFFFFFF) || (int32 && static_cast<std::uint64_t>(*int32) != value)) {
        fail("int32 round trip", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto number = rokan::toNumber(text);
    const auto byte = rokan::toByte(text);
    const auto int16 = rokan::toInt16(text);
    const auto int32 = rokan::toInt32(text);

    std::optional<rokan::Result<double>> expected;
    if (size <= kRegexLimit) {
        expected = grammarMatches(text) ? referenceValue(text)
                                        : rokan::Result<double>(Failure::NotANumber);
    } else if (number.ok() || number.failure() == Failure::OutOfRange) {
        // Too long for the expression: whatever the program took as a
        // number must still be what strtod reads.
        if (text.find('\0') != std::string::npos) fail("took a text with a NUL", text);
        expected = referenceValue(text);
    }
    if (expected) {
        if (!same(number, *expected)) fail("toNumber differs", text);
        if (!same(byte, referenceInteger<std::uint8_t>(*expected))) fail("toByte differs", text);
        if (!same(int16, referenceInteger<std::int16_t>(*expected))) fail("toInt16 differs", text);
        if (!same(int32, referenceInteger<std::int32_t>(*expected))) fail("toInt32 differs", text);
    }
    // Whatever the length: a narrower type never takes what a wider one
    // refuses, and takes the same value when it does.
    if ((byte && (!int16 || *int16 != *byte)) || (int16 && (!int32 || *int32 != *int16)) ||
        (int32 && !number)) {
        fail("the conversions disagree with each other", text);
    }
    checkDecimal(data, size);
    return 0;
}
