// The code page tables against the C library's converters, and the names users give pages.
#include "rec/codepage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#if !defined(_WIN32) && defined(__has_include)
#if __has_include(<iconv.h>)
#include <iconv.h>
// Defined only off Windows and only when <iconv.h> is found; without it the comparison test
// compiles to a skip and reference() is left out.
#define ZEVRIN_HAVE_ICONV 1
#endif
#endif

namespace {

#ifdef ZEVRIN_HAVE_ICONV
// What the converter makes of one byte: its code point, CODEPAGE_UNDEFINED when it refuses
// the byte, or nothing (false) when the converter is missing.
bool reference(const char *converter, unsigned char byte, char32_t *c) {
    // A fresh descriptor for each byte keeps each conversion independent of the one before;
    // iconv_open gives (iconv_t)-1 when the C library lacks the converter, which the caller takes
    // as the end of that page.
    const iconv_t cd = iconv_open("UTF-32LE", converter);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[16] = {};
    char *inp = in;
    auto *outp = reinterpret_cast<char *>(out);
    std::size_t inleft = 1;
    std::size_t outleft = sizeof out;
    // One input byte and sixteen output bytes: a failure here can only be a refused byte, so the
    // errno must be EILSEQ, which is then recorded as CODEPAGE_UNDEFINED.
    const std::size_t done = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) {
        EXPECT_EQ(errno, EILSEQ) << converter << " byte " << int{byte};
        *c = zevrin::CODEPAGE_UNDEFINED;
        return true;
    }
    // Each byte must become exactly one UTF-32 unit, four bytes; the spare room lets a longer
    // result be caught by this check. The unit is read little-endian, so bytes 41 00 00 00 give
    // U+0041.
    EXPECT_EQ(sizeof out - outleft, 4u) << converter << " byte " << int{byte};
    *c = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    return true;
}
#endif

TEST(CodePage, EveryByteOfEveryPageIsTheCLibrarys) {
#ifdef ZEVRIN_HAVE_ICONV
    std::size_t checked = 0;
    for (std::size_t i = 0; i < zevrin::CODEPAGE_COUNT; ++i) {
        const zevrin::CodePage &page = zevrin::CODEPAGES[i];
        // The converter name is the page id behind "IBM", so id "037" asks for "IBM037".
        const std::string converter = std::string("IBM") + page.id;
        for (unsigned b = 0; b < 256; ++b) {
            char32_t c = 0;
            // A missing converter stops this page only; the other pages are still checked, and the
            // test skips only when no byte at all was compared.
            if (!reference(converter.c_str(), static_cast<unsigned char>(b), &c)) break;
            EXPECT_EQ(page.unicode[b], c) << page.id << " byte " << b;
            ++checked;
        }
    }
    if (checked == 0) GTEST_SKIP() << "the C library has none of the IBM converters";
#else
    GTEST_SKIP() << "no iconv here";
#endif
}

// IBM's tables, which the C library follows: NEL at 0x15 and LF at 0x25 on every page; the
// euro pages put the euro at 0x9F, but for 1142 and 1143 at 0x5A. Each page holds a
// character once at most, and only 875 leaves bytes undefined.
TEST(CodePage, TablesHoldTheKnownLandmarks) {
    // The ids set fails on a page id given twice.
    std::set<std::string> ids;
    for (std::size_t i = 0; i < zevrin::CODEPAGE_COUNT; ++i) {
        const zevrin::CodePage &page = zevrin::CODEPAGES[i];
        EXPECT_TRUE(ids.insert(page.id).second) << page.id;
        EXPECT_NE(std::strlen(page.title), 0u);
        EXPECT_EQ(page.unicode[0x15], U'\u0085') << page.id;
        EXPECT_EQ(page.unicode[0x25], U'\n') << page.id;
        EXPECT_EQ(page.unicode[0x40], U' ') << page.id;
        // Undefined bytes are counted rather than inserted, since they would all collide in seen.
        std::set<char32_t> seen;
        int undefined = 0;
        for (unsigned b = 0; b < 256; ++b) {
            if (page.unicode[b] == zevrin::CODEPAGE_UNDEFINED) {
                ++undefined;
                continue;
            }
            EXPECT_TRUE(seen.insert(page.unicode[b]).second) << page.id << " byte " << b;
        }
        EXPECT_EQ(undefined, std::strcmp(page.id, "875") == 0 ? 7 : 0) << page.id;
        // atoi reads "037" as 37; pages 1140 to 1149 carry the euro, for example 1142 at 0x5A and
        // 1140 at 0x9F.
        const int id = std::atoi(page.id);
        if (id >= 1140 && id <= 1149) {
            EXPECT_EQ(page.unicode[id == 1142 || id == 1143 ? 0x5A : 0x9F], U'\u20AC') << id;
        }
    }
    // The table holds 25 pages and starts with 037.
    EXPECT_EQ(zevrin::CODEPAGE_COUNT, 25u);
    EXPECT_STREQ(zevrin::CODEPAGES[0].id, "037");
    // 1047 and 037 differ in the brackets and the caret.
    const zevrin::CodePage *p1047 = zevrin::find_codepage("1047");
    const zevrin::CodePage *p037 = zevrin::find_codepage("037");
    ASSERT_TRUE(p1047 && p037);
    // 1047 puts '[' at 0xAD, where 037 puts it at 0xBA.
    EXPECT_EQ(p1047->unicode[0xAD], U'[');
    EXPECT_EQ(p037->unicode[0xBA], U'[');
}

// From these cases, a page is found by its number with or without leading zeros, behind an
// optional IBM, IBM-, cp or CCSID in any case; a sign, a space, a trailing letter, an unknown
// number or an empty name finds none.
TEST(CodePage, NamesUsersGive) {
    const struct {
        const char *name;
        const char *id; // nullptr: no page
    } cases[] = {
        {"037", "037"},        {"37", "037"},       {"0037", "037"},       {"IBM037", "037"},
        {"ibm-37", "037"},     {"cp037", "037"},    {"CP37", "037"},       {"1047", "1047"},
        {"IBM-1047", "1047"},  {"IBM1047", "1047"}, {"cp1047", "1047"},    {"Ibm-1047", "1047"},
        {"CCSID1047", "1047"}, {"1149", "1149"},    {"875", "875"},        {"ibm-1026", "1026"},
        {"", nullptr},         {"none", nullptr},   {"IBM", nullptr},      {"IBM-", nullptr},
        {"cp", nullptr},       {"1234", nullptr},   {"10470", nullptr},    {"1047x", nullptr},
        {"0", nullptr},        {"-1047", nullptr},  {"IBM 1047", nullptr}, {"utf-8", nullptr},
    };
    // ASSERT_NE ends the test before page is dereferenced when a lookup that should succeed gives
    // null.
    for (const auto &c : cases) {
        const zevrin::CodePage *page = zevrin::find_codepage(c.name);
        if (c.id == nullptr) {
            EXPECT_EQ(page, nullptr) << c.name;
        } else {
            ASSERT_NE(page, nullptr) << c.name;
            EXPECT_STREQ(page->id, c.id) << c.name;
        }
    }
}

// The inverse holds because each page holds a character once at most, as the landmarks test
// checks.
TEST(CodePage, ByteOfACharacterIsTheTablesInverse) {
    for (std::size_t i = 0; i < zevrin::CODEPAGE_COUNT; ++i) {
        const zevrin::CodePage &page = zevrin::CODEPAGES[i];
        for (int b = 0; b < 256; ++b)
            if (page.unicode[b] != zevrin::CODEPAGE_UNDEFINED) {
                EXPECT_EQ(zevrin::codepage_byte(&page, page.unicode[b]), b) << page.id;
            }
        EXPECT_EQ(zevrin::codepage_byte(&page, U'\u4E2D'), -1);
        EXPECT_EQ(zevrin::codepage_byte(&page, zevrin::CODEPAGE_UNDEFINED), -1);
    }
    EXPECT_EQ(zevrin::codepage_byte(zevrin::find_codepage("1140"), U'\u20AC'), 0x9F);
    EXPECT_EQ(zevrin::codepage_byte(zevrin::find_codepage("037"), U'\u20AC'), -1);
    // With no page the mapping is Latin-1's: U+00FF gives 0xFF, and U+0100, beyond one byte, gives
    // -1.
    EXPECT_EQ(zevrin::codepage_byte(nullptr, U'\u00FF'), 0xFF);
    EXPECT_EQ(zevrin::codepage_byte(nullptr, U'\u0100'), -1);
}

} // namespace
