// The bit masks of the interchange block scan, in four ways: a loop over bytes for any
// processor, SSE2 for every x86-64 one, and AVX2 or AVX-512 where the processor has them,
// chosen when the cutter is made. Masks are made for a stretch of blocks at a time, so that a call
// costs little against the work it does, and the AVX2 code stays in functions of its own.
#include "edi/cutter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Set only for GCC-compatible compilers on x86, where the AVX2 and AVX-512 functions below are
// built with per-function target attributes; they run only when edi_scan_way finds the
// instructions on the processor.
#define ZEVRIN_EDI_AVX2 1
#endif

namespace zevrin {
namespace {

// The same four bytes make the blank mask in every way: the SSE2 code compares against each, and
// the AVX2 and AVX-512 code looks them up in BLANKS.
bool is_blank(unsigned char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Each block is 64 bytes, and bit i of each of the four masks stands for byte i of the block, so
// masks.term[b] bit 3 set means byte 64*b+3 is the terminator.
void masks_portable(const unsigned char *p, std::size_t n, unsigned char term,
                    unsigned char release, Checks checks, EdiMasks &masks) {
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t t = 0;
        std::uint64_t r = 0;
        std::uint64_t blank = 0;
        std::uint64_t check = 0;
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            const unsigned char c = p[i];
            t |= c == term ? bit : 0;
            r |= c == release ? bit : 0;
            blank |= is_blank(c) ? bit : 0;
            check |= c == EOF_MARK || (checks != Checks::mark && (c == 'U' || c == 'I')) ||
                             (checks == Checks::envelope && (c == 'G' || c == 'S'))
                         ? bit
                         : 0;
        }
        masks.term[b] = t;
        masks.release[b] = r;
        masks.blank[b] = blank;
        masks.check[b] = check;
    }
}

// Bit i is set for a CR or LF at byte i of block b.
void line_breaks_portable(const unsigned char *p, std::size_t n, std::uint64_t *masks) {
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t nl = 0;
        for (unsigned i = 0; i < 64; ++i)
            nl |= p[i] == '\r' || p[i] == '\n' ? std::uint64_t{1} << i : 0;
        masks[b] = nl;
    }
}

// The (nth)-th hit of a block's mask, counting from seen already met, or none.
struct NthHit {
    std::size_t seen = 0;
    // Counts hits from 1. When this block holds too few to reach the nth, its count is added to
    // seen and the scan goes on to the next block. Otherwise the nth hit is in this block.
    bool take(std::uint64_t hits, std::size_t nth, std::size_t *at) {
        const auto count = static_cast<std::size_t>(__builtin_popcountll(hits));
        if (seen + count < nth) {
            seen += count;
            return false;
        }
        // Clears the lowest bits until the wanted hit is the lowest left. For example, with seen
        // 3, four hits here and nth 5, one bit is cleared and ctz gives the block's second hit,
        // the fifth overall.
        for (std::size_t k = seen + 1; k < nth; ++k) hits &= hits - 1;
        *at = static_cast<std::size_t>(__builtin_ctzll(hits));
        return true;
    }
};

// The guard keeps the shift below 64, which would be undefined. For example, n = 5 gives 0x1F.
std::uint64_t first_bits(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Reads whole 64-byte blocks and masks off the hits past n, so only bytes before n can be found.
std::size_t find_nth_portable(const unsigned char *p, std::size_t n, unsigned char byte,
                              std::size_t nth) {
    NthHit hit;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t hits = 0;
        for (unsigned k = 0; k < 64; ++k) hits |= static_cast<std::uint64_t>(p[i + k] == byte) << k;
        std::size_t at = 0;
        // For example, with n = 100 the second block, at i = 64, keeps only its first 36 bits.
        if (hit.take(hits & first_bits(n - i), nth, &at)) return i + at;
    }
    // n means fewer than nth bytes equal to byte.
    return n;
}

// The counts of set bits before each of n masks, and of all of them at prefix[n].
void prefix_portable(const std::uint64_t *masks, std::size_t n, std::uint32_t *prefix) {
    // prefix holds n + 1 entries. For example, masks {0b1011, 0xFF} give {0, 3, 11}.
    prefix[0] = 0;
    for (std::size_t w = 0; w < n; ++w) {
        std::uint64_t bits = masks[w];
        // A popcount in plain arithmetic: bit pairs, then nibbles, then bytes hold their own
        // counts. The multiply sums the eight byte counts into the top byte, which the shift by 56
        // takes out.
        bits -= bits >> 1 & 0x5555555555555555;
        bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
        prefix[w + 1] = prefix[w] + static_cast<std::uint32_t>(bits * 0x0101010101010101 >> 56);
    }
}

#if defined(__SSE2__)
// The 16 lane bits go into quarter k of the 64-bit block mask.
std::uint64_t bits16(__m128i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)))
           << (16 * k);
}

__m128i same16(__m128i x, char c) {
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(c));
}

__m128i load16(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Set is a template argument, so the ifs on it are decided when the code is compiled and each
// instantiation compares only against the bytes it needs.
template <Checks Set>
void masks_sse2(const unsigned char *p, std::size_t n, unsigned char term, unsigned char release,
                EdiMasks &masks) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(term));
    const __m128i r = _mm_set1_epi8(static_cast<char>(release));
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t blank = 0;
        std::uint64_t check = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i x = load16(p + 16 * k);
            tm |= bits16(_mm_cmpeq_epi8(x, t), k);
            rm |= bits16(_mm_cmpeq_epi8(x, r), k);
            blank |= bits16(_mm_or_si128(_mm_or_si128(same16(x, '\r'), same16(x, '\n')),
                                         _mm_or_si128(same16(x, ' '), same16(x, '\t'))),
                            k);
            // Only the end-of-file mark is tested for Checks::mark.
            __m128i hits = same16(x, static_cast<char>(EOF_MARK));
            if (Set != Checks::mark)
                hits = _mm_or_si128(hits, _mm_or_si128(same16(x, 'U'), same16(x, 'I')));
            if (Set == Checks::envelope)
                hits = _mm_or_si128(hits, _mm_or_si128(same16(x, 'G'), same16(x, 'S')));
            check |= bits16(hits, k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.blank[b] = blank;
        masks.check[b] = check;
    }
}

void line_breaks_sse2(const unsigned char *p, std::size_t n, std::uint64_t *masks) {
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t nl = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i x = load16(p + 16 * k);
            nl |= bits16(_mm_or_si128(same16(x, '\r'), same16(x, '\n')), k);
        }
        masks[b] = nl;
    }
}

std::size_t find_nth_sse2(const unsigned char *p, std::size_t n, unsigned char byte,
                          std::size_t nth) {
    NthHit hit;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t hits = 0;
        for (std::size_t k = 0; k < 4; ++k)
            hits |= bits16(same16(load16(p + i + 16 * k), static_cast<char>(byte)), k);
        std::size_t at = 0;
        if (hit.take(hits & first_bits(n - i), nth, &at)) return i + at;
    }
    return n;
}
#endif

#if defined(ZEVRIN_EDI_AVX2)
// The cast to uint32 first keeps a set bit 31 from sign-extending into the upper half of the
// 64-bit mask.
__attribute__((target("avx2"))) std::uint64_t bits32(__m256i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
           << (32 * k);
}

__attribute__((target("avx2"))) __m256i load32(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// A byte is in a small set when the entry of a 16-byte table at its low four bits is the
// byte itself: each member of the set has low bits of its own. The other entries are bytes
// whose low bits are not their index. Bytes from 0x80 shuffle to 0, which is none of them.
__attribute__((target("avx2"))) __m256i in_set(__m256i x, __m256i table) {
    // For example, U (0x55) indexes entry 5, which is U, so it matches, while e (0x65) also
    // indexes entry 5 and does not. The shuffle works within each 128-bit lane, so the table must
    // sit in both lanes.
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, x), x);
}

// Space 0x20, tab 0x09, LF 0x0A, CR 0x0D.
alignas(16) constexpr unsigned char BLANKS[16] = {' ', 0,    0,    0, 0, 0,    0, 0,
                                                  0,   '\t', '\n', 0, 0, '\r', 0, 0};
// U 0x55, I 0x49, the end-of-file mark 0x1A; without headers the mark alone; for envelopes
// also G 0x47 and S 0x53.
alignas(16) constexpr unsigned char CHECK_HEADERS[16] = {0xFF, 0,   0,        0, 0, 'U', 0, 0,
                                                         0,    'I', EOF_MARK, 0, 0, 0,   0, 0};
// Entry 0 of the check tables is 0xFF rather than 0, so that a zero byte, which indexes entry 0,
// does not match itself.
alignas(16) constexpr unsigned char CHECK_MARK[16] = {0xFF, 0, 0,        0, 0, 0, 0, 0,
                                                      0,    0, EOF_MARK, 0, 0, 0, 0, 0};
alignas(16) constexpr unsigned char CHECK_ENVELOPE[16] = {0xFF, 0,   0,        'S', 0, 'U', 0, 'G',
                                                          0,    'I', EOF_MARK, 0,   0, 0,   0, 0};

// Any value that is neither envelope nor headers gets the mark-only table.
const unsigned char *check_table(Checks checks) {
    return checks == Checks::envelope  ? CHECK_ENVELOPE
           : checks == Checks::headers ? CHECK_HEADERS
                                       : CHECK_MARK;
}

// Copies the table into both 128-bit lanes for the per-lane shuffle. _mm_load_si128 is an aligned
// load, which is why the tables are alignas(16).
__attribute__((target("avx2"))) __m256i table32(const unsigned char *entries) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(entries)));
}

// The same masks as masks_portable, from two 32-byte halves per block. Here the blank and check
// sets come from table lookups instead of a compare per byte.
__attribute__((target("avx2"))) void masks_avx2(const unsigned char *p, std::size_t n,
                                                unsigned char term, unsigned char release,
                                                Checks checks, EdiMasks &masks) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(term));
    const __m256i r = _mm256_set1_epi8(static_cast<char>(release));
    const __m256i blanks = table32(BLANKS);
    const __m256i wanted = table32(check_table(checks));
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t blank = 0;
        std::uint64_t check = 0;
        // Half k fills bits 32*k to 32*k+31.
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i x = load32(p + 32 * k);
            tm |= bits32(_mm256_cmpeq_epi8(x, t), k);
            rm |= bits32(_mm256_cmpeq_epi8(x, r), k);
            blank |= bits32(in_set(x, blanks), k);
            check |= bits32(in_set(x, wanted), k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.blank[b] = blank;
        masks.check[b] = check;
    }
}

__attribute__((target("avx2"))) void line_breaks_avx2(const unsigned char *p, std::size_t n,
                                                      std::uint64_t *masks) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t nl = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i x = load32(p + 32 * k);
            nl |= bits32(_mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, lf)), k);
        }
        masks[b] = nl;
    }
}

// Like find_nth_portable, with two 32-byte compares making each block's mask.
__attribute__((target("avx2"))) std::size_t find_nth_avx2(const unsigned char *p, std::size_t n,
                                                          unsigned char byte, std::size_t nth) {
    const __m256i want = _mm256_set1_epi8(static_cast<char>(byte));
    NthHit hit;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t hits = 0;
        for (std::size_t k = 0; k < 2; ++k)
            hits |= bits32(_mm256_cmpeq_epi8(load32(p + i + 32 * k), want), k);
        std::size_t at = 0;
        if (hit.take(hits & first_bits(n - i), nth, &at)) return i + at;
    }
    return n;
}

// Every processor with AVX2 has the population count instruction.
__attribute__((target("popcnt"))) void prefix_popcnt(const std::uint64_t *masks, std::size_t n,
                                                     std::uint32_t *prefix) {
    // The same prefix as prefix_portable, using the processor's popcount instruction.
    prefix[0] = 0;
    for (std::size_t w = 0; w < n; ++w)
        prefix[w + 1] = prefix[w] + static_cast<std::uint32_t>(__builtin_popcountll(masks[w]));
}

// avx2 is listed too, so that AVX2 intrinsics may also be used in these functions.
#define ZEVRIN_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// A 16-byte table in each lane. (GCC 12's _mm512_broadcast_i32x4 trips its own
// uninitialized-value warning.)
ZEVRIN_AVX512 __m512i _mm512_broadcast_i32x4_safe(const unsigned char *entries) {
    // _mm512_load_si512 is an aligned load, hence alignas(64).
    alignas(64) unsigned char table[64];
    // Four copies, because _mm512_shuffle_epi8 also looks up within each 128-bit lane.
    for (std::size_t k = 0; k < 64; k += 16) std::memcpy(table + k, entries, 16);
    return _mm512_load_si512(table);
}

// AVX-512 compares a whole block at once, straight into a mask.
ZEVRIN_AVX512 void masks_avx512(const unsigned char *p, std::size_t n, unsigned char term,
                                unsigned char release, Checks checks, EdiMasks &masks) {
    const __m512i t = _mm512_set1_epi8(static_cast<char>(term));
    const __m512i r = _mm512_set1_epi8(static_cast<char>(release));
    const __m512i blanks = _mm512_broadcast_i32x4_safe(BLANKS);
    const __m512i wanted = _mm512_broadcast_i32x4_safe(check_table(checks));
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        // An unaligned load, since p need not be 64-byte aligned.
        const __m512i x = _mm512_loadu_si512(p);
        masks.term[b] = _mm512_cmpeq_epi8_mask(x, t);
        masks.release[b] = _mm512_cmpeq_epi8_mask(x, r);
        // The same table lookup as in_set, with the compare written straight to a mask register.
        masks.blank[b] = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(blanks, x), x);
        masks.check[b] = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(wanted, x), x);
    }
}

ZEVRIN_AVX512 void line_breaks_avx512(const unsigned char *p, std::size_t n, std::uint64_t *masks) {
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        const __m512i x = _mm512_loadu_si512(p);
        masks[b] = _mm512_cmpeq_epi8_mask(x, cr) | _mm512_cmpeq_epi8_mask(x, lf);
    }
}

ZEVRIN_AVX512 std::size_t find_nth_avx512(const unsigned char *p, std::size_t n, unsigned char byte,
                                          std::size_t nth) {
    const __m512i want = _mm512_set1_epi8(static_cast<char>(byte));
    NthHit hit;
    for (std::size_t i = 0; i < n; i += 64) {
        const std::uint64_t hits = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + i), want);
        std::size_t at = 0;
        if (hit.take(hits & first_bits(n - i), nth, &at)) return i + at;
    }
    return n;
}
#endif

} // namespace

// Picks the fastest way the processor has, never above the one wanted. For example, wanted avx2 on
// an AVX-512 processor gives avx2, and wanted avx512 on an AVX2-only processor gives avx2.
// Portable is kept as asked.
EdiOptions::Scan edi_scan_way(EdiOptions::Scan wanted) {
    if (wanted == EdiOptions::portable) return wanted;
#if defined(ZEVRIN_EDI_AVX2)
    // The processor is queried once; later calls reuse the answers.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 =
        avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    // AVX-512 is used only with both F and BW, as the byte compares need BW.
    if (avx512 && wanted != EdiOptions::sse2 && wanted != EdiOptions::avx2)
        return EdiOptions::avx512;
    if (avx2 && wanted != EdiOptions::sse2) return EdiOptions::avx2;
#endif
#if defined(__SSE2__)
    return EdiOptions::sse2;
#else
    return EdiOptions::portable;
#endif
}

// way should come from edi_scan_way. A way whose code is not compiled in falls through to the
// portable loop.
void edi_masks(EdiOptions::Scan way, const unsigned char *p, std::size_t n, unsigned char term,
               unsigned char release, Checks checks, EdiMasks &masks) {
    switch (way) {
#if defined(ZEVRIN_EDI_AVX2)
    case EdiOptions::avx512:
        masks_avx512(p, n, term, release, checks, masks);
        return;
    case EdiOptions::avx2:
        masks_avx2(p, n, term, release, checks, masks);
        return;
#endif
#if defined(__SSE2__)
    case EdiOptions::sse2:
        // Turns the runtime checks value into one of the three compiled SSE2 variants.
        if (checks == Checks::envelope)
            masks_sse2<Checks::envelope>(p, n, term, release, masks);
        else if (checks == Checks::headers)
            masks_sse2<Checks::headers>(p, n, term, release, masks);
        else
            masks_sse2<Checks::mark>(p, n, term, release, masks);
        return;
#endif
    default:
        masks_portable(p, n, term, release, checks, masks);
        return;
    }
}

// Fills masks[0..n) with the CR and LF bits of n 64-byte blocks.
void edi_line_breaks(EdiOptions::Scan way, const unsigned char *p, std::size_t n,
                     std::uint64_t *masks) {
    switch (way) {
#if defined(ZEVRIN_EDI_AVX2)
    case EdiOptions::avx512:
        line_breaks_avx512(p, n, masks);
        return;
    case EdiOptions::avx2:
        line_breaks_avx2(p, n, masks);
        return;
#endif
#if defined(__SSE2__)
    case EdiOptions::sse2:
        line_breaks_sse2(p, n, masks);
        return;
#endif
    default:
        line_breaks_portable(p, n, masks);
        return;
    }
}

// Returns the offset of the nth occurrence of byte (counting from 1) among the first n bytes, or n
// if there are fewer.
std::size_t edi_find_nth(EdiOptions::Scan way, const unsigned char *p, std::size_t n,
                         unsigned char byte, std::size_t nth) {
    switch (way) {
#if defined(ZEVRIN_EDI_AVX2)
    case EdiOptions::avx512:
        return find_nth_avx512(p, n, byte, nth);
    case EdiOptions::avx2:
        return find_nth_avx2(p, n, byte, nth);
#endif
#if defined(__SSE2__)
    case EdiOptions::sse2:
        return find_nth_sse2(p, n, byte, nth);
#endif
    default:
        return find_nth_portable(p, n, byte, nth);
    }
}

// prefix needs n + 1 entries. The popcount instruction is used only for the AVX ways, whose
// processors all have it. Any other way takes the arithmetic count.
void edi_bit_prefix(EdiOptions::Scan way, const std::uint64_t *masks, std::size_t n,
                    std::uint32_t *prefix) {
#if defined(ZEVRIN_EDI_AVX2)
    if (way == EdiOptions::avx2 || way == EdiOptions::avx512) {
        prefix_popcnt(masks, n, prefix);
        return;
    }
#endif
    (void)way;
    prefix_portable(masks, n, prefix);
}

} // namespace zevrin
