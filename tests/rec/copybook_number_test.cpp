// Every kind of numeric field, one field per record: zoned with each sign byte and sign
// place, packed with each sign nibble, binary at the edges of its picture and of its bytes,
// IBM floating point back and forth. A value given as ! is invalid: empty, and in _faults.
#include "rec/copybook/number.h"
#include "support/copybook_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using zevrin_test::copybook;
using zevrin_test::hex;
using zevrin_test::run_copybook;

struct NumberCase {
    const char *entry; // the field's entry, level 05 under a record
    const char *bytes; // hexadecimal
    const char *value; // the expected text, or ! for an invalid value
};

const NumberCase NUMBER_CASES[] = {
    // Zoned, sign overpunched on the last byte.
    {"05 N PIC S9(3).", "F1F2C3", "123"},
    {"05 N PIC S9(3).", "F1F2D3", "-123"},
    {"05 N PIC S9(3).", "F1F2F3", "123"},
    {"05 N PIC S9(3).", "F0F0C0", "0"},
    {"05 N PIC S9(3).", "F0F0D0", "0"}, // negative zero
    {"05 N PIC S9(2).", "F1A2", "12"},
    {"05 N PIC S9(2).", "F1B2", "-12"},
    {"05 N PIC S9(2).", "F1E2", "12"},
    {"05 N PIC S9(2).", "F1 92", "!"},  // zone 9 is no sign
    {"05 N PIC S9(3).", "F1C2F3", "!"}, // a sign zone on a byte that is not the last
    {"05 N PIC S9(3).", "404040", "!"}, // blanks
    {"05 N PIC S9(3).", "F1F2FA", "!"}, // a digit above 9
    {"05 N PIC 9(3).", "F1F2F3", "123"},
    {"05 N PIC 9(3).", "F1F2C3", "123"},
    {"05 N PIC 9(3).", "F1F2D3", "!"}, // negative in an unsigned field
    {"05 N PIC 9(5).", "F9F9F9F9F9", "99999"},
    {"05 N PIC S9(10).", "F1F2F3F4F5F6F7F8F9D0", "-1234567890"},
    {"05 N PIC 9(10).", "F1F2F3C4F5F6F7F8F9F0", "!"}, // a sign zone among the first eight
    {"05 N PIC 9(10).", "F1F2F3F4F5F6F7FAF9F0", "!"}, // a digit above 9 among them
    {"05 N PIC 9(10).", "F0F0F0F0F0F0F0F0F0F0", "0"},
    {"05 N PIC S9(18).", "F9F9F9F9F9F9F9F9F9F9F9F9F9F9F9F9F9D9", "-999999999999999999"},
    {"05 N PIC S9(7)V99.", "F1F2F3F4F5F6F7F8D0", "-1234567.80"},
    {"05 N PIC S9(3)V99.", "F0F0F0F0C0", "0.00"},
    {"05 N PIC SV99.", "F0D5", "-0.05"},
    {"05 N PIC 99PPP.", "F1F2", "12000"},
    {"05 N PIC 99PPP.", "F0F0", "0"},
    {"05 N PIC PPP99.", "F1F2", "0.00012"},
    {"05 N PIC SVPPP99.", "F1D2", "-0.00012"},
    // Sign leading, separate or not.
    {"05 N PIC S9(3) SIGN LEADING.", "D1F2F3", "-123"},
    {"05 N PIC S9(3) SIGN IS LEADING SEPARATE CHARACTER.", "60F1F2F3", "-123"},
    {"05 N PIC S9(3) SIGN LEADING SEPARATE.", "4EF1F2F3", "123"},
    {"05 N PIC S9(3) SIGN TRAILING SEPARATE.", "F1F2F360", "-123"},
    {"05 N PIC S9(3) SIGN TRAILING SEPARATE.", "F1F2F3F4", "!"},
    {"05 N PIC S9(3) SIGN TRAILING SEPARATE.", "F1C2F360", "!"},
    {"05 N PIC S9(3) SIGN TRAILING SEPARATE.", "40404040", "!"},
    // Packed, every sign nibble.
    {"05 N PIC S9(3) COMP-3.", "123C", "123"},
    {"05 N PIC S9(3) COMP-3.", "123D", "-123"},
    {"05 N PIC S9(3) COMP-3.", "123F", "123"},
    {"05 N PIC S9(3) COMP-3.", "123A", "123"},
    {"05 N PIC S9(3) COMP-3.", "123B", "-123"},
    {"05 N PIC S9(3) COMP-3.", "123E", "123"},
    {"05 N PIC S9(3) COMP-3.", "000D", "0"},
    {"05 N PIC S9(3) COMP-3.", "1235", "!"},
    {"05 N PIC S9(3) COMP-3.", "1A3C", "!"},
    {"05 N PIC S9(3) COMP-3.", "4040", "!"},
    {"05 N PIC 9(3) PACKED-DECIMAL.", "123F", "123"},
    {"05 N PIC 9(3) COMP-3.", "123D", "!"},
    {"05 N PIC S9(4) COMP-3.", "09999C", "9999"},
    {"05 N PIC S9(4) COMP-3.", "10000C", "!"}, // beyond the picture's 4 digits
    {"05 N PIC S9(7)V99 COMP-3.", "999999999D", "-9999999.99"},
    {"05 N PIC S9(11)V99 COMP-3.", "0123456789012D", "-1234567890.12"},
    {"05 N PIC S9(3) USAGE IS COMPUTATIONAL-3.", "001C", "1"},
    // Binary: held to the picture; COMP-5 takes its bytes' range.
    {"05 N PIC S9(4) COMP.", "FFFF", "-1"},
    {"05 N PIC S9(4) COMP.", "270F", "9999"},
    {"05 N PIC S9(4) COMP.", "2710", "!"},
    {"05 N PIC S9(4) BINARY.", "D8F1", "-9999"},
    {"05 N PIC S9(4) COMP-4.", "D8F0", "!"},
    {"05 N PIC 9(4) COMP.", "FFFF", "!"},
    {"05 N PIC 9(4) COMP-5.", "FFFF", "65535"},
    {"05 N PIC S9(4) COMP-5.", "8000", "-32768"},
    {"05 N PIC S9(9) COMP.", "3B9AC9FF", "999999999"},
    {"05 N PIC S9(9) COMP.", "3B9ACA00", "!"},
    {"05 N PIC S9(9) COMP-5.", "80000000", "-2147483648"},
    {"05 N PIC S9(18) COMP.", "0DE0B6B3A763FFFF", "999999999999999999"},
    {"05 N PIC S9(18) COMP.", "0DE0B6B3A7640000", "!"},
    {"05 N PIC S9(18) COMP-5.", "8000000000000000", "-9223372036854775808"},
    {"05 N PIC 9(18) COMP-5.", "FFFFFFFFFFFFFFFF", "18446744073709551615"},
    {"05 N PIC S9(5)V99 COMP.", "FFFFFFFF", "-0.01"},
    {"05 N PIC S9(4) COMP.", "0000", "0"},
    // IBM hexadecimal floating point.
    {"05 N COMP-1.", "41100000", "1"},
    {"05 N COMP-1.", "C1100000", "-1"},
    {"05 N COMP-1.", "42640000", "100"},
    {"05 N COMP-1.", "40800000", "0.5"},
    {"05 N COMP-1.", "4019999A", "0.1"},
    {"05 N COMP-1.", "00000000", "0"},
    {"05 N COMP-1.", "80000000", "0"},
    {"05 N COMP-1.", "41010000", "0.0625"}, // not normalised: the same value as 40100000
    {"05 N USAGE COMP-2.", "4110000000000000", "1"},
    {"05 N COMP-2.", "401999999999999A", "0.1"},
    {"05 N COMP-2.", "C27B000000000000", "-123"},
    {"05 N COMP-2.", "5A10000000000000", "1.2676506002282294E+30"}, // 2^100
};

TEST(CopybookNumber, EachKindEachSign) {
    for (const NumberCase &c : NUMBER_CASES) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.bytes);
        zevrin_test::RunSettings settings;
        settings.header = false;
        const auto r = run_copybook(copybook({"01 R.", c.entry}), {hex(c.bytes)}, settings);
        ASSERT_EQ(r.error, "");
        if (std::string(c.value) == "!") {
            EXPECT_EQ(r.output.substr(0, 2), ",\"") << r.output;
            EXPECT_NE(r.output.find("offset 0: N: "), std::string::npos) << r.output;
            EXPECT_EQ(r.faults, 1u);
        } else {
            EXPECT_EQ(r.output, std::string(c.value) + ",\n");
            EXPECT_EQ(r.faults, 0u);
        }
    }
}

// Overpunch bytes { A to I (0xC0 to 0xC9) and } J to R (0xD0 to 0xD9) on the last digit.
TEST(CopybookNumber, EveryOverpunchByte) {
    zevrin_test::RunSettings settings;
    settings.header = false;
    for (int negative = 0; negative < 2; ++negative)
        for (int d = 0; d < 10; ++d) {
            const std::string record =
                zevrin_test::ebcdic("12") + static_cast<char>((negative ? 0xD0 : 0xC0) + d);
            const auto r = run_copybook(copybook({"01 R.", "05 N PIC S9(3)."}), {record}, settings);
            const std::string value = std::to_string(120 + d);
            EXPECT_EQ(r.output, (negative ? "-" : "") + value + ",\n") << d;
        }
    // The same bytes read as text are the characters a plain conversion gives.
    const auto r = run_copybook(copybook({"01 R.", "05 T PIC X(20)."}),
                                {hex("C0C1C2C3C4C5C6C7C8C9D0D1D2D3D4D5D6D7D8D9")}, settings);
    EXPECT_EQ(r.output, "{ABCDEFGHI}JKLMNOPQR,\n");
}

// The shortest text of an IBM float reads back, rounded to nearest, as the same value.
// Checked through long double, which holds the 56 bits of a long float exactly; a text that
// long double cannot tell from a midpoint between two values (*close) proves nothing.
std::uint64_t to_ibm(long double v, int fraction_bits, bool *close) {
    *close = false;
    if (v == 0) return 0;
    const bool negative = v < 0;
    if (negative) v = -v;
    int exponent = 64;
    while (v >= 1) {
        v /= 16;
        ++exponent;
    }
    while (v < 1.0L / 16) {
        v *= 16;
        --exponent;
    }
    long double scaled = std::ldexp(v, fraction_bits);
    long double whole = std::floor(scaled);
    *close = std::fabs(scaled - whole - 0.5L) < 1.0L / 64;
    if (scaled - whole > 0.5L || (scaled - whole == 0.5L && std::fmod(whole, 2) != 0)) whole += 1;
    auto fraction = static_cast<std::uint64_t>(whole);
    if (fraction >> fraction_bits != 0) {
        fraction >>= 4;
        ++exponent;
    }
    return (std::uint64_t{negative} << 63) | (std::uint64_t(exponent) << 56) |
           (fraction << (56 - fraction_bits));
}

TEST(CopybookNumber, FloatsReadBack) {
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "long double too narrow";
    std::mt19937_64 random(25);
    for (int is_long = 0; is_long < 2; ++is_long)
        for (int k = 0; k < 20000; ++k) {
            std::uint64_t bits = random();
            // Normalised, and within an exponent range long double reaches exactly.
            bits = (bits & 0x80FFFFFFFFFFFFFFu) | (std::uint64_t(0x10 + (bits >> 56) % 0x60) << 56);
            bits |= std::uint64_t{1} << 52;
            if (!is_long) bits &= 0xFFFFFFFF00000000u;
            unsigned char bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
            char text[zevrin::NUMBER_TEXT_MAX];
            const std::size_t n = zevrin::format_ibm_float(bytes, is_long != 0, text);
            const std::string s(text, n);
            bool close = false;
            const std::uint64_t back =
                to_ibm(std::strtold(s.c_str(), nullptr), is_long ? 56 : 24, &close);
            if (!close) {
                ASSERT_EQ(back, bits) << s;
            }
            // At most the digits that tell any two values apart.
            const std::size_t first = s.find_first_of("123456789");
            const std::size_t last = s.substr(0, s.find('E')).find_last_of("123456789");
            std::size_t digits = 0;
            for (std::size_t i = first; i <= last; ++i) digits += s[i] != '.';
            EXPECT_LE(digits, is_long ? 18u : 9u) << s;
        }
}

} // namespace
