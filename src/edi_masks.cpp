// The bit masks of the interchange block scan, in three ways: a loop over bytes for any
// processor, SSE2 for every x86-64 one, and AVX2 where the processor has it, chosen when the
// cutter is made. Masks are made for a run of blocks at a time, so that a call costs little
// against the work it does, and the AVX2 code stays in functions of its own.
#include "edi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Marks that the AVX2 functions can be compiled here; whether they ever run is decided by
// edi_scan_way from what the processor reports.
#define ZEVRIN_EDI_AVX2 1
#endif

namespace zevrin {
namespace {

constexpr std::uint64_t LAST_TWO = std::uint64_t{3} << 62;

// Bit i of each mask stands for byte p[i] of the block, and block b starts at p + 64 * b. A tag is
// tested against the two bytes after it, so p[64 * n] and p[64 * n + 1] must be readable too; the
// SIMD versions load them every time.
void masks_portable(const unsigned char *p, std::size_t n, unsigned char term,
                    unsigned char release, EdiExtra extra, bool headers, EdiMasks &masks) {
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t t = 0;
        std::uint64_t r = 0;
        std::uint64_t nl = 0;
        std::uint64_t fmt = 0;
        std::uint64_t tags = 0;
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            const unsigned char c = p[i];
            t |= c == term ? bit : 0;
            r |= c == release ? bit : 0;
            // nl is kept apart from fmt because line_breaks wants only CR and LF, while not_plain
            // also counts spaces and tabs.
            nl |= c == '\r' || c == '\n' ? bit : 0;
            fmt |= c == '\r' || c == '\n' || c == ' ' || c == '\t' ? bit : 0;
            const bool tag =
                (c == 'U' && p[i + 1] == 'N' && (p[i + 2] == 'A' || p[i + 2] == 'B')) ||
                (c == 'I' && p[i + 1] == 'S' && p[i + 2] == 'A') ||
                (i >= 62 && (c == 'U' || c == 'I'));
            // The end-of-file mark is flagged whether or not headers are asked for; tags only when
            // they are.
            tags |= c == EOF_MARK || (headers && tag) ? bit : 0;
        }
        masks.term[b] = t;
        masks.release[b] = r;
        // Only the mask that extra asks for is filled; the other is zeroed, and with
        // EdiExtra::none both are.
        masks.line_breaks[b] = extra == EdiExtra::line_breaks ? nl : 0;
        masks.not_plain[b] = extra == EdiExtra::not_plain ? fmt | tags : 0;
    }
}

#if defined(__SSE2__)
// Lane j of hits becomes bit 16 * k + j, so the four 16-byte pieces fill a block's mask from its
// low end; byte 37, for one, is lane 5 of piece 2 and gives bit 37.
std::uint64_t bits16(__m128i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)))
           << (16 * k);
}

__m128i load16(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__m128i same16(__m128i x, char c) {
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(c));
}

// Extra is a template parameter, so the line-break and tag work is left out of the instantiations
// that do not need it.
template <EdiExtra Extra>
void masks_sse2(const unsigned char *p, std::size_t n, unsigned char term, unsigned char release,
                bool headers, EdiMasks &masks) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(term));
    const __m128i r = _mm_set1_epi8(static_cast<char>(release));
    // Without headers, U and I count as the end-of-file mark, which they are not.
    const char u = headers ? 'U' : static_cast<char>(EOF_MARK);
    const char i = headers ? 'I' : static_cast<char>(EOF_MARK);
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t nl = 0;
        std::uint64_t tags = 0;
        std::uint64_t first = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i x = load16(p + 16 * k);
            // x1 and x2 hold the bytes one and two further on, so lane j of x, x1 and x2 holds a
            // byte and the two after it and a tag is an AND across them; the last piece loads up
            // to p + 65.
            const __m128i x1 = load16(p + 16 * k + 1);
            const __m128i x2 = load16(p + 16 * k + 2);
            tm |= bits16(_mm_cmpeq_epi8(x, t), k);
            rm |= bits16(_mm_cmpeq_epi8(x, r), k);
            const __m128i breaks = _mm_or_si128(same16(x, '\r'), same16(x, '\n'));
            if (Extra == EdiExtra::line_breaks) nl |= bits16(breaks, k);
            // Past this point only not_plain is built; the other two cases skip the formatting and
            // tag comparisons.
            if (Extra != EdiExtra::not_plain) continue;
            const __m128i fmt = _mm_or_si128(breaks, _mm_or_si128(same16(x, ' '), same16(x, '\t')));
            const __m128i is_u = same16(x, u);
            const __m128i is_i = same16(x, i);
            // a serves both UNA and ISA, whose third letter is the same.
            const __m128i a = same16(x2, 'A');
            const __m128i una = _mm_and_si128(_mm_and_si128(is_u, same16(x1, 'N')),
                                              _mm_or_si128(a, same16(x2, 'B')));
            const __m128i isa = _mm_and_si128(_mm_and_si128(is_i, same16(x1, 'S')), a);
            const __m128i eof = same16(x, static_cast<char>(EOF_MARK));
            tags |= bits16(_mm_or_si128(_mm_or_si128(una, isa), _mm_or_si128(eof, fmt)), k);
            if (k == 3) first = bits16(_mm_or_si128(is_u, is_i), k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.line_breaks[b] = nl;
        // Without headers, u and i are EOF_MARK, so first only repeats bits that eof already put
        // in tags.
        masks.not_plain[b] = tags | (first & LAST_TWO);
    }
}
#endif

#if defined(ZEVRIN_EDI_AVX2)
// _mm256_movemask_epi8 returns a signed int whose bit 31 is lane 31; casting to uint32 first stops
// a match there from setting bits 32 to 63 when widened. Lane j becomes bit 32 * k + j.
__attribute__((target("avx2"))) std::uint64_t bits32(__m256i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
           << (32 * k);
}

__attribute__((target("avx2"))) __m256i load32(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) __m256i same32(__m256i x, char c) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
}

// The same masks as masks_sse2, from two 32-byte pieces per block; each function that uses AVX2
// carries the target attribute, so the rest of the file is built for processors without it.
template <EdiExtra Extra>
__attribute__((target("avx2"))) void masks_avx2(const unsigned char *p, std::size_t n,
                                                unsigned char term, unsigned char release,
                                                bool headers, EdiMasks &masks) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(term));
    const __m256i r = _mm256_set1_epi8(static_cast<char>(release));
    const char u = headers ? 'U' : static_cast<char>(EOF_MARK);
    const char i = headers ? 'I' : static_cast<char>(EOF_MARK);
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t nl = 0;
        std::uint64_t tags = 0;
        std::uint64_t first = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i x = load32(p + 32 * k);
            const __m256i x1 = load32(p + 32 * k + 1);
            const __m256i x2 = load32(p + 32 * k + 2);
            tm |= bits32(_mm256_cmpeq_epi8(x, t), k);
            rm |= bits32(_mm256_cmpeq_epi8(x, r), k);
            const __m256i breaks = _mm256_or_si256(same32(x, '\r'), same32(x, '\n'));
            if (Extra == EdiExtra::line_breaks) nl |= bits32(breaks, k);
            if (Extra != EdiExtra::not_plain) continue;
            const __m256i fmt =
                _mm256_or_si256(breaks, _mm256_or_si256(same32(x, ' '), same32(x, '\t')));
            const __m256i is_u = same32(x, u);
            const __m256i is_i = same32(x, i);
            const __m256i a = same32(x2, 'A');
            const __m256i una = _mm256_and_si256(_mm256_and_si256(is_u, same32(x1, 'N')),
                                                 _mm256_or_si256(a, same32(x2, 'B')));
            const __m256i isa = _mm256_and_si256(_mm256_and_si256(is_i, same32(x1, 'S')), a);
            const __m256i eof = same32(x, static_cast<char>(EOF_MARK));
            tags |=
                bits32(_mm256_or_si256(_mm256_or_si256(una, isa), _mm256_or_si256(eof, fmt)), k);
            // Piece 1 is the half that holds bytes 62 and 63.
            if (k == 1) first = bits32(_mm256_or_si256(is_u, is_i), k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.line_breaks[b] = nl;
        masks.not_plain[b] = tags | (first & LAST_TWO);
    }
}
#endif

} // namespace

// Portable is kept as asked. Otherwise AVX2 is used when it is compiled in, the processor reports
// it and sse2 was not asked for; every other case gets SSE2 where the build has it, else portable,
// so asking for AVX2 on a processor without it gives SSE2.
EdiOptions::Scan edi_scan_way(EdiOptions::Scan wanted) {
    if (wanted == EdiOptions::portable) return wanted;
#if defined(ZEVRIN_EDI_AVX2)
    // The processor is asked once, on the first call, and the answer kept for later ones.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wanted != EdiOptions::sse2) return EdiOptions::avx2;
#endif
#if defined(__SSE2__)
    return EdiOptions::sse2;
#else
    return EdiOptions::portable;
#endif
}

// Each way runs one instantiation per extra value; a way whose case is not compiled in falls to
// default and gets the portable loop.
void edi_masks(EdiOptions::Scan way, const unsigned char *p, std::size_t n, unsigned char term,
               unsigned char release, EdiExtra extra, bool headers, EdiMasks &masks) {
    switch (way) {
#if defined(ZEVRIN_EDI_AVX2)
    case EdiOptions::avx2:
        if (extra == EdiExtra::line_breaks) {
            masks_avx2<EdiExtra::line_breaks>(p, n, term, release, headers, masks);
        } else if (extra == EdiExtra::not_plain) {
            masks_avx2<EdiExtra::not_plain>(p, n, term, release, headers, masks);
        } else {
            masks_avx2<EdiExtra::none>(p, n, term, release, headers, masks);
        }
        return;
#endif
#if defined(__SSE2__)
    case EdiOptions::sse2:
        if (extra == EdiExtra::line_breaks) {
            masks_sse2<EdiExtra::line_breaks>(p, n, term, release, headers, masks);
        } else if (extra == EdiExtra::not_plain) {
            masks_sse2<EdiExtra::not_plain>(p, n, term, release, headers, masks);
        } else {
            masks_sse2<EdiExtra::none>(p, n, term, release, headers, masks);
        }
        return;
#endif
    default:
        masks_portable(p, n, term, release, extra, headers, masks);
        return;
    }
}

} // namespace zevrin
