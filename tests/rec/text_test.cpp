// The text kernels against the byte-at-a-time model, on every page, policy and way through
// the code, at every length up to 200 and every alignment; and the encoder as the decoder's
// exact inverse.
#include "rec/model.h"
#include "rec/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using zevrin::ControlPolicy;
using zevrin::TextPath;
using zevrin_test::all_pages;
using zevrin_test::model_decode;
using zevrin_test::text_paths;

std::string page_name(const zevrin::CodePage *page) {
    return page ? page->id : "none";
}

// Record bytes that look like text in the page (letters, digits, blanks) with a share of
// other bytes, 1 in every: runs long enough for the vector blocks, and every kind of byte.
std::string random_record(std::mt19937 &rng, const zevrin::CodePage *page, std::size_t n,
                          unsigned every) {
    static const char32_t text[] = U"ABCXYZabcxyz0189 .,";
    std::string s(n, '\0');
    for (char &c : s) {
        const char32_t want = text[rng() % (sizeof text / sizeof text[0] - 1)];
        int byte = zevrin::codepage_byte(page, want);
        if (every != 0 && rng() % every == 0) byte = static_cast<int>(rng() % 256);
        c = static_cast<char>(byte);
    }
    return s;
}

struct Decoded {
    std::string text;
    std::size_t used;
};

// Decodes bytes placed at offset align of a buffer that ends with them, so that a read past
// them is a fault under the address sanitizer, into a buffer of exactly decode_bound bytes
// at offset out_align followed by guard bytes that must stay as they were.
Decoded decode(zevrin::TextDecoder &decoder, const std::string &bytes, std::size_t align,
               std::size_t out_align) {
    std::vector<unsigned char> in(align + bytes.size());
    std::copy(bytes.begin(), bytes.end(), in.begin() + static_cast<std::ptrdiff_t>(align));
    const std::size_t bound = zevrin::decode_bound(bytes.size());
    std::vector<unsigned char> out(out_align + bound + 16, 0xA5);
    const auto r = decoder.decode(in.data() + align, bytes.size(), out.data() + out_align);
    for (std::size_t i = out_align + bound; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xA5) << "written past the bound at " << i - out_align;
    return {std::string(reinterpret_cast<const char *>(out.data() + out_align),
                        reinterpret_cast<const char *>(r.end)),
            r.used};
}

// Each page (and none) a test of its own: all_pages()[GetParam()].
class EveryPage : public ::testing::TestWithParam<std::size_t> {
  protected:
    const zevrin::CodePage *page() const { return all_pages()[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(Rec, EveryPage, ::testing::Range<std::size_t>(0, all_pages().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                             return page_name(all_pages()[info.param]);
                         });

// The swap of 0x15 and 0x25 shows only under keep: the other policies escape both.
TEST_P(EveryPage, EveryPolicyAndPathMatchesTheModel) {
    std::mt19937 rng(24);
    const unsigned shares[] = {0, 97, 13, 3, 1};
    const std::pair<ControlPolicy, bool> settings[] = {
        {ControlPolicy::escape, false}, {ControlPolicy::escape_all, false},
        {ControlPolicy::keep, false},   {ControlPolicy::keep, true},
        {ControlPolicy::fail, false},   {ControlPolicy::escape, true}};
    // Every length to 200, and a few long records, where the stretches of bytes taken one by
    // one grow to their largest.
    std::vector<std::size_t> lengths{1000, 4099};
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (const auto &[policy, swap] : settings)
        for (const TextPath path : text_paths()) {
            zevrin::TextDecoder decoder({page(), policy, swap, path});
            std::uint64_t escaped = 0;
            for (const std::size_t n : lengths) {
                const std::string bytes = random_record(rng, page(), n, shares[n % 5]);
                const auto want = model_decode(page(), policy, swap, bytes);
                const auto got = decode(decoder, bytes, n % 64, n * 13 % 64);
                ASSERT_EQ(got.text, want.text)
                    << "policy " << static_cast<int>(policy) << " swap " << swap << " path "
                    << static_cast<int>(path) << " length " << n;
                ASSERT_EQ(got.used, want.used);
                escaped += want.escaped;
                ASSERT_EQ(decoder.escaped(), escaped);
            }
        }
}

// Nothing is carried between calls: a record split anywhere decodes as it does whole.
TEST(TextDecoder, ARecordSplitAnywhereDecodesTheSame) {
    std::mt19937 rng(7);
    for (const char *id : {"1047", "875", "none"})
        for (const ControlPolicy policy : {ControlPolicy::escape_all, ControlPolicy::keep})
            for (const TextPath path : text_paths()) {
                const zevrin::CodePage *page = zevrin::find_codepage(id);
                zevrin::TextDecoder decoder({page, policy, false, path});
                const std::string bytes = random_record(rng, page, 150, 11);
                const std::string whole = decode(decoder, bytes, 0, 0).text;
                for (std::size_t k = 0; k <= bytes.size(); ++k) {
                    const std::string split = decode(decoder, bytes.substr(0, k), 0, 0).text +
                                              decode(decoder, bytes.substr(k), 0, 0).text;
                    ASSERT_EQ(split, whole) << id << " split at " << k;
                }
            }
}

// A few bytes spelled out, for the reader: what each policy writes.
TEST(TextDecoder, WhatEachPolicyWrites) {
    const struct {
        const char *page;
        ControlPolicy policy;
        bool swap;
        std::string bytes;
        std::string text;
        std::size_t used;
    } cases[] = {
        {"1047", ControlPolicy::escape, false, std::string("\xC1\x25\xC2\x15\0", 5),
         "A\\x25B\\x15\\x00", 5},
        {"1047", ControlPolicy::keep, false, "\xC1\x25\xC2\x15", "A\nB\xC2\x85", 4},
        {"1047", ControlPolicy::keep, true, "\xC1\x25\xC2\x15",
         "A\xC2\x85"
         "B\n",
         4},
        {"1047", ControlPolicy::escape, true, "\x25\x15\x05", "\\x25\\x15\t", 3},
        {"1047", ControlPolicy::fail, false, "\xC1\xC2\x0D\xC3", "AB", 2},
        {"037", ControlPolicy::escape, false, "\xE0\xBA\xBB", "\\[]", 3},
        {"037", ControlPolicy::escape_all, false, "\xE0\xE0\x07", "\\\\\\\\\\x07", 3},
        {"1047", ControlPolicy::escape_all, false, "\xAD\xBD\x5F\xB0", "[]^\xC2\xAC", 4},
        {"1140", ControlPolicy::escape, false, "\x9F\x5A", "\xE2\x82\xAC!", 2},
        {"1143", ControlPolicy::escape, false, "\x5A", "\xE2\x82\xAC", 1},
        {"875", ControlPolicy::keep, false, "\x6A\xC1\xFD", "\\x6AA\\xFD", 3},
        {"875", ControlPolicy::fail, false, "\xC1\x6A", "A", 1},
        {"none", ControlPolicy::escape, false, std::string("a\r\nb\t\\\x7F\x85\0", 9),
         "a\\x0D\\x0Ab\t\\\\x7F\x85\\x00", 9},
        {"none", ControlPolicy::escape_all, false, "a\\b", "a\\\\b", 3},
        {"none", ControlPolicy::keep, false, std::string("\r\0\xFF", 3), std::string("\r\0\xFF", 3),
         3},
    };
    for (const auto &c : cases)
        for (const TextPath path : text_paths()) {
            zevrin::TextDecoder decoder({zevrin::find_codepage(c.page), c.policy, c.swap, path});
            const auto got = decode(decoder, c.bytes, 0, 0);
            EXPECT_EQ(got.text, c.text) << c.page << " " << c.bytes;
            EXPECT_EQ(got.used, c.used) << c.page << " " << c.bytes;
        }
}

// Encodes text in pieces: cuts at the given offsets, each piece one call.
struct Encoded {
    std::string bytes;
    zevrin::EncodeFault fault;
};

Encoded encode(zevrin::TextEncoder &encoder, const std::string &text,
               const std::vector<std::size_t> &cuts) {
    Encoded e;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t to : ends) {
        const std::size_t n = to - from;
        std::vector<unsigned char> in(text.begin() + static_cast<std::ptrdiff_t>(from),
                                      text.begin() + static_cast<std::ptrdiff_t>(to));
        std::vector<unsigned char> out(n + zevrin::ENCODE_SLACK);
        const unsigned char *end = encoder.encode(in.data(), n, out.data());
        EXPECT_LE(static_cast<std::size_t>(end - out.data()), n);
        e.bytes.append(reinterpret_cast<const char *>(out.data()),
                       reinterpret_cast<const char *>(end));
        from = to;
    }
    e.fault = encoder.end_line();
    return e;
}

// escape_all then unescape gives back every byte of every page, whole and split at every
// offset of the text, on every path.
TEST_P(EveryPage, EncoderInvertsTheDecoderForEveryByte) {
    std::string bytes;
    for (unsigned b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const zevrin::CodePage *page = this->page();
    for (const bool swap : {false, true})
        for (const TextPath path : text_paths()) {
            zevrin::TextDecoder decoder({page, ControlPolicy::escape_all, swap, path});
            zevrin::TextEncoder encoder({page, swap, true, path});
            const std::string text = decode(decoder, bytes, 0, 0).text;
            const Encoded whole = encode(encoder, text, {});
            ASSERT_EQ(whole.fault.kind, zevrin::EncodeFault::none) << page_name(page);
            ASSERT_EQ(whole.bytes, bytes) << page_name(page);
            for (std::size_t k = 0; k <= text.size(); ++k)
                ASSERT_EQ(encode(encoder, text, {k}).bytes, bytes) << page_name(page) << " " << k;
            std::vector<std::size_t> every;
            for (std::size_t k = 1; k < text.size(); ++k) every.push_back(k);
            ASSERT_EQ(encode(encoder, text, every).bytes, bytes) << page_name(page);
        }
}

// Text-like records, through every path: escape_all then unescape, and keep then plain
// encoding where every byte has a character.
TEST(TextEncoder, RoundTripsRecordsOnEveryPath) {
    std::mt19937 rng(11);
    for (const zevrin::CodePage *page : all_pages())
        for (const TextPath path : text_paths()) {
            zevrin::TextDecoder escaping({page, ControlPolicy::escape_all, false, path});
            zevrin::TextDecoder keeping({page, ControlPolicy::keep, false, path});
            zevrin::TextEncoder unescaping({page, false, true, path});
            zevrin::TextEncoder plain({page, false, false, path});
            for (std::size_t n = 0; n <= 200; ++n) {
                const std::string bytes = random_record(rng, page, n, n % 3 == 0 ? 0 : 1 + n % 17);
                const std::vector<std::size_t> cut{n / 3};
                ASSERT_EQ(encode(unescaping, decode(escaping, bytes, 0, 0).text, cut).bytes, bytes)
                    << page_name(page) << " " << n;
                bool defined = true;
                for (const char c : bytes)
                    defined = defined &&
                              (page == nullptr || page->unicode[static_cast<unsigned char>(c)] !=
                                                      zevrin::CODEPAGE_UNDEFINED);
                if (!defined) continue;
                const Encoded back = encode(plain, decode(keeping, bytes, 0, 0).text, cut);
                ASSERT_EQ(back.fault.kind, zevrin::EncodeFault::none)
                    << page_name(page) << " " << n;
                ASSERT_EQ(back.bytes, bytes) << page_name(page) << " " << n;
            }
        }
}

// Faults, with the column where each begins and the bytes still written around them; the
// same however the text is cut into calls.
TEST(TextEncoder, FaultsHaveTheirColumnAndNothingIsMadeUp) {
    using Kind = zevrin::EncodeFault::Kind;
    const struct {
        const char *page;
        bool unescape;
        std::string text;
        std::string bytes;
        Kind kind;
        std::uint64_t column;
        char32_t character;
    } cases[] = {
        {"037", false, "AB", "\xC1\xC2", Kind::none, 0, 0},
        {"037", false,
         "\xC3\xA9"
         "A",
         "\x51\xC1", Kind::none, 0, 0},
        {"037", false,
         "ab\x80"
         "c",
         "\x81\x82\x83", Kind::invalid_utf8, 3, 0},
        {"037", false, "a\xC3", "\x81", Kind::invalid_utf8, 2, 0},
        {"037", false,
         "a\xC3"
         "b",
         "\x81\x82", Kind::invalid_utf8, 2, 0},
        {"037", false, "\xE0\x80\x80", "", Kind::invalid_utf8, 1, 0},
        {"037", false, "\xC0\xAF", "", Kind::invalid_utf8, 1, 0},
        {"037", false, "\xED\xA0\x80", "", Kind::invalid_utf8, 1, 0},
        {"037", false, "\xF4\x90\x80\x80", "", Kind::invalid_utf8, 1, 0},
        {"037", false,
         "\xF5"
         "a",
         "\x81", Kind::invalid_utf8, 1, 0},
        {"037", false, "\xC3\xA9\xFF", "\x51", Kind::invalid_utf8, 2, 0},
        // A sequence broken after E0 or ED must not narrow the next one: the valid
        // characters after the fault are still written.
        {"037", false,
         "a\xE0Z\xC3\x80"
         "b",
         "\x81\xE9\x64\x82", Kind::invalid_utf8, 2, 0},
        {"037", false,
         "a\xEDZ\xC3\xA9"
         "b",
         "\x81\xE9\x51\x82", Kind::invalid_utf8, 2, 0},
        {"037", false,
         "a\xE4\xB8\xAD"
         "b",
         "\x81\x82", Kind::unmapped, 2, U'\u4E2D'},
        {"037", false, "ab\xE2\x82\xAC", "\x81\x82", Kind::unmapped, 3, U'\u20AC'},
        {"1140", false, "ab\xE2\x82\xAC", "\x81\x82\x9F", Kind::none, 0, 0},
        {"037", false, "\xF0\x9F\x98\x80", "", Kind::unmapped, 1, U'\U0001F600'},
        {"037", false, "\\x41", "\xE0\xA7\xF4\xF1", Kind::none, 0, 0},
        {"037", true, "\\x41\\x4a\\\\", "\x41\x4A\xE0", Kind::none, 0, 0},
        {"037", true, "a\\q", "\x81\x98", Kind::bad_escape, 2, 0},
        {"037", true, "ab\\x4", "\x81\x82", Kind::bad_escape, 3, 0},
        {"037", true, "\\xG0", "\xC7\xF0", Kind::bad_escape, 1, 0},
        {"037", true, "\\", "", Kind::bad_escape, 1, 0},
        {"037", true, "\xC3\xA9\\x", "\x51", Kind::bad_escape, 2, 0},
        {"875", true, "\\x6A\\xFD", "\x6A\xFD", Kind::none, 0, 0},
        {"875", false, "\xCE\xB1", "\x8A", Kind::none, 0, 0},
        {"none", false, "a\xFF\\x41", "a\xFF\\x41", Kind::none, 0, 0},
        {"none", true, "a\xFF\\x41\\\\",
         "a\xFF"
         "A\\",
         Kind::none, 0, 0},
        {"none", true, "a\xFF\\y", "a\xFFy", Kind::bad_escape, 3, 0},
    };
    for (const auto &c : cases)
        for (const TextPath path : text_paths()) {
            zevrin::TextEncoder encoder({zevrin::find_codepage(c.page), false, c.unescape, path});
            for (std::size_t k = 0; k <= c.text.size(); ++k) {
                const Encoded got = encode(encoder, c.text, {k});
                EXPECT_EQ(got.bytes, c.bytes) << c.page << " " << c.text << " cut " << k;
                EXPECT_EQ(got.fault.kind, c.kind) << c.page << " " << c.text << " cut " << k;
                EXPECT_EQ(got.fault.column, c.column) << c.page << " " << c.text << " cut " << k;
                EXPECT_EQ(got.fault.character, c.character) << c.page << " " << c.text;
            }
        }
}

// The fast path and the byte-at-a-time path agree on long lines of mixed text, with the
// column of a fault far into the line.
TEST(TextEncoder, LongLinesOnEveryPathAgree) {
    std::mt19937 rng(3);
    const zevrin::CodePage *page = zevrin::find_codepage("1047");
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += rng() % 40 == 0 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + rng() % 26));
    zevrin::TextEncoder portable({page, false, false, TextPath::portable});
    const Encoded want = encode(portable, text + "\xE2\x82\xAC", {});
    EXPECT_EQ(want.fault.kind, zevrin::EncodeFault::unmapped);
    std::uint64_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(want.fault.column, characters + 1);
    for (const TextPath path : text_paths()) {
        zevrin::TextEncoder encoder({page, false, false, path});
        for (const std::size_t cut : {std::size_t{1}, std::size_t{63}, std::size_t{1000}}) {
            const Encoded got = encode(encoder, text + "\xE2\x82\xAC", {cut});
            EXPECT_EQ(got.bytes, want.bytes);
            EXPECT_EQ(got.fault.column, want.fault.column);
        }
    }
}

} // namespace
