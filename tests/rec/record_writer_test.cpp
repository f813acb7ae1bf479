// The record writer alone: lines of bytes in, the dataset's bytes out, for every format, with
// the block and segment boundaries worked out by hand; each case fed whole and byte by byte,
// since how a line arrives must not move a boundary.
#include "rec/record_writer.h"
#include "rec/written.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zevrin::RecordWriter;
using zevrin::WriterOptions;

using zevrin_test::StringSink;

// A descriptor word in IBM's layout: big-endian length with the header, segment bits, zero.
std::string word(std::size_t length, int segment = 0) {
    // Each byte is the value cast to char, so only the low 16 bits of length survive; word(7)
    // gives 00 07 00 00, and a segment value lands in the third byte.
    return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
            static_cast<char>(segment), '\0'};
}
// A record or segment behind its descriptor word.
std::string unit(const std::string &data, int segment = 0) {
    // The length counts the four-byte word itself: unit("abc") is 00 07 00 00 followed by abc.
    return word(data.size() + 4, segment) + data;
}
// A block behind its BDW.
std::string block(const std::string &content) {
    // The BDW length also counts its own four bytes: block(unit("abc")) starts with 00 0B, which
    // is 4 plus the 7 of the unit.
    return word(content.size() + 4) + content;
}

// These are the values of the third descriptor byte, which the spanning test reads back and
// compares against.
const int F = 1, L = 2, M = 3; // first, last, middle segments; 0, the default, complete

// The default pad 0x40 is the byte that '@' is in ASCII, which is why the expected F outputs below
// are padded with '@'.
WriterOptions fixed(std::size_t lrecl, unsigned char pad = 0x40) {
    WriterOptions o;
    o.format = WriterOptions::fixed;
    o.lrecl = lrecl;
    o.pad = pad;
    return o;
}

// recfm V VB VS VBS as the encoder sets them up; span adds --long span.
WriterOptions variable(const std::string &recfm, std::size_t blksize, bool bdw, bool span = false) {
    WriterOptions o;
    o.blocked = recfm.find('B') != std::string::npos;
    o.spanned_format = recfm.find('S') != std::string::npos;
    // spanned follows either the S of the format or span, but spanned_format only the S; so "V"
    // with span is still a V file, yet it may split a record too long for a block.
    o.spanned = o.spanned_format || span;
    o.blksize = blksize;
    o.bdw = bdw;
    return o;
}

// One case: the writer's options, the lines fed to it, the exact bytes it must produce, and the
// cut flag expected after each line.
struct Case {
    const char *what;
    WriterOptions options;
    std::vector<std::string> lines;
    std::string expected;
    std::vector<bool> cut; // for each line, whether it was cut
};

std::string s(std::size_t n, char c) {
    return std::string(n, c);
}

// VBS at blksize 20 shows the segment arithmetic: unit("aaaaa") takes 9 of the 16 bytes after the
// BDW, so 7 remain, a 4-byte word and 3 bytes of b (first). A fresh block carries 4 + 12 (middle).
// The last 3 bytes (7) and unit("c") (5) then fill 16 again.
std::vector<Case> cases() {
    // V without BDW in three RDW layouts: le keeps the inclusive length in reverse byte order (07
    // 00 for abc); excl keeps IBM order but counts only the data (00 03); le_excl does both (03
    // 00).
    WriterOptions le = variable("V", 32760, false);
    le.little_endian = true;
    WriterOptions excl = le;
    excl.little_endian = false;
    excl.exclusive = true;
    WriterOptions le_excl = le;
    le_excl.exclusive = true;
    // With blksize 20 a block has 16 bytes after its BDW. Two 8-byte units fill it exactly. Units
    // of 9 and 11 need 20, so the second moves. After a 12-byte unit only 4 bytes remain, less
    // than an RDW and one byte. A record can hold at most 20 - 4 - 4 = 12 bytes, so 13 x's are cut
    // to 12.
    return {
        {"F pads with the blank, an empty line is a blank record",
         fixed(4),
         {"ab", "", "abcd"},
         "ab@@@@@@abcd",
         {false, false, false}},
        {"F with --codepage none pads with 0x20", fixed(3, 0x20), {"a"}, "a  ", {false}},
        {"F cuts a longer line and says so", fixed(3), {"abcdef", "xy"}, "abcxy@", {true, false}},
        {"F of a large LRECL pads past any buffer",
         fixed(70000),
         {"a"},
         "a" + s(69999, '@'),
         {false}},
        {"V without BDW: RDWs alone, an empty line is one blank",
         variable("V", 32760, false),
         {"abc", ""},
         unit("abc") + unit("@"),
         {false, false}},
        {"V with BDW: one record a block",
         variable("V", 32760, true),
         {"abc", "de"},
         block(unit("abc")) + block(unit("de")),
         {false, false}},
        {"VB fills a block exactly, then starts the next",
         variable("VB", 20, true),
         {"aaaa", "bbbb", "cc"},
         block(unit("aaaa") + unit("bbbb")) + block(unit("cc")),
         {false, false, false}},
        {"VB moves a record that does not fit to the next block whole",
         variable("VB", 20, true),
         {"aaaaa", "bbbbbbb"},
         block(unit("aaaaa")) + block(unit("bbbbbbb")),
         {false, false}},
        {"VB with fewer than 5 bytes left starts a new block",
         variable("VB", 20, true),
         {"aaaaaaaa", "b"},
         block(unit("aaaaaaaa")) + block(unit("b")),
         {false, false}},
        {"VB cuts a record longer than a block",
         variable("VB", 20, true),
         {"a", s(13, 'x'), "b"},
         block(unit("a")) + block(unit(s(12, 'x'))) + block(unit("b")),
         {false, true, false}},
        {"VB without BDW: the same records, no block words",
         variable("VB", 20, false),
         {"aaaaa", "bbbbbbb"},
         unit("aaaaa") + unit("bbbbbbb"),
         {false, false}},
        {"VBS fills each block: first, middle and last segments",
         variable("VBS", 20, true),
         {"aaaaa", s(18, 'b'), "c"},
         block(unit("aaaaa") + unit("bbb", F)) + block(unit(s(12, 'b'), M)) +
             block(unit("bbb", L) + unit("c")),
         {false, false, false}},
        {"VBS: a record that ends with its block",
         variable("VBS", 20, true),
         {s(12, 'a'), "b"},
         block(unit(s(12, 'a'))) + block(unit("b")),
         {false, false}},
        {"VS: one segment a block",
         variable("VS", 16, true),
         {s(11, 'a'), "z"},
         block(unit(s(8, 'a'), F)) + block(unit("aaa", L)) + block(unit("z")),
         {false, false}},
        {"VS: a record of exactly two blocks",
         variable("VS", 16, true),
         {s(16, 'a')},
         block(unit(s(8, 'a'), F)) + block(unit(s(8, 'a'), L)),
         {false}},
        {"V --long span: a long record alone is spanned",
         variable("V", 16, false, true),
         {"ab", s(11, 'a')},
         unit("ab") + unit(s(8, 'a'), F) + unit("aaa", L),
         {false, false}},
        {"VB --long span: a record that fits a block moves, a longer one spans",
         variable("VB", 20, true, true),
         {"aaaaa", "bbbbbbb", s(30, 'c')},
         block(unit("aaaaa")) + block(unit("bbbbbbb")) + block(unit(s(12, 'c'), F)) +
             block(unit(s(12, 'c'), M)) + block(unit(s(6, 'c'), L)),
         {false, false, false}},
        {"le RDW", le, {"abc"}, std::string("\x07\0\0\0abc", 7), {false}},
        {"ibm-excl RDW", excl, {"abc"}, std::string("\0\x03\0\0abc", 7), {false}},
        {"le-excl RDW", le_excl, {"abc"}, std::string("\x03\0\0\0abc", 7), {false}},
    };
}

// Feeds each line in pieces of at most piece bytes; returns the bytes and the cut flags.
std::string write(const Case &c, std::size_t piece, std::vector<bool> *cut) {
    // The sink collects every byte the writer emits; each line is given through add calls, closed
    // by end, and cut is read right after that line's end.
    StringSink sink;
    RecordWriter writer(c.options, sink);
    cut->clear();
    for (const std::string &line : c.lines) {
        const auto *p = reinterpret_cast<const unsigned char *>(line.data());
        // An empty line runs no add at all, so end alone must produce the record; with piece ~0
        // the first step passes the whole line, and at then wraps past the size and stops the
        // loop.
        for (std::size_t at = 0; at < line.size(); at += piece)
            EXPECT_TRUE(writer.add(p + at, std::min(piece, line.size() - at)));
        EXPECT_TRUE(writer.end());
        cut->push_back(writer.cut());
    }
    // finish runs once, after the last line, and its result is checked before the bytes are
    // compared.
    EXPECT_TRUE(writer.finish());
    return sink.bytes;
}

TEST(RecordWriter, EveryFormatByteForByte) {
    for (const Case &c : cases()) {
        // Pieces of 1 and 3 bytes split lines at every point, while ~0 gives each line whole; all
        // three must yield the same bytes and flags.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, ~std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            std::vector<bool> cut;
            EXPECT_EQ(write(c, piece, &cut), c.expected);
            EXPECT_EQ(cut, c.cut);
        }
    }
}

// The descriptor words of a spanned file, read back: every block within its size, the
// segments in order, and the record whole. One record of 1 MiB, never held whole.
TEST(RecordWriter, LongRecordSpansBlocksAtEveryBlockSize) {
    std::string record;
    for (std::size_t k = 0; k < (1u << 20); ++k) record += static_cast<char>('a' + k % 23);
    // 9 is the smallest size the encoder accepts, leaving a block room for one BDW, one RDW and
    // one data byte; 27998 and 32760 are the usual large sizes.
    for (std::size_t blksize :
         {std::size_t{9}, std::size_t{100}, std::size_t{27998}, std::size_t{32760}}) {
        SCOPED_TRACE(blksize);
        StringSink sink;
        RecordWriter writer(variable("VBS", blksize, true), sink);
        const auto *p = reinterpret_cast<const unsigned char *>(record.data());
        // The record is fed in 4000-byte pieces, so no single add ever carries it whole.
        for (std::size_t at = 0; at < record.size(); at += 4000)
            ASSERT_TRUE(writer.add(p + at, std::min<std::size_t>(4000, record.size() - at)));
        ASSERT_TRUE(writer.end());
        ASSERT_TRUE(writer.finish());
        const auto *b = reinterpret_cast<const unsigned char *>(sink.bytes.data());
        std::string joined;
        std::vector<int> segments;
        for (std::size_t at = 0; at < sink.bytes.size();) {
            // Each block's BDW holds its big-endian length in its first two bytes and zeros after
            // them; the units inside are then walked up to the block's end.
            const std::size_t size = std::size_t{b[at]} << 8 | b[at + 1];
            ASSERT_LE(size, blksize);
            ASSERT_EQ(b[at + 2] | b[at + 3], 0);
            for (std::size_t u = at + 4; u < at + size;) {
                const std::size_t len = std::size_t{b[u]} << 8 | b[u + 1];
                // A length of at least 5 means every segment carries at least one data byte; its
                // third byte is taken as the segment kind.
                ASSERT_GE(len, 5u);
                segments.push_back(b[u + 2]);
                joined.append(sink.bytes, u + 4, len - 4);
                u += len;
                // A segment must end within its block, never run into the next one.
                ASSERT_LE(u, at + size);
            }
            at += size;
        }
        EXPECT_EQ(joined, record);
        // A 1 MiB record is longer than any of these blocks, so there must be at least two
        // segments: the first marked F, the last L, and every one between M.
        ASSERT_GE(segments.size(), 2u);
        EXPECT_EQ(segments.front(), F);
        EXPECT_EQ(segments.back(), L);
        for (std::size_t k = 1; k + 1 < segments.size(); ++k) ASSERT_EQ(segments[k], M);
    }
}

TEST(RecordWriter, OutputFailureStops) {
    for (const WriterOptions &o : {fixed(4), variable("V", 32760, false)}) {
        StringSink sink;
        // The sink is set to fail from its first byte, so the run below must report a failure.
        sink.fail_after = 0;
        RecordWriter writer(o, sink);
        const unsigned char a[] = {'a', 'b'};
        const bool added = writer.add(a, 2);
        // The failure may show on add or only on end; end is called only when add succeeded, and
        // at least one of them must return false.
        EXPECT_FALSE(added && writer.end());
    }
}

} // namespace
