// The framer: every format and layout built by the tests, fed in chunks of every size; the
// faults, the gaps and the rejects; the search for the next headers after a bad one.
#include "rec/record_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zevrin::FramingOptions;
using zevrin_test::Framed;
using zevrin_test::Layout;

const std::size_t CHUNKS[] = {0, 1, 2, 3, 4, 5, 7, 13, 64, 1000};

FramingOptions options(FramingOptions::Format format, Layout l = {},
                       FramingOptions::Blocks blocks = FramingOptions::blocks_auto,
                       std::size_t lrecl = 0) {
    FramingOptions o;
    o.format = format;
    o.little_endian = l.le;
    o.length_inclusive = l.inclusive;
    o.blocks = blocks;
    o.lrecl = lrecl;
    return o;
}

const Layout LAYOUTS[] = {{false, true}, {true, true}, {false, false}, {true, false}};

// Records of every shape: empty, one byte, long enough to span, blanks, zero bytes.
const std::vector<std::string> RECORDS = {"\xC1\xC2\xC3",
                                          "",
                                          "\x40",
                                          std::string(300, '\xC4'),
                                          std::string("\x00\x25\x15\x0D", 4),
                                          "\xF1\xF2\x40\x40",
                                          std::string(70, '\x00')};

// A file framed right in every chunking: the records come back, nothing else is said.
void expect_sound(const FramingOptions &o, const std::string &file,
                  const std::vector<std::string> &records, const std::string &what) {
    for (const std::size_t chunk : CHUNKS) {
        const Framed f = zevrin_test::frame(o, file, chunk);
        ASSERT_EQ(f.data(), records) << what << ", chunks of " << chunk;
        EXPECT_TRUE(f.faults.empty()) << what << ": " << f.faults[0].what;
        EXPECT_TRUE(f.gaps.empty()) << what;
        EXPECT_TRUE(zevrin_test::conserved(f, file)) << what;
        for (const auto &r : f.records) EXPECT_FALSE(r.truncated) << what;
    }
}

TEST(Framing, EveryVariableFormatAndLayout) {
    for (const Layout &l : LAYOUTS) {
        for (const auto blocks :
             {FramingOptions::blocks_auto, FramingOptions::blocks_yes, FramingOptions::blocks_no}) {
            const bool with_blocks = blocks == FramingOptions::blocks_yes;
            const std::string what = std::string(l.rdw_name()) + " bdw " +
                                     (blocks == FramingOptions::blocks_auto ? "auto"
                                      : with_blocks                         ? "yes"
                                                                            : "no");
            for (const std::size_t per_block : {std::size_t{1}, std::size_t{3}}) {
                const std::size_t k = with_blocks ? per_block : 0;
                expect_sound(options(FramingOptions::variable, l, blocks),
                             zevrin_test::v_file(l, RECORDS, k), RECORDS, "V " + what);
                // Spanned files read V and VS records alike; segments join.
                for (const std::size_t segment :
                     {std::size_t{1}, std::size_t{64}, std::size_t{1000}})
                    expect_sound(options(FramingOptions::spanned, l, blocks),
                                 zevrin_test::vs_file(l, RECORDS, segment, k), RECORDS,
                                 "VS " + what);
            }
            // auto finds the blocks that are there.
            if (blocks == FramingOptions::blocks_auto) {
                expect_sound(options(FramingOptions::variable, l, blocks),
                             zevrin_test::v_file(l, RECORDS, 2), RECORDS, "VB " + what);
                expect_sound(options(FramingOptions::spanned, l, blocks),
                             zevrin_test::vs_file(l, RECORDS, 50, 4), RECORDS, "VBS " + what);
            }
        }
    }
}

TEST(Framing, ExtendedBlockDescriptorWord) {
    const Layout l;
    const std::string body =
        zevrin_test::word(l, 3) + "\xC1\xC2\xC3" + zevrin_test::word(l, 1) + "\xC4";
    const std::string file = zevrin_test::extended_bdw(l, body.size()) + body +
                             zevrin_test::word(l, 4 + 2) + zevrin_test::word(l, 2) + "\xC5\xC6";
    for (const auto blocks : {FramingOptions::blocks_auto, FramingOptions::blocks_yes})
        expect_sound(options(FramingOptions::variable, l, blocks), file,
                     {"\xC1\xC2\xC3", "\xC4", "\xC5\xC6"}, "extended BDW");
}

TEST(Framing, FixedRecordsOfAnyLength) {
    for (const std::size_t lrecl :
         {std::size_t{1}, std::size_t{3}, std::size_t{100}, std::size_t{5000}}) {
        std::string file;
        std::vector<std::string> records;
        for (std::size_t k = 0; k < 7; ++k) {
            records.emplace_back(lrecl, static_cast<char>(0xC1 + k));
            file += records.back();
        }
        expect_sound(options(FramingOptions::fixed, {}, FramingOptions::blocks_no, lrecl), file,
                     records, "F " + std::to_string(lrecl));
    }
    expect_sound(options(FramingOptions::fixed, {}, FramingOptions::blocks_no, 8), "", {}, "empty");
}

// A spanned record whose segments lie in different blocks comes out whole, in pieces given
// in order, and its start is the offset of its first segment.
TEST(Framing, SpannedRecordsAcrossBlocks) {
    const Layout l;
    const std::vector<std::string> records = {std::string(1000, '\xC1'), "\xC2",
                                              std::string(77, '\xC3')};
    const std::string file = zevrin_test::vs_file(l, records, 30, 2);
    expect_sound(options(FramingOptions::spanned, l, FramingOptions::blocks_yes), file, records,
                 "VBS");
    const Framed f = zevrin_test::frame(options(FramingOptions::spanned, l), file, 7);
    EXPECT_EQ(f.records[0].offset, 4u);
}

struct FaultCase {
    const char *name;
    FramingOptions o;
    std::string file;
    std::vector<std::string> records; // as they come out
    std::vector<std::uint64_t> fault_offsets;
    std::vector<zevrin_test::Gap> gaps;
    std::size_t truncated; // the index of the one record cut short, or ~0
};

TEST(Framing, FaultsGapsAndRejects) {
    const Layout ibm;
    const FramingOptions v = options(FramingOptions::variable, ibm, FramingOptions::blocks_no);
    const FramingOptions vb = options(FramingOptions::variable, ibm, FramingOptions::blocks_yes);
    const FramingOptions vs = options(FramingOptions::spanned, ibm, FramingOptions::blocks_no);
    const std::string a = zevrin_test::word(ibm, 2) + "\xC1\xC1";
    const std::string b = zevrin_test::word(ibm, 3) + "\xC2\xC2\xC2";
    const std::string c = zevrin_test::word(ibm, 1) + "\xC3";
    const std::string bad_reserved = std::string("\x00\x06\x00\x01\xD1\xD1", 6);
    const std::string too_short = std::string("\x00\x03\x00\x00\xD1\xD1", 6);
    const std::size_t none = ~std::size_t{0};
    const FaultCase cases[] = {
        {"reserved byte",
         v,
         a + bad_reserved + b + c,
         {"\xC1\xC1", "\xC2\xC2\xC2", "\xC3"},
         {6},
         {{6, 6}},
         none},
        {"length below the minimum",
         v,
         a + too_short + b + c,
         {"\xC1\xC1", "\xC2\xC2\xC2", "\xC3"},
         {6},
         {{6, 6}},
         none},
        // No chain of three headers, nor one to the end: all of it is rejected.
        {"garbage to the end", v, a + "\xFF\xFF\xFF\xFF\xFF", {"\xC1\xC1"}, {6}, {{6, 5}}, none},
        {"the end inside a header",
         v,
         a + std::string("\x00\x05", 2),
         {"\xC1\xC1"},
         {6},
         {{6, 2}},
         none},
        {"the last record cut short",
         v,
         a + zevrin_test::word(ibm, 9) + "\xC5\xC5",
         {"\xC1\xC1", "\xC5\xC5"},
         {6},
         {},
         1},
        // A record running past its block: the rest of the block goes, the next block reads.
        {"record past its block",
         vb,
         zevrin_test::word(ibm, 6 + 4) + a + zevrin_test::word(ibm, 5) + "\xC9\xC9" +
             zevrin_test::word(ibm, b.size()) + b + zevrin_test::word(ibm, c.size()) + c,
         {"\xC1\xC1", "\xC2\xC2\xC2", "\xC3"},
         {10},
         {{10, 6}},
         none},
        {"block cut short", vb, zevrin_test::word(ibm, 6 + 20) + a, {"\xC1\xC1"}, {0}, {}, none},
        // A complete segment where the last one was due: the open record ends short there,
        // and the complete one is read, no byte skipped.
        {"segment out of sequence",
         vs,
         zevrin_test::word(ibm, 2, 1) + "\xC1\xC1" + zevrin_test::word(ibm, 1, 0) + "\xC2" + b + c,
         {"\xC1\xC1", "\xC2", "\xC2\xC2\xC2", "\xC3"},
         {6},
         {},
         0},
        // A last segment with no first: skipped to the next record.
        {"last segment first",
         vs,
         zevrin_test::word(ibm, 2, 2) + "\xC1\xC1" + b + c,
         {"\xC2\xC2\xC2", "\xC3"},
         {0},
         {{0, 6}},
         none},
        {"short fixed record",
         options(FramingOptions::fixed, ibm, FramingOptions::blocks_no, 4),
         "\xC1\xC1\xC1\xC1\xC2\xC2",
         {"\xC1\xC1\xC1\xC1", "\xC2\xC2"},
         {4},
         {},
         1},
    };
    for (const FaultCase &t : cases) {
        for (const std::size_t chunk : CHUNKS) {
            const Framed f = zevrin_test::frame(t.o, t.file, chunk);
            const std::string what = std::string(t.name) + ", chunks of " + std::to_string(chunk);
            EXPECT_EQ(f.data(), t.records) << what;
            std::vector<std::uint64_t> offsets;
            for (const auto &x : f.faults) offsets.push_back(x.offset);
            EXPECT_EQ(offsets, t.fault_offsets) << what;
            ASSERT_EQ(f.gaps.size(), t.gaps.size()) << what;
            for (std::size_t k = 0; k < t.gaps.size(); ++k) {
                EXPECT_EQ(f.gaps[k].offset, t.gaps[k].offset) << what;
                EXPECT_EQ(f.gaps[k].length, t.gaps[k].length) << what;
            }
            for (std::size_t k = 0; k < f.records.size(); ++k)
                EXPECT_EQ(f.records[k].truncated, k == t.truncated) << what << ", record " << k;
            EXPECT_TRUE(zevrin_test::conserved(f, t.file)) << what;
        }
    }
}

TEST(Framing, FaultNamesTheHeaderBytes) {
    const Layout ibm;
    const std::string file =
        zevrin_test::word(ibm, 1) + "\xC1" + std::string("\x00\x06\x00\x01", 4);
    const Framed f = zevrin_test::frame(options(FramingOptions::variable), file);
    ASSERT_EQ(f.faults.size(), 1u);
    EXPECT_EQ(f.faults[0].header, std::string("\x00\x06\x00\x01", 4));
    EXPECT_EQ(f.faults[0].what, "a record descriptor word with non-zero bytes 3 and 4");
}

// One byte of a small file changed to each of a few values, at every position: whatever
// the framer makes of it, no byte is lost or made up. In a blocked file, damage anywhere but
// in the length of a block descriptor word (which moves where the next block is looked for,
// and nothing can tell) stays in its block: the blocks after it come out as they were. In
// a file without blocks a header whose reserved bytes are spoilt is skipped with its
// record, and no more.
TEST(Framing, ResynchronisesAfterDamageAtEveryPosition) {
    for (const Layout &l : LAYOUTS) {
        const std::vector<std::string> records = zevrin_test::text_records(24, 3, 40);
        const std::size_t per_block = 4;
        const std::string vb = zevrin_test::v_file(l, records, per_block);
        // Where each block starts, to tell which records lie after a position.
        std::vector<std::size_t> block_ends;
        for (std::size_t at = 0, k = 0; k < records.size(); k += per_block) {
            std::size_t body = 0;
            for (std::size_t j = k; j < k + per_block; ++j) body += 4 + records[j].size();
            at += 4 + body;
            block_ends.push_back(at);
        }
        for (std::size_t p = 0; p < vb.size(); ++p) {
            for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                std::string damaged = vb;
                damaged[p] = static_cast<char>(value);
                const Framed f = zevrin_test::frame(
                    options(FramingOptions::variable, l, FramingOptions::blocks_yes), damaged,
                    p % 2 == 0 ? 0 : 5);
                ASSERT_TRUE(zevrin_test::conserved(f, damaged)) << l.rdw_name() << " at " << p;
                std::size_t block = 0;
                while (block_ends[block] <= p) ++block;
                const std::size_t block_start = block == 0 ? 0 : block_ends[block - 1];
                if (p < block_start + 2) continue;
                const std::size_t after = records.size() - (block + 1) * per_block;
                const std::vector<std::string> got = f.data();
                ASSERT_GE(got.size(), after) << l.rdw_name() << " at " << p;
                EXPECT_TRUE(std::equal(records.end() - static_cast<std::ptrdiff_t>(after),
                                       records.end(),
                                       got.end() - static_cast<std::ptrdiff_t>(after)))
                    << l.rdw_name() << " at " << p << " value " << int(value);
            }
        }
        const std::string v = zevrin_test::v_file(l, records);
        for (std::size_t k = 0, at = 0; k < records.size(); at += 4 + records[k].size(), ++k) {
            std::string damaged = v;
            damaged[at + 3] = '\x01';
            const Framed f = zevrin_test::frame(
                options(FramingOptions::variable, l, FramingOptions::blocks_no), damaged, 3);
            std::vector<std::string> expected = records;
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k));
            EXPECT_EQ(f.data(), expected) << l.rdw_name() << " record " << k;
            ASSERT_EQ(f.gaps.size(), 1u);
            EXPECT_EQ(f.gaps[0].offset, at);
            EXPECT_EQ(f.gaps[0].length, 4 + records[k].size());
            EXPECT_TRUE(zevrin_test::conserved(f, damaged));
        }
    }
}

// Garbage that looks like headers at every step, and a long run of bytes that never do:
// the search holds a bounded window, and still loses nothing.
TEST(Framing, LongGapsAndHostileInput) {
    const Layout ibm;
    const std::string tail = zevrin_test::v_file(ibm, {"\xC1", "\xC2", "\xC3"});
    std::string file = std::string(3 * zevrin::Framer::WINDOW_SIZE + 17, '\xFF') + tail;
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{4096}, std::size_t{999}}) {
        const Framed f = zevrin_test::frame(
            options(FramingOptions::variable, ibm, FramingOptions::blocks_no), file, chunk);
        EXPECT_EQ(f.data(), (std::vector<std::string>{"\xC1", "\xC2", "\xC3"}));
        ASSERT_EQ(f.gaps.size(), 1u);
        EXPECT_EQ(f.gaps[0].length, file.size() - tail.size());
        EXPECT_TRUE(zevrin_test::conserved(f, file));
    }
    // Two plausible headers, then nonsense, again and again: each candidate is given up at
    // the third header, and everything goes to the rejects.
    std::string lure;
    while (lure.size() < 200000)
        lure += std::string("\x00\x05\x00\x00\xC1\x00\x04\x00\x00\xFF", 10);
    const Framed f =
        zevrin_test::frame(options(FramingOptions::variable, ibm, FramingOptions::blocks_no),
                           std::string("\xFF\xFF\xFF\xFF", 4) + lure, 4096);
    EXPECT_TRUE(f.records.empty());
    EXPECT_EQ(f.rejects.size(), lure.size() + 4);
}

// A blocked file whose first record descriptor word is damaged: --bdw auto must not take
// every block for one record without a word. The damage is a fault, and the blocks after it
// read as blocks.
TEST(Framing, AutoBlocksWithADamagedFirstRecord) {
    const Layout l{};
    std::string file = zevrin_test::v_file(l, zevrin_test::text_records(40), 5);
    file[7] = '\x01'; // the reserved byte of the first record's descriptor word
    for (const std::size_t chunk : CHUNKS) {
        const Framed f = zevrin_test::frame(options(FramingOptions::variable), file, chunk);
        EXPECT_FALSE(f.faults.empty()) << "chunks of " << chunk;
        EXPECT_GE(f.records.size(), 35u) << "chunks of " << chunk;
        EXPECT_TRUE(zevrin_test::conserved(f, file)) << "chunks of " << chunk;
    }
}

} // namespace
