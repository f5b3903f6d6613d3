/*
 * Tests the core's text-to-number conversions: which strings toNumber accepts, how toByte, toInt16
 * and toInt32 round and range-check, which Failure each rejection carries, and that decimalText of
 * every byte parses back unchanged. Each case is a row of text and expected result, tagged with
 * SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/number_text.h"

namespace rokan {
namespace {

struct NumberCase {
    const char* text;
    std::optional<double> expected;  // nullopt: must fail
};

TEST(NumberText, ToNumberFollowsTheGrammar) {
    // Blanks around the number, a sign, an exponent and a dot on either side of the digits are
    // accepted. Inner spaces, hex, commas, nan, inf, full-width digits and overflow such as 1e400
    // are rejected, while underflow such as 1e-400 reads as 0.
    const NumberCase cases[] = {
        {"-3", -3.0},
        {"300", 300.0},
        {" 7 ", 7.0},
        {"\t8\t", 8.0},
        {"+4", 4.0},
        {"1e2", 100.0},
        {"1E+2", 100.0},
        {"15e-1", 1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-0", 0.0},
        {"007", 7.0},
        {"1e-400", 0.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1e+", std::nullopt},
        {"1 2", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e400", std::nullopt},
        {"１２", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const auto number = toNumber(c.text);
        // ASSERT_EQ ends the test on an ok/fail mismatch, so a failed result is never dereferenced
        // below.
        ASSERT_EQ(number.ok(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*number, *c.expected);
        }
    }
}

struct IntegerCase {
    const char* text;
    std::optional<long long> byte, int16, int32;  // nullopt: must fail
};

TEST(NumberText, IntegerConversionsRoundHalfToEvenAndCheckRange) {
    const auto no = std::nullopt;
    // Rounding comes before the range check. "255.5" rounds half to even to 256, so toByte fails
    // while the wider types return 256. "-0.5" rounds to 0 and fits a byte, while "-0.6" rounds to
    // -1 and does not. "2147483647.5" rounds to 2147483648, which is past int32.
    const IntegerCase cases[] = {
        {"2.5", 2, 2, 2},
        {"3.5", 4, 4, 4},
        {"254.5", 254, 254, 254},
        {"255.5", no, 256, 256},
        {"255.4", 255, 255, 255},
        {"0.5", 0, 0, 0},
        {"1.5", 2, 2, 2},
        {"-0.4", 0, 0, 0},
        {"-0.5", 0, 0, 0},
        {"-0.6", no, -1, -1},
        {"-1", no, -1, -1},
        {"256", no, 256, 256},
        {" 7 ", 7, 7, 7},
        {"1e2", 100, 100, 100},
        {"", no, no, no},
        {"abc", no, no, no},
        {"32767", no, 32767, 32767},
        {"32767.5", no, no, 32768},
        {"-32768.5", no, -32768, -32768},
        {"-32769", no, no, -32769},
        {"2147483647", no, no, 2147483647},
        {"2147483647.5", no, no, no},
        {"-2147483648.5", no, no, -2147483648LL},
        {"2147483648", no, no, no},
        {"1e9", no, no, 1000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const auto byte = toByte(c.text);
        ASSERT_EQ(byte.ok(), c.byte.has_value());
        if (c.byte) {
            EXPECT_EQ(*byte, *c.byte);
        }
        const auto int16 = toInt16(c.text);
        ASSERT_EQ(int16.ok(), c.int16.has_value());
        if (c.int16) {
            EXPECT_EQ(*int16, *c.int16);
        }
        const auto int32 = toInt32(c.text);
        ASSERT_EQ(int32.ok(), c.int32.has_value());
        if (c.int32) {
            EXPECT_EQ(*int32, *c.int32);
        }
    }
}

// Malformed text reports NotANumber, while a valid number past the target's range reports
// OutOfRange, including toNumber when the double overflows.
TEST(NumberText, FailuresSayWhy) {
    EXPECT_EQ(toByte("abc").failure(), Failure::NotANumber);
    EXPECT_EQ(toByte("256").failure(), Failure::OutOfRange);
    EXPECT_EQ(toNumber("1e400").failure(), Failure::OutOfRange);
}

TEST(NumberText, EveryByteRoundTripsThroughItsDecimalText) {
    EXPECT_EQ(decimalText(0), "0");
    EXPECT_EQ(decimalText(255), "255");
    EXPECT_EQ(decimalText(2147483647), "2147483647");
    for (int b = 0; b <= 255; ++b) {
        const auto text = decimalText(static_cast<std::uint64_t>(b));
        EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
        // A size of one admits "0" itself, and any longer text must not start with a zero.
        EXPECT_TRUE(text.size() == 1 || text[0] != '0') << text;
        const auto back = toByte(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(*back, b);
    }
}

}  // namespace
}  // namespace rokan
