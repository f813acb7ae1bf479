// The UTF-16 and UTF-8 conversions that carry Windows file names: every UTF-16 text,
// lone surrogates included, comes back unchanged, and no other byte sequence is accepted.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16, EncodesEachCharacterInItsShortestForm) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"in.dat", "in.dat"},
        {u"\u00E9", "\xC3\xA9"},                       // é
        {u"in_\u0142.dat", "in_\xC5\x82.dat"},         // ł
        {u"\u0436", "\xD0\xB6"},                       // Cyrillic zhe
        {u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"}, // Chinese
        {u"sub\u2215x", "sub\xE2\x88\x95x"},           // division slash
        {u"\uFF13", "\xEF\xBC\x93"},                   // full-width 3
        {u"\U0001F600", "\xF0\x9F\x98\x80"},           // emoji: a surrogate pair
        {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {std::u16string{0xD800}, "\xED\xA0\x80"}, // lone high surrogate
        {std::u16string{u'a', 0xDFFF, u'b'}, "a\xED\xBF\xBF"
                                             "b"},                    // lone low surrogate
        {std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"}, // a pair the wrong way
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zevrin::to_utf8(c.utf16), c.utf8);
        std::u16string back = u"stale";
        EXPECT_TRUE(zevrin::from_utf8(c.utf8.c_str(), &back)) << c.utf8;
        EXPECT_EQ(back, c.utf16) << c.utf8;
    }
}

TEST(Utf16, RejectsWhatNoUtf16TextEncodesTo) {
    const char *const cases[] = {
        "\x80",                     // continuation byte first
        "\xC3",                     // truncated
        "\xE4\xB8",                 // truncated
        "\xC3(",                    // bad continuation
        "\xC0\xAF",                 // overlong '/'
        "\xC1\xBF",                 // overlong
        "\xE0\x9F\xBF",             // overlong three bytes
        "\xF0\x8F\xBF\xBF",         // overlong four bytes
        "\xF4\x90\x80\x80",         // beyond U+10FFFF
        "\xF5\x80\x80\x80",         // no such lead byte
        "\xFF",                     // no such lead byte
        "\xED\xA0\xBD\xED\xB8\x80", // a pair as two surrogates: U+1F600 has its own form
        "in_\xB3.dat",              // a Windows-1252 byte
    };
    for (const char *c : cases) {
        std::u16string out;
        EXPECT_FALSE(zevrin::from_utf8(c, &out)) << c;
    }
}

} // namespace
