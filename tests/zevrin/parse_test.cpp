/*
 * Checks zevrin::parse_decimal against a table of texts and the 32-bit values it must return.
 * Leading C white space is skipped, and only one sign is taken. Digits stop at the first
 * non-digit, and text without a leading digit gives 0. Values outside the int32 range wrap modulo
 * 2^32 instead of saturating.
 */
#include "zevrin/zevrin.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char *text;
    std::int32_t value;
};

const ParseCase kParseCases[] = {
    {"0", 0},
    {"", 0},
    {"word", 0},
    {"255", 255},
    {"3", 3},
    {"03", 3},
    {"+3", 3},
    {"3x", 3},
    {" \t3", 3},
    {"\n\v\f\r12", 12},
    {"  12abc", 12},
    {"-7", -7},
    {"-3", -3},
    {"+-5", 0},
    {"--5", 0},
    {"- 5", 0},
    {"+ 5", 0},
    {"1 2", 1},
    {"\xA0"
     "5",
     0}, // a no-break space is not white space
    {"\x85"
     "5",
     0},
    {"\x01"
     "5",
     0},
    {"1024", 1024},
    {"1025", 1025},
    {"-1", -1},
    {"2147483647", 2147483647},
    {"2147483648", INT32_MIN}, // 2^31 wraps
    {"-2147483648", INT32_MIN},
    {"-2147483649", 2147483647},
    {"4294967295", -1},
    {"4294967296", 0},                    // 2^32
    {"4294967297", 1},                    // 2^32 + 1
    {"99999999999999999999", 1661992959}, // 10^20 - 1 modulo 2^32
    {"00000000000000000000042", 42},
};

// Each mismatch is reported with its text, so one run shows every failing case.
TEST(ParseDecimal, Table) {
    for (const ParseCase &c : kParseCases)
        EXPECT_EQ(zevrin::parse_decimal(c.text), c.value) << "text: \"" << c.text << "\"";
}

} // namespace
