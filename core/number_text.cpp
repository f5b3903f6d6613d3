/*
 * Turns decimal text into numbers without the locale. matchGrammar checks the whole text against a
 * fixed grammar and hands back the unsigned body; toNumber respells that body so from_chars takes
 * it, then applies the sign itself. When from_chars reports out of range, decimalMagnitude tells
 * an underflow, kept as zero, from an overflow, which fails. The integer conversions round the
 * double half to even and then check it against the target type's limits.
 */
#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rokan {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks text against the number grammar; on success leaves body as the
// part from_chars can take (no blanks, no leading '+').
bool matchGrammar(std::string_view text, std::string_view& body, bool& negative) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i])) {
        ++i;
    }
    std::size_t end = n;
    while (end > i && isBlank(text[end - 1])) {
        --end;
    }
    negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t bodyStart = i;
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." alone and
    // "-" fail.
    std::size_t digits = 0;
    while (i < end && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    // An exponent needs at least one digit of its own: "1e" and "1e+" fail.
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < end && isDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    // Anything left over, such as a second point, an inner blank or a letter, fails the whole
    // text.
    if (i != end) {
        return false;
    }
    // The body starts after the sign, so it holds no '+' and no '-'; the caller applies negative.
    body = text.substr(bodyStart, end - bodyStart);
    return true;
}

// The power of ten of the leading significant digit of a text that passed
// the grammar ("123e4" -> 6, "0.05" -> -2). Saturates instead of
// overflowing on absurd exponents.
long long decimalMagnitude(std::string_view body) {
    const std::size_t expAt = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, expAt);
    long long exponent = 0;
    if (expAt != std::string_view::npos) {
        std::size_t i = expAt + 1;
        bool negativeExp = false;
        if (body[i] == '+' || body[i] == '-') {
            negativeExp = body[i] == '-';
            ++i;
        }
        for (; i < body.size(); ++i) {
            // Capping at each step keeps a long run of exponent digits from overflowing long long;
            // the cap still lies far beyond any double's range.
            exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000LL);
        }
        if (negativeExp) {
            exponent = -exponent;
        }
    }
    const std::size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    // For "00123e4", whole is "00123" and firstWhole is 2, giving 4 + 3 - 1 = 6.
    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        return exponent + static_cast<long long>(whole.size() - firstWhole) - 1;
    }
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    const std::size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string_view::npos) {
        // Zero has no leading digit; the smallest long long makes it read as an underflow.
        return std::numeric_limits<long long>::min();  // zero
    }
    // For "0.05", fraction is "05" and firstFraction is 1, giving 0 - 1 - 1 = -2.
    return exponent - static_cast<long long>(firstFraction) - 1;
}

// Nearest integer, an exact half going to the even neighbour, whatever the
// floating-point environment's rounding mode.
double roundHalfEven(double x) {
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) {
        return lower;
    }
    if (diff > 0.5) {
        return lower + 1.0;
    }
    // An exact half keeps whichever neighbour is even: 2.5 gives 2; -2.5 has floor -3, odd, so it
    // gives -2.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

template <typename Int>
Result<Int> toInteger(std::string_view text) {
    const auto number = toNumber(text);
    if (!number) {
        return number.failure();
    }
    const double rounded = roundHalfEven(*number);
    // The bounds are checked after rounding: for a byte, 255.4 gives 255 and fits, 255.5 gives 256
    // and fails, and -0.4 gives 0 and fits.
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
        return Failure::OutOfRange;
    }
    return static_cast<Int>(rounded);
}

}  // namespace

std::string decimalText(std::uint64_t value) {
    return std::to_string(value);
}

Result<double> toNumber(std::string_view text) {
    std::string_view body;
    bool negative = false;
    if (!matchGrammar(text, body, negative)) {
        return Failure::NotANumber;
    }
    // Handed to from_chars with a digit on both sides of the point
    // ("5." as "5.0", ".5" as "0.5").
    std::string spelled;
    spelled.reserve(body.size() + 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '.') {
            spelled.push_back(body[i]);
            continue;
        }
        if (i == 0) {
            spelled.push_back('0');
        }
        spelled.push_back('.');
        // "5.e3" becomes "5.0e3", because the character after the point is not a digit.
        if (i + 1 == body.size() || !isDigit(body[i + 1])) {
            spelled.push_back('0');
        }
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(spelled.data(), spelled.data() + spelled.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from zero is zero; too large fits nothing.
        if (decimalMagnitude(spelled) >= 0) {
            return Failure::OutOfRange;
        }
        value = 0.0;
    } else if (error != std::errc{} || end != spelled.data() + spelled.size()) {
        return Failure::NotANumber;
    }
    // Negating here turns "-0" and an underflowing "-1e-400" into negative zero.
    return negative ? -value : value;
}

// Only the leading blanks the grammar allows are skipped; the rest of the text is not checked.
bool startsWithMinus(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return i < text.size() && text[i] == '-';
}

Result<std::uint8_t> toByte(std::string_view text) {
    return toInteger<std::uint8_t>(text);
}
Result<std::int16_t> toInt16(std::string_view text) {
    return toInteger<std::int16_t>(text);
}
Result<std::int32_t> toInt32(std::string_view text) {
    return toInteger<std::int32_t>(text);
}

}  // namespace rokan
