// Cutting a chunk of input into records. The state between chunks is only the length of the
// record still open, so record boundaries do not depend on how the input arrives.
#include "engine/match.h"
#include "engine/records.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zevrin {

// Length 1: every byte becomes a record, three output bytes for each input byte. A loop of
// its own, since the general path would spend a 32-byte block copy on each byte.
static unsigned char *expand_bytes_portable(unsigned char *out, const unsigned char *in,
                                            std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, out += 3) {
        out[0] = in[i];
        out[1] = '\r';
        out[2] = '\n';
    }
    return out;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen input bytes at a time: three byte shuffles place them at every third position of
// 48 output bytes, and CR LF is or-ed into the gaps. SSSE3 is chosen at run time, so the
// executable still runs on a processor without it.
__attribute__((target("ssse3"))) static unsigned char *
expand_bytes_ssse3(unsigned char *out, const unsigned char *in, std::size_t n) {
    alignas(16) unsigned char order[3][16];
    alignas(16) unsigned char gaps[3][16];
    for (unsigned j = 0; j < 48; ++j) {
        const bool data = j % 3 == 0;
        order[j / 16][j % 16] = data ? static_cast<unsigned char>(j / 3) : 0x80;
        gaps[j / 16][j % 16] = data ? 0 : j % 3 == 1 ? '\r' : '\n';
    }
    __m128i shuffle[3];
    __m128i fill[3];
    for (int k = 0; k < 3; ++k) {
        shuffle[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(order[k]));
        fill[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(gaps[k]));
    }
    for (; n >= 16; n -= 16, in += 16, out += 48) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + std::ptrdiff_t{16} * k),
                             _mm_or_si128(_mm_shuffle_epi8(bytes, shuffle[k]), fill[k]));
    }
    return expand_bytes_portable(out, in, n);
}

static unsigned char *expand_bytes(unsigned char *out, const unsigned char *in, std::size_t n) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? expand_bytes_ssse3(out, in, n) : expand_bytes_portable(out, in, n);
}
#else
static unsigned char *expand_bytes(unsigned char *out, const unsigned char *in, std::size_t n) {
    return expand_bytes_portable(out, in, n);
}
#endif

std::size_t cut_fixed(const unsigned char *in, std::size_t n, unsigned char *out,
                      std::size_t *reclen, std::size_t length) {
    unsigned char *o = out;
    std::size_t open = *reclen;
    if (open > 0) {
        const std::size_t k = std::min(length - open, n);
        std::memcpy(o, in, k);
        o += k;
        in += k;
        n -= k;
        if (open + k < length) {
            *reclen = open + k;
            return static_cast<std::size_t>(o - out);
        }
        *o++ = '\r';
        *o++ = '\n';
    }
    if (length == 1) {
        *reclen = 0;
        return static_cast<std::size_t>(expand_bytes(o, in, n) - out);
    }
    for (; n >= length; in += length, n -= length) o = write_record(o, in, length);
    std::memcpy(o, in, n);
    *reclen = n;
    return static_cast<std::size_t>(o + n - out);
}

namespace {

// The pattern cutter's helpers are compiled into each of its variants below, for the
// instructions of that variant: none of them may stay a call of its own.
#define ZEVRIN_INLINE __attribute__((always_inline)) inline

// The kernel's variants: V is 0 for plain C++ (and SSE2), 1 for AVX2, 2 for AVX-512.

// Copies 64 bytes, whatever the length of the data that matters: a fixed size compiles to a
// few vector moves, and the bytes beyond are overwritten or never written out. The AVX2
// variant moves two 32-byte halves, each one instruction, the AVX-512 one the whole at once;
// the plain one leaves it to the compiler, which would otherwise keep 32-byte values on the
// stack.
template <unsigned V>
ZEVRIN_INLINE void copy64(unsigned char *out, const unsigned char *in) {
    if (V == 0) {
        std::memcpy(out, in, 64);
        return;
    }
    if (V == 2) {
        using Whole = unsigned char __attribute__((vector_size(64)));
        Whole all;
        std::memcpy(&all, in, 64);
        std::memcpy(out, &all, 64);
        return;
    }
    using Half = unsigned char __attribute__((vector_size(32)));
    Half lo;
    Half hi;
    std::memcpy(&lo, in, 32);
    std::memcpy(&hi, in + 32, 32);
    std::memcpy(out, &lo, 32);
    std::memcpy(out + 32, &hi, 32);
}

// The number of ends in a mask: one instruction in the vector variant; elsewhere a few
// shifts and adds rather than a library call.
template <unsigned V>
ZEVRIN_INLINE std::size_t count_ends(std::uint64_t mask) {
    if (V > 0) return static_cast<std::size_t>(__builtin_popcountll(mask));
    mask -= mask >> 1 & 0x5555555555555555;
    mask = (mask & 0x3333333333333333) + (mask >> 2 & 0x3333333333333333);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>(mask * 0x0101010101010101 >> 56);
}

template <unsigned L>
ZEVRIN_INLINE void put_eol(unsigned char *out) {
    // One store of both bytes rather than two.
    static constexpr unsigned char eol[] = {'\r', '\n'};
    std::memcpy(out, &eol[2 - L], L);
}

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;

// The lowest end still in mask: its record, from start, goes to its place in the output,
// shifted by the shift bytes of terminators before it, and is followed by its terminator.
// Returns where the next record starts. With no end left the sentinel bit 63 stands in: the
// copy is then the block's last record and the terminator lands past the block's output.
template <unsigned L, unsigned V>
ZEVRIN_INLINE unsigned emit_end(unsigned char *o, const unsigned char *in, std::uint64_t mask,
                                unsigned start, std::size_t shift) {
    const auto stop = static_cast<unsigned>(__builtin_ctzll(mask | TOP_BIT)) + 1;
    copy64<V>(o + shift + start, in + start);
    put_eol<L>(o + shift + stop);
    return stop;
}

// One block of len bytes (at most 64) with its ends. The first K ends cost no branch: each
// copy goes to an address computed from its own position, and those past the last end write
// only beyond the block's output, where the next block or nothing overwrites them. A loop takes
// the ends past K. Writes up to 64 + L * K bytes past the block's output, and reads up to 64
// bytes past the block.
template <unsigned L, unsigned K, unsigned V>
ZEVRIN_INLINE unsigned char *emit_block(unsigned char *o, const unsigned char *in,
                                        std::uint64_t mask, unsigned len) {
    unsigned start = 0;
    std::size_t shift = 0;
    std::size_t count = 0;
#pragma GCC unroll 8
    for (unsigned j = 0; j < K; ++j, shift += L, mask &= mask - 1) {
        count += mask != 0;
        start = emit_end<L, V>(o, in, mask, start, shift);
    }
    for (; mask != 0; shift += L, mask &= mask - 1, ++count)
        start = emit_end<L, V>(o, in, mask, start, shift);
    copy64<V>(o + shift + start, in + start);
    return o + len + count * L;
}

// The first byte after byte `end` that is not dropped, or 64.
ZEVRIN_INLINE unsigned kept_after(std::uint64_t kept, unsigned end) {
    const std::uint64_t after = kept & (~std::uint64_t{0} << end << 1);
    return after != 0 ? static_cast<unsigned>(__builtin_ctzll(after)) : 64;
}

// The record that the lowest end still in mask closes, from byte *start, written at o with
// its end of line; *start moves to the first byte kept after the end. With no end left
// (mask 0) the copy lands where the rest of the block goes and nothing moves. Returns where
// the next output goes.
template <unsigned L, unsigned V>
ZEVRIN_INLINE unsigned char *emit_kept_end(unsigned char *o, const unsigned char *in,
                                           std::uint64_t mask, std::uint64_t kept,
                                           unsigned *start) {
    const bool real = mask != 0;
    const auto end = static_cast<unsigned>(__builtin_ctzll(mask | TOP_BIT));
    const unsigned length = end + 1 - *start;
    copy64<V>(o, in + *start);
    put_eol<L>(o + length);
    *start = real ? kept_after(kept, end) : *start;
    return real ? o + length + L : o;
}

// emit_block for a block with bytes to drop. Dropped bytes only ever follow an end or start
// the block, so each record runs from the first byte kept after an end to the next end and
// the bytes kept after the last end run to the block's end. The output moves by each
// record's own length, and not at all for the ends past the last, whose copies land where
// the rest of the block goes.
template <unsigned L, unsigned K, unsigned V>
ZEVRIN_INLINE unsigned char *emit_block_dropping(unsigned char *o, const unsigned char *in,
                                                 std::uint64_t mask, std::uint64_t drop,
                                                 unsigned len) {
    const std::uint64_t kept = ~drop;
    unsigned start = kept != 0 ? static_cast<unsigned>(__builtin_ctzll(kept)) : 64;
#pragma GCC unroll 8
    for (unsigned j = 0; j < K; ++j, mask &= mask - 1)
        o = emit_kept_end<L, V>(o, in, mask, kept, &start);
    for (; mask != 0; mask &= mask - 1) o = emit_kept_end<L, V>(o, in, mask, kept, &start);
    // Bits past len are clear in drop, so start is at most len.
    copy64<V>(o, in + start);
    return o + (len - start);
}

template <unsigned L, unsigned K, unsigned V, bool Drops>
ZEVRIN_INLINE unsigned char *emit_blocks(unsigned char *o, const unsigned char *in,
                                         const std::uint64_t *ends, const std::uint64_t *drops,
                                         std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        if (Drops)
            o = emit_block_dropping<L, K, V>(o, in + 64 * b, ends[b], drops[b], 64);
        else
            o = emit_block<L, K, V>(o, in + 64 * b, ends[b], 64);
    }
    return o;
}

template <unsigned L, unsigned V, bool Drops>
ZEVRIN_INLINE unsigned char *emit_blocks_k(unsigned k, unsigned char *o, const unsigned char *in,
                                           const std::uint64_t *ends, const std::uint64_t *drops,
                                           std::size_t blocks) {
    switch (k) {
    case 0:
        return emit_blocks<L, 0, V, Drops>(o, in, ends, drops, blocks);
    case 1:
        return emit_blocks<L, 1, V, Drops>(o, in, ends, drops, blocks);
    case 2:
        return emit_blocks<L, 2, V, Drops>(o, in, ends, drops, blocks);
    case 3:
        return emit_blocks<L, 3, V, Drops>(o, in, ends, drops, blocks);
    case 4:
        return emit_blocks<L, 4, V, Drops>(o, in, ends, drops, blocks);
    case 5:
        return emit_blocks<L, 5, V, Drops>(o, in, ends, drops, blocks);
    case 6:
        return emit_blocks<L, 6, V, Drops>(o, in, ends, drops, blocks);
    case 7:
        return emit_blocks<L, 7, V, Drops>(o, in, ends, drops, blocks);
    default:
        return emit_blocks<L, 8, V, Drops>(o, in, ends, drops, blocks);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define ZEVRIN_SHUFFLE 1
#define ZEVRIN_VECTOR __attribute__((target("avx2,bmi,popcnt")))
#define ZEVRIN_WIDE __attribute__((target("avx2,bmi,popcnt,avx512f,avx512bw")))

// For each 8-bit mask of ends among 8 input bytes, the byte shuffle that spreads them over
// up to 24 output bytes with the terminator after each end. Each 16-byte lane of the source
// register holds the 8 bytes and then the terminator, since a shuffle stays in its lane.
struct ShuffleTable {
    alignas(32) unsigned char order[256][32];
    unsigned char size[256];

    explicit ShuffleTable(unsigned eol) : order(), size() {
        for (unsigned bits = 0; bits < 256; ++bits) {
            unsigned o = 0;
            for (unsigned i = 0; i < 8; ++i) {
                order[bits][o++] = static_cast<unsigned char>(i);
                if ((bits >> i & 1) != 0)
                    for (unsigned e = 0; e < eol; ++e)
                        order[bits][o++] = static_cast<unsigned char>(8 + e);
            }
            for (unsigned i = o; i < 32; ++i) order[bits][i] = 0x80;
            size[bits] = static_cast<unsigned char>(o);
        }
    }
};

template <unsigned L>
const ShuffleTable &shuffle_table() {
    static const ShuffleTable table(L);
    return table;
}

// Dense blocks: each 8 input bytes and their terminators in one shuffle and one store,
// whatever the number of ends. Writes up to 32 bytes past the output.
template <unsigned L>
ZEVRIN_VECTOR unsigned char *emit_blocks_shuffle(unsigned char *o, const unsigned char *in,
                                                 const std::uint64_t *ends, std::size_t blocks) {
    const ShuffleTable &table = shuffle_table<L>();
    const long long terminator = L == 2 ? 0x0A0D : 0x0A;
    const __m256i eol = _mm256_set_epi64x(terminator, 0, terminator, 0);
    for (std::size_t b = 0; b < blocks; ++b, in += 64) {
        const std::uint64_t mask = ends[b];
        for (std::size_t g = 0; g < 8; ++g) {
            const unsigned bits = mask >> (8 * g) & 0xFF;
            long long data;
            std::memcpy(&data, in + 8 * g, 8);
            const __m256i src = _mm256_blend_epi32(_mm256_set1_epi64x(data), eol, 0xCC);
            const __m256i order =
                _mm256_load_si256(reinterpret_cast<const __m256i *>(table.order[bits]));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_shuffle_epi8(src, order));
            o += table.size[bits];
        }
    }
    return o;
}
#else
#define ZEVRIN_SHUFFLE 0
#define ZEVRIN_VECTOR
#define ZEVRIN_WIDE
#endif

// From the number of ends in a stretch of blocks, the way to write it. The shuffles cost the
// same whatever the number of ends, and as much as two unconditional ends with AVX2, or
// three with AVX-512, whose copies are one instruction each: from that many ends a block on
// they win. Below that, as many unconditional ends as a block holds on average, rounded up,
// and at least one, the cheapest way measured even when most blocks hold none.
ZEVRIN_INLINE int choose_path(std::size_t ends, std::size_t blocks, bool shuffle,
                              std::size_t shuffle_from) {
    if (shuffle && ends >= shuffle_from * blocks) return EMIT_SHUFFLE;
    const std::size_t k = (ends + blocks - 1) / blocks;
    return static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(k, 1), EMIT_MAX_K));
}

// The kernel's body, compiled for each variant below; only the vector one has the shuffles,
// which cannot drop bytes.
template <unsigned L, unsigned V, bool Drops>
ZEVRIN_INLINE unsigned char *emit_stretch(unsigned char *o, const unsigned char *in, std::size_t n,
                                          const std::uint64_t *ends, const std::uint64_t *drops,
                                          int path) {
    const std::size_t blocks = n / 64;
    const bool shuffle = V > 0 && ZEVRIN_SHUFFLE && !Drops;
    if (path < 0 || (path == EMIT_SHUFFLE && !shuffle)) {
        std::size_t count = 0;
        for (std::size_t b = 0; b < blocks; ++b) count += count_ends<V>(ends[b]);
        path = blocks > 0 ? choose_path(count, blocks, shuffle, V == 2 ? 3 : 2) : 0;
    }
#if ZEVRIN_SHUFFLE
    if (shuffle && path == EMIT_SHUFFLE)
        o = emit_blocks_shuffle<L>(o, in, ends, blocks);
    else
#endif
        o = emit_blocks_k<L, V, Drops>(static_cast<unsigned>(path), o, in, ends, drops, blocks);
    if (n % 64 != 0) {
        const auto len = static_cast<unsigned>(n % 64);
        if (Drops)
            o = emit_block_dropping<L, 0, V>(o, in + 64 * blocks, ends[blocks], drops[blocks], len);
        else
            o = emit_block<L, 0, V>(o, in + 64 * blocks, ends[blocks], len);
    }
    return o;
}

template <unsigned V, bool Drops>
ZEVRIN_INLINE unsigned char *emit_any(unsigned char *o, const unsigned char *in, std::size_t n,
                                      const std::uint64_t *ends, const std::uint64_t *drops,
                                      Eol eol, int path) {
    switch (eol) {
    case Eol::none:
        return emit_stretch<0, V, Drops>(o, in, n, ends, drops, path);
    case Eol::lf:
        return emit_stretch<1, V, Drops>(o, in, n, ends, drops, path);
    default:
        return emit_stretch<2, V, Drops>(o, in, n, ends, drops, path);
    }
}

// The stretch the pattern cutter scans before it writes: its masks stay on the stack.
constexpr std::size_t STRETCH_BLOCKS = 64;

// The record ends of one block of len bytes: the pattern bytes, and the byte that fills a
// record to RECORD_BUFFER_SIZE, so that a full record ends at once. *open is the length of
// the record open before the block, and becomes the one open after it.
ZEVRIN_INLINE std::uint64_t record_ends(std::uint64_t mask, unsigned len, std::size_t *open) {
    if (len < 64) mask &= (std::uint64_t{1} << len) - 1;
    if (*open + len >= RECORD_BUFFER_SIZE) {
        const std::size_t last = RECORD_BUFFER_SIZE - 1 - *open;
        if ((mask & ~std::uint64_t{0} >> (63 - last)) == 0) mask |= std::uint64_t{1} << last;
    }
    const auto tail = static_cast<std::size_t>(__builtin_clzll(mask | 1)) - (64 - len);
    *open = mask != 0 ? tail : *open + len;
    return mask;
}

// The four builds of the cutter: the scan of a block as plain C++; with the vector
// instructions every processor of its kind has (SSE2 on x86-64), the rest plain; the vector
// variant, AVX2 throughout, with the shuffles; and the wide one, the same with AVX-512 copies.
enum class Level { portable, baseline, vector, wide };

constexpr unsigned variant_of(Level level) {
    return level == Level::wide ? 2 : level == Level::vector ? 1 : 0;
}

template <Level level>
ZEVRIN_INLINE std::uint64_t scan_block(const unsigned char *block, unsigned char pattern) {
#if ZEVRIN_SHUFFLE
    if (variant_of(level) > 0) return match_mask64_avx2(block, pattern);
#endif
    return level == Level::portable ? match_mask64_portable(block, pattern)
                                    : match_mask64(block, pattern);
}

template <Level level>
ZEVRIN_INLINE std::size_t cut_pattern_any(const unsigned char *in, std::size_t n,
                                          unsigned char *out, std::size_t *reclen,
                                          unsigned char pattern, int path) {
    unsigned char *o = out;
    std::size_t open = *reclen;
    std::uint64_t ends[STRETCH_BLOCKS];
    while (n > 0) {
        const std::size_t len = std::min(n, 64 * STRETCH_BLOCKS);
        for (std::size_t b = 0; b * 64 < len; ++b) {
            const std::uint64_t mask = scan_block<level>(in + 64 * b, pattern);
            const auto size = static_cast<unsigned>(std::min<std::size_t>(len - 64 * b, 64));
            ends[b] = record_ends(mask, size, &open);
        }
        o = emit_any<variant_of(level), false>(o, in, len, ends, nullptr, Eol::crlf, path);
        in += len;
        n -= len;
    }
    *reclen = open;
    return static_cast<std::size_t>(o - out);
}

ZEVRIN_WIDE unsigned char *emit_wide(unsigned char *o, const unsigned char *in, std::size_t n,
                                     const std::uint64_t *ends, const std::uint64_t *drops, Eol eol,
                                     int path) {
    return drops != nullptr ? emit_any<2, true>(o, in, n, ends, drops, eol, path)
                            : emit_any<2, false>(o, in, n, ends, nullptr, eol, path);
}

ZEVRIN_VECTOR unsigned char *emit_vector(unsigned char *o, const unsigned char *in, std::size_t n,
                                         const std::uint64_t *ends, const std::uint64_t *drops,
                                         Eol eol, int path) {
    return drops != nullptr ? emit_any<1, true>(o, in, n, ends, drops, eol, path)
                            : emit_any<1, false>(o, in, n, ends, nullptr, eol, path);
}

unsigned char *emit_baseline(unsigned char *o, const unsigned char *in, std::size_t n,
                             const std::uint64_t *ends, const std::uint64_t *drops, Eol eol,
                             int path) {
    return drops != nullptr ? emit_any<0, true>(o, in, n, ends, drops, eol, path)
                            : emit_any<0, false>(o, in, n, ends, nullptr, eol, path);
}

ZEVRIN_WIDE std::size_t cut_pattern_wide(const unsigned char *in, std::size_t n, unsigned char *out,
                                         std::size_t *reclen, unsigned char pattern, int path) {
    return cut_pattern_any<Level::wide>(in, n, out, reclen, pattern, path);
}

ZEVRIN_VECTOR std::size_t cut_pattern_vector(const unsigned char *in, std::size_t n,
                                             unsigned char *out, std::size_t *reclen,
                                             unsigned char pattern, int path) {
    return cut_pattern_any<Level::vector>(in, n, out, reclen, pattern, path);
}

std::size_t cut_pattern_baseline(const unsigned char *in, std::size_t n, unsigned char *out,
                                 std::size_t *reclen, unsigned char pattern, int path) {
    return cut_pattern_any<Level::baseline>(in, n, out, reclen, pattern, path);
}

std::size_t cut_pattern_portable(const unsigned char *in, std::size_t n, unsigned char *out,
                                 std::size_t *reclen, unsigned char pattern, int path) {
    return cut_pattern_any<Level::portable>(in, n, out, reclen, pattern, path);
}

// The variant a path runs in: the widest the processor has, unless the path asks for one of
// the others.
Level level_of(int path) {
#if ZEVRIN_SHUFFLE
    static const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                               __builtin_cpu_supports("popcnt");
    static const bool wide =
        vector && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    const bool vector = false;
    const bool wide = false;
#endif
    if (path == EMIT_PORTABLE) return Level::portable;
    if (!vector || path == EMIT_BASELINE) return Level::baseline;
    return wide && path != EMIT_AVX2 ? Level::wide : Level::vector;
}

} // namespace

bool shuffle_supported() {
    return variant_of(level_of(EMIT_AUTO)) > 0;
}

unsigned char *emit_records(unsigned char *out, const unsigned char *in, std::size_t n,
                            const std::uint64_t *ends, Eol eol, int path) {
    return emit_records(out, in, n, ends, nullptr, eol, path);
}

unsigned char *emit_records(unsigned char *out, const unsigned char *in, std::size_t n,
                            const std::uint64_t *ends, const std::uint64_t *drops, Eol eol,
                            int path) {
    switch (level_of(path)) {
    case Level::wide:
        return emit_wide(out, in, n, ends, drops, eol, path);
    case Level::vector:
        return emit_vector(out, in, n, ends, drops, eol, path);
    default:
        return emit_baseline(out, in, n, ends, drops, eol, path);
    }
}

// Each stretch of input is scanned into record-end masks first, then written by the kernel;
// a stretch is small enough to be read twice from the first-level cache.
std::size_t cut_pattern(const unsigned char *in, std::size_t n, unsigned char *out,
                        std::size_t *reclen, unsigned char pattern, int path) {
    switch (level_of(path)) {
    case Level::wide:
        return cut_pattern_wide(in, n, out, reclen, pattern, path);
    case Level::vector:
        return cut_pattern_vector(in, n, out, reclen, pattern, path);
    case Level::baseline:
        return cut_pattern_baseline(in, n, out, reclen, pattern, path);
    default:
        return cut_pattern_portable(in, n, out, reclen, pattern, path);
    }
}

} // namespace zevrin
