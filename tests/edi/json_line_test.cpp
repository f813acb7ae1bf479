// The JSON line reader of the listing tests: it must take every form the listing writes and
// refuse what is not JSON, or a listing test could pass on a broken line.
#include "edi/json_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zevrin_test::JsonLine;
using zevrin_test::JsonObject;

TEST(JsonLine, ReadsStringsAndNumbers) {
    JsonObject o;
    ASSERT_TRUE(JsonLine::parse(
        "{\"a\":\"x\\ty\\n\\r\\\"\\\\\\/\\b\\f\",\"n\":0,\"big\":18446744073709551615,"
        "\"u\":\"\\u0001\\u00dc\\u20AC\\ud83d\\ude00\",\"raw\":\"\xC3\x9C\xE2\x82\xAC\x7F\","
        "\"empty\":\"\"}",
        &o));
    // The size is asserted first because o[...] would insert a missing key and hide its absence.
    ASSERT_EQ(o.size(), 6u);
    EXPECT_EQ(o["a"].text, "x\ty\n\r\"\\/\b\f");
    EXPECT_FALSE(o["a"].is_number);
    EXPECT_TRUE(o["n"].is_number);
    EXPECT_EQ(o["n"].number, 0u);
    EXPECT_EQ(o["big"].number, 18446744073709551615u);
    EXPECT_EQ(o["u"].text, "\x01\xC3\x9C\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(o["raw"].text, "\xC3\x9C\xE2\x82\xAC\x7F");
    EXPECT_EQ(o["empty"].text, "");
    // Parsing into the same object clears it, so none of the first line's keys remain. Blanks are
    // allowed around every token.
    ASSERT_TRUE(JsonLine::parse(" { \"k\" : 12 , \"s\" : \"v\" } ", &o));
    EXPECT_EQ(o["k"].number, 12u);
    ASSERT_TRUE(JsonLine::parse("{}", &o));
    EXPECT_TRUE(o.empty());
}

// Each line breaks one rule: structure, number grammar or range, literals, escapes, lone or broken
// surrogates, invalid UTF-8 (lone continuation, overlong, surrogate, above U+10FFFF, truncated) or
// a repeated key.
TEST(JsonLine, RefusesWhatIsNotJson) {
    const char *const bad[] = {
        "",
        "{",
        "{\"a\":1",
        "{\"a\":1,}",
        "{,\"a\":1}",
        "{\"a\" 1}",
        "{a:1}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "[1]",
        "{\"a\":01}",
        "{\"a\":-1}",
        "{\"a\":1.5}",
        "{\"a\":1e3}",
        "{\"a\":18446744073709551616}",
        "{\"a\":true}",
        "{\"a\":nul}",
        "{\"a\":nulls}",
        "{\"a\":\"x}",
        "{\"a\":\"\t\"}",
        "{\"a\":\"\\x41\"}",
        "{\"a\":\"\\u12\"}",
        "{\"a\":\"\\u12G4\"}",
        "{\"a\":\"\\ud83d\"}",
        "{\"a\":\"\\ud83dx\"}",
        "{\"a\":\"\\ude00\"}",
        "{\"a\":\"\xDC\"}",
        "{\"a\":\"\xC0\x80\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xF4\x90\x80\x80\"}",
        "{\"a\":\"\xE2\x82\"}",
        "{\"a\":1,\"a\":2}",
        "{'a':1}",
    };
    // Every line is tried on its own and printed when it is wrongly accepted.
    for (const char *line : bad) {
        JsonObject o;
        EXPECT_FALSE(JsonLine::parse(line, &o)) << line;
    }
}

} // namespace
