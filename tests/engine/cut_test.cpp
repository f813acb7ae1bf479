// The record cutters on their own: fixed cases, then random inputs cut at random places.
#include "engine/copy.h"
#include "engine/match.h"
#include "engine/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using zevrin::COPY_SLACK;
using zevrin_test::model_fixed;
using zevrin_test::model_pattern;
using zevrin_test::pattern_paths;

enum class Mode { fixed, pattern };

// Feeds the input to a cutter in pieces of the given sizes (cycled) and ends the last record
// as the copy loop does. The pieces sit in buffers with the slack the cutters need, filled
// with bytes that must never reach the output. After each piece the pattern cutter must have
// written the model's output for the input so far, every complete record ended, a full one
// included: only the open record's CR LF may be missing, and *reclen is that record's length.
std::string cut(Mode mode, const std::string &in, std::size_t arg,
                const std::vector<std::size_t> &pieces, int path = zevrin::EMIT_AUTO) {
    const auto pattern = static_cast<unsigned char>(arg);
    const std::string want = mode == Mode::pattern ? model_pattern(in, pattern) : "";
    std::size_t open = 0;  // the model's open record after pos bytes
    std::size_t ended = 0; // and the number of records it has ended
    std::string out;
    std::size_t reclen = 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < in.size(); ++i) {
        const std::size_t n = std::min(pieces[i % pieces.size()], in.size() - pos);
        std::vector<unsigned char> src(n + COPY_SLACK, '#');
        std::copy(in.begin() + static_cast<std::ptrdiff_t>(pos),
                  in.begin() + static_cast<std::ptrdiff_t>(pos + n), src.begin());
        std::vector<unsigned char> dst(3 * n + COPY_SLACK);
        const std::size_t made =
            mode == Mode::fixed
                ? zevrin::cut_fixed(src.data(), n, dst.data(), &reclen, arg)
                : zevrin::cut_pattern(src.data(), n, dst.data(), &reclen, pattern, path);
        out.append(reinterpret_cast<const char *>(dst.data()), made);
        for (const std::size_t end = pos + n; pos < end; ++pos) {
            const bool ends = static_cast<unsigned char>(in[pos]) == pattern ||
                              open + 1 == zevrin::RECORD_BUFFER_SIZE;
            open = ends ? 0 : open + 1;
            ended += ends;
        }
        // A full record is ended by the call that fills it, not by the next one.
        EXPECT_LT(reclen, zevrin::RECORD_BUFFER_SIZE) << "after " << pos << " bytes";
        if (mode == Mode::fixed) continue;
        EXPECT_EQ(reclen, open) << "after " << pos << " bytes";
        EXPECT_EQ(out.size(), pos + 2 * ended) << "after " << pos << " bytes";
        EXPECT_EQ(out.compare(out.size() - made, made, want, out.size() - made, made), 0)
            << "after " << pos << " bytes";
    }
    if (reclen > 0) out += "\r\n";
    return out;
}

struct CutCase {
    Mode mode;
    std::string in;
    std::size_t arg; // length, or the pattern byte
    std::string out;
};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

const std::vector<CutCase> &cut_cases() {
    static const std::vector<CutCase> cases = {
        {Mode::fixed, "", 4, ""},
        {Mode::fixed, "ABCDEFGHIJ", 4, "ABCD\r\nEFGH\r\nIJ\r\n"},
        {Mode::fixed, "ABCDEFGH", 4, "ABCD\r\nEFGH\r\n"},
        {Mode::fixed, "abc", 1, "a\r\nb\r\nc\r\n"},
        {Mode::fixed, "AB\r\nCD", 3, "AB\r\r\n\nCD\r\n"},
        {Mode::fixed,
         std::string("A\x1A"
                     "B\0C",
                     5),
         2, std::string("A\x1A\r\nB\0\r\nC\r\n", 11)},
        {Mode::fixed, repeat('x', 600), 255,
         repeat('x', 255) + "\r\n" + repeat('x', 255) + "\r\n" + repeat('x', 90) + "\r\n"},
        {Mode::fixed, repeat('y', 1025), 1024, repeat('y', 1024) + "\r\ny\r\n"},
        {Mode::fixed, repeat('y', 2048), 1024,
         repeat('y', 1024) + "\r\n" + repeat('y', 1024) + "\r\n"},
        {Mode::pattern, "", '\'', ""},
        {Mode::pattern, "UNB+X'UNH+Y'UNT+Z'", '\'', "UNB+X'\r\nUNH+Y'\r\nUNT+Z'\r\n"},
        {Mode::pattern, "A'B", '\'', "A'\r\nB\r\n"},
        {Mode::pattern, "''", '\'', "'\r\n'\r\n"},
        {Mode::pattern, "A?'B'", '\'', "A?'\r\nB'\r\n"},
        {Mode::pattern, "A'\r\nB'", '\'', "A'\r\n\r\nB'\r\n"},
        {Mode::pattern,
         "caf\xE9"
         "x\xE9",
         0xE9, "caf\xE9\r\nx\xE9\r\n"},
        {Mode::pattern, std::string("a\0b\0", 4), 0, std::string("a\0\r\nb\0\r\n", 8)},
        {Mode::pattern, repeat('z', 1024 + 5), '\'', repeat('z', 1024) + "\r\nzzzzz\r\n"},
        {Mode::pattern, repeat('z', 2048), '\'',
         repeat('z', 1024) + "\r\n" + repeat('z', 1024) + "\r\n"},
        {Mode::pattern, repeat('z', 1023) + "'", '\'', repeat('z', 1023) + "'\r\n"},
        {Mode::pattern, repeat('z', 1023) + "'q", '\'', repeat('z', 1023) + "'\r\nq\r\n"},
        {Mode::pattern, repeat('z', 1024) + "'", '\'', repeat('z', 1024) + "\r\n'\r\n"},
        // Full records next to pattern bytes, and a pattern byte as the 1024th.
        {Mode::pattern, "'" + repeat('z', 2048) + "'", '\'',
         "'\r\n" + repeat('z', 1024) + "\r\n" + repeat('z', 1024) + "\r\n'\r\n"},
        {Mode::pattern, repeat('z', 1023) + "'" + repeat('z', 1024), '\'',
         repeat('z', 1023) + "'\r\n" + repeat('z', 1024) + "\r\n"},
        {Mode::pattern, repeat('\'', 300), '\'',
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "'\r\n";
             return s;
         }()},
    };
    return cases;
}

// Every case, whole and in pieces of many sizes, and the pattern cases through every path:
// the output must not depend on where the input was cut nor on how it was written.
TEST(Cut, CasesInEveryPieceSize) {
    const std::vector<std::vector<std::size_t>> piece_sizes = {
        {1u << 20}, {1},  {2},  {3, 1, 7}, {31},   {32},  {33},
        {63},       {64}, {65}, {1023},    {1024}, {1025}};
    for (const CutCase &c : cut_cases())
        for (int path : c.mode == Mode::pattern ? pattern_paths() : std::vector<int>{-1})
            for (const auto &pieces : piece_sizes)
                EXPECT_EQ(cut(c.mode, c.in, c.arg, pieces, path), c.out)
                    << (c.mode == Mode::fixed ? "fixed " : "pattern ") << c.arg << " path " << path
                    << " pieces " << pieces[0] << " input of " << c.in.size() << " bytes";
}

std::string random_bytes(std::mt19937 &rng, std::size_t n, unsigned char pattern, double density) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution hit(density);
    std::string s(n, '\0');
    for (char &c : s) {
        int b = byte(rng);
        if (b == pattern) b ^= 1; // the pattern appears only where density puts it
        c = static_cast<char>(hit(rng) ? pattern : b);
    }
    return s;
}

TEST(Cut, RandomFixedMatchesModel) {
    std::mt19937 rng(1);
    const std::size_t lengths[] = {1, 2, 3, 31, 32, 33, 63, 64, 65, 80, 255, 1023, 1024};
    for (std::size_t length : lengths)
        for (std::size_t pieces : {1, 7, 100, 4096, 200000}) {
            const std::string in = random_bytes(rng, 5000 + rng() % 3000, 0, 0);
            ASSERT_EQ(cut(Mode::fixed, in, length, {pieces}), model_fixed(in, length))
                << "length " << length << " pieces " << pieces;
        }
}

TEST(Cut, RandomPatternMatchesModel) {
    std::mt19937 rng(2);
    // From a pattern in every other byte to none at all, so that records of every length
    // up to the limit occur, inside 64-byte blocks and across them.
    const double densities[] = {0.5, 0.1, 1.0 / 30, 1.0 / 200, 1.0 / 900, 1.0 / 3000, 0.0};
    for (double density : densities)
        for (unsigned pattern : {0x27u, 0x00u, 0xFFu})
            for (std::size_t pieces : {1, 5, 64, 1000, 4096, 200000}) {
                const std::string in = random_bytes(rng, 6000 + rng() % 6000,
                                                    static_cast<unsigned char>(pattern), density);
                const std::string want = model_pattern(in, pattern);
                for (int path : pattern_paths())
                    ASSERT_EQ(cut(Mode::pattern, in, pattern, {pieces}, path), want)
                        << "density " << density << " pattern " << pattern << " pieces " << pieces
                        << " path " << path;
            }
}

// The emit kernel on its own, as any scan would drive it: any mask of ends, any length, each
// terminator, every path, against the obvious byte loop.
TEST(EmitRecords, MatchesByteLoop) {
    struct Eol {
        zevrin::Eol eol;
        const char *bytes;
    };
    const Eol eols[] = {
        {zevrin::Eol::crlf, "\r\n"}, {zevrin::Eol::lf, "\n"}, {zevrin::Eol::none, ""}};
    std::mt19937_64 rng(11);
    // Masks from empty to full, so that blocks hold every number of ends.
    const std::uint64_t fixed_masks[] = {0,
                                         ~std::uint64_t{0},
                                         1,
                                         std::uint64_t{1} << 63,
                                         0x8000000000000001,
                                         0x5555555555555555,
                                         0xFF00FF};
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = round < 130 ? static_cast<std::size_t>(round) : rng() % 5000;
        std::vector<std::uint64_t> ends((n + 63) / 64);
        for (std::uint64_t &mask : ends) {
            const unsigned pick = rng() % 10;
            mask = pick < 7 ? fixed_masks[pick] : rng() & rng() & (pick == 9 ? rng() : ~0ull);
        }
        if (n % 64 != 0) ends.back() &= (std::uint64_t{1} << n % 64) - 1;
        std::vector<unsigned char> in(n + 128);
        for (unsigned char &b : in) b = static_cast<unsigned char>(rng());
        for (const Eol &e : eols) {
            std::string want;
            for (std::size_t i = 0; i < n; ++i) {
                want += static_cast<char>(in[i]);
                if (ends[i / 64] >> i % 64 & 1) want += e.bytes;
            }
            for (int path : pattern_paths()) {
                std::vector<unsigned char> out(3 * n + 128, '#');
                const unsigned char *end =
                    zevrin::emit_records(out.data(), in.data(), n, ends.data(), e.eol, path);
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(out.data()),
                                      static_cast<std::size_t>(end - out.data())),
                          want)
                    << "round " << round << " n " << n << " eol " << static_cast<int>(e.eol)
                    << " path " << path;
            }
        }
    }
}

// The emit kernel dropping bytes, as the interchange cutter drives it: runs of dropped bytes
// at the start and after ends, of every length and across blocks, on every path.
TEST(EmitRecords, DropsBytesLikeByteLoop) {
    std::mt19937_64 rng(12);
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = round < 130 ? static_cast<std::size_t>(round) : rng() % 3000;
        const unsigned end_odds = 1 + static_cast<unsigned>(rng() % 40);
        const unsigned drop_odds = static_cast<unsigned>(rng() % 4);
        std::vector<std::uint64_t> ends((n + 63) / 64 + 1);
        std::vector<std::uint64_t> drops(ends.size());
        bool may_drop = true; // at the start, after an end or after a dropped byte
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            if (may_drop && drop_odds != 0 && rng() % 4 < drop_odds) {
                drops[i / 64] |= bit;
                continue;
            }
            may_drop = rng() % end_odds == 0;
            if (may_drop) ends[i / 64] |= bit;
        }
        std::vector<unsigned char> in(n + 128);
        for (unsigned char &b : in) b = static_cast<unsigned char>('a' + rng() % 26);
        for (const zevrin::Eol eol : {zevrin::Eol::crlf, zevrin::Eol::lf, zevrin::Eol::none}) {
            const std::string eol_bytes = std::string("\r\n").substr(2 - static_cast<int>(eol));
            std::string want;
            for (std::size_t i = 0; i < n; ++i) {
                if (drops[i / 64] >> i % 64 & 1) continue;
                want += static_cast<char>(in[i]);
                if (ends[i / 64] >> i % 64 & 1) want += eol_bytes;
            }
            for (int path : pattern_paths()) {
                std::vector<unsigned char> out(3 * n + 128, '#');
                const unsigned char *end = zevrin::emit_records(
                    out.data(), in.data(), n, ends.data(), drops.data(), eol, path);
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(out.data()),
                                      static_cast<std::size_t>(end - out.data())),
                          want)
                    << "round " << round << " n " << n << " eol " << static_cast<int>(eol)
                    << " path " << path;
            }
        }
    }
}

// Each way to compute a match mask, on random 64-byte blocks where the byte is frequent; the
// 32-byte ones on the first half, the AVX2 one where the processor has it.
TEST(MatchMask, EveryWayAgreesWithByteLoop) {
    std::mt19937 rng(3);
    unsigned char block[64];
    for (int round = 0; round < 4000; ++round) {
        const auto byte = static_cast<unsigned char>(rng());
        for (unsigned char &b : block)
            b = (rng() % 4 == 0) ? byte : static_cast<unsigned char>(rng());
        std::uint64_t expect = 0;
        for (unsigned i = 0; i < 64; ++i) expect |= std::uint64_t{block[i] == byte} << i;
        ASSERT_EQ(zevrin::match_mask_portable(block, byte), static_cast<std::uint32_t>(expect));
        ASSERT_EQ(zevrin::match_mask(block, byte), static_cast<std::uint32_t>(expect));
        ASSERT_EQ(zevrin::match_mask64_portable(block, byte), expect);
        ASSERT_EQ(zevrin::match_mask64(block, byte), expect);
#if defined(__x86_64__) || defined(__i386__)
        if (zevrin::shuffle_supported()) {
            ASSERT_EQ(zevrin::match_mask64_avx2(block, byte), expect);
        }
#endif
    }
}

} // namespace
