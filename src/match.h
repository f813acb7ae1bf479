// Where one byte value occurs in a 32-byte block, as a bit mask: bit i set when block[i]
// equals the byte. The block must be readable for all 32 bytes.
#ifndef ZEVRIN_MATCH_H
#define ZEVRIN_MATCH_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zevrin {

inline std::uint32_t match_mask_portable(const unsigned char *block, unsigned char byte) {
    std::uint32_t mask = 0;
    for (unsigned i = 0; i < 32; ++i) mask |= static_cast<std::uint32_t>(block[i] == byte) << i;
    return mask;
}

#if defined(__SSE2__)
inline std::uint32_t match_mask(const unsigned char *block, unsigned char byte) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(byte));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16));
    const auto lo_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, want)));
    const auto hi_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, want)));
    return lo_bits | hi_bits << 16;
}
#else
inline std::uint32_t match_mask(const unsigned char *block, unsigned char byte) {
    return match_mask_portable(block, byte);
}
#endif

// Where each of N byte values occurs in 64-byte blocks: masks[j] has bit i set when block[i]
// equals bytes[j]. Made once for a run of blocks, so that the values are spread over vector
// registers once; each block is loaded once for all of them, and must be readable for all
// 64 bytes.
template <std::size_t N>
class ByteMatcher {
  public:
    explicit ByteMatcher(const unsigned char (&bytes)[N]) {
        for (std::size_t j = 0; j < N; ++j) {
#if defined(__SSE2__)
            want_[j] = _mm_set1_epi8(static_cast<char>(bytes[j]));
#else
            want_[j] = bytes[j];
#endif
        }
    }

    void masks(const unsigned char *block, std::uint64_t (&out)[N]) const {
#if defined(__SSE2__)
        __m128i part[4];
        for (std::size_t k = 0; k < 4; ++k)
            part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
        for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t mask = 0;
            for (std::size_t k = 0; k < 4; ++k)
                mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                            _mm_movemask_epi8(_mm_cmpeq_epi8(part[k], want_[j]))))
                        << (16 * k);
            out[j] = mask;
        }
#else
        for (std::size_t j = 0; j < N; ++j) {
            out[j] = 0;
            for (unsigned i = 0; i < 64; ++i)
                out[j] |= static_cast<std::uint64_t>(block[i] == want_[j]) << i;
        }
#endif
    }

    // Where any of the N values occurs: the comparisons are or-ed before they become a mask.
    std::uint64_t any(const unsigned char *block) const {
#if defined(__SSE2__)
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
            __m128i hit = _mm_cmpeq_epi8(part, want_[0]);
            for (std::size_t j = 1; j < N; ++j)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(part, want_[j]));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit)))
                    << (16 * k);
        }
        return mask;
#else
        std::uint64_t out[N];
        masks(block, out);
        std::uint64_t mask = 0;
        for (std::size_t j = 0; j < N; ++j) mask |= out[j];
        return mask;
#endif
    }

  private:
#if defined(__SSE2__)
    __m128i want_[N];
#else
    unsigned char want_[N];
#endif
};

// Index of the lowest set bit; mask must not be 0.
inline unsigned lowest_bit(std::uint32_t mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}

inline unsigned lowest_bit64(std::uint64_t mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask));
}

} // namespace zevrin

#endif
