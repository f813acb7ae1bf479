// Where one byte value occurs in a 32-byte block, as a bit mask: bit i set when block[i]
// equals the byte. The block must be readable for all 32 bytes.
#ifndef ZEVRIN_MATCH_H
#define ZEVRIN_MATCH_H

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

// Index of the lowest set bit; mask must not be 0.
inline unsigned lowest_bit(std::uint32_t mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}

inline unsigned lowest_bit64(std::uint64_t mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask));
}

} // namespace zevrin

#endif
