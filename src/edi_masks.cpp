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
#define ZEVRIN_EDI_AVX2 1
#endif

namespace zevrin {
namespace {

void masks_portable(const unsigned char *p, std::size_t n, unsigned char term,
                    unsigned char release, bool line_breaks, EdiMasks &masks) {
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t t = 0;
        std::uint64_t r = 0;
        std::uint64_t nl = 0;
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            t |= p[i] == term ? bit : 0;
            r |= p[i] == release ? bit : 0;
            nl |= p[i] == '\r' || p[i] == '\n' ? bit : 0;
        }
        masks.term[b] = t;
        masks.release[b] = r;
        masks.line_breaks[b] = line_breaks ? nl : 0;
    }
}

#if defined(__SSE2__)
std::uint64_t bits16(__m128i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)))
           << (16 * k);
}

template <bool LineBreaks>
void masks_sse2(const unsigned char *p, std::size_t n, unsigned char term, unsigned char release,
                EdiMasks &masks) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(term));
    const __m128i r = _mm_set1_epi8(static_cast<char>(release));
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t nl = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            tm |= bits16(_mm_cmpeq_epi8(x, t), k);
            rm |= bits16(_mm_cmpeq_epi8(x, r), k);
            if (LineBreaks)
                nl |= bits16(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)), k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.line_breaks[b] = nl;
    }
}
#endif

#if defined(ZEVRIN_EDI_AVX2)
__attribute__((target("avx2"))) std::uint64_t bits32(__m256i hits, std::size_t k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
           << (32 * k);
}

template <bool LineBreaks>
__attribute__((target("avx2"))) void masks_avx2(const unsigned char *p, std::size_t n,
                                                unsigned char term, unsigned char release,
                                                EdiMasks &masks) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(term));
    const __m256i r = _mm256_set1_epi8(static_cast<char>(release));
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (std::size_t b = 0; b < n; ++b, p += 64) {
        std::uint64_t tm = 0;
        std::uint64_t rm = 0;
        std::uint64_t nl = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
            tm |= bits32(_mm256_cmpeq_epi8(x, t), k);
            rm |= bits32(_mm256_cmpeq_epi8(x, r), k);
            if (LineBreaks)
                nl |=
                    bits32(_mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, lf)), k);
        }
        masks.term[b] = tm;
        masks.release[b] = rm;
        masks.line_breaks[b] = nl;
    }
}
#endif

} // namespace

EdiOptions::Scan edi_scan_way(EdiOptions::Scan wanted) {
    if (wanted == EdiOptions::portable) return wanted;
#if defined(ZEVRIN_EDI_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wanted != EdiOptions::sse2) return EdiOptions::avx2;
#endif
#if defined(__SSE2__)
    return EdiOptions::sse2;
#else
    return EdiOptions::portable;
#endif
}

void edi_masks(EdiOptions::Scan way, const unsigned char *p, std::size_t n, unsigned char term,
               unsigned char release, bool line_breaks, EdiMasks &masks) {
    switch (way) {
#if defined(ZEVRIN_EDI_AVX2)
    case EdiOptions::avx2:
        if (line_breaks) {
            masks_avx2<true>(p, n, term, release, masks);
        } else {
            masks_avx2<false>(p, n, term, release, masks);
        }
        return;
#endif
#if defined(__SSE2__)
    case EdiOptions::sse2:
        if (line_breaks) {
            masks_sse2<true>(p, n, term, release, masks);
        } else {
            masks_sse2<false>(p, n, term, release, masks);
        }
        return;
#endif
    default:
        masks_portable(p, n, term, release, line_breaks, masks);
        return;
    }
}

} // namespace zevrin
