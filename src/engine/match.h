// Finding record ends in 64-byte blocks, and writing a block's records with what follows each.
// A scan describes the ends of a block as a 64-bit mask, bit i set when a record ends after
// byte i; the emit kernel turns masks back into bytes, whoever computed them.
#ifndef ZEVRIN_ENGINE_MATCH_H
#define ZEVRIN_ENGINE_MATCH_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// The same for a 64-byte block.
inline std::uint64_t match_mask64(const unsigned char *block, unsigned char byte) {
    return match_mask(block, byte) | static_cast<std::uint64_t>(match_mask(block + 32, byte)) << 32;
}

inline std::uint64_t match_mask64_portable(const unsigned char *block, unsigned char byte) {
    return match_mask_portable(block, byte) |
           static_cast<std::uint64_t>(match_mask_portable(block + 32, byte)) << 32;
}

#if defined(__x86_64__) || defined(__i386__)
// The same with AVX2, for code compiled for it and run only where the processor has it.
__attribute__((target("avx2"))) inline std::uint64_t match_mask64_avx2(const unsigned char *block,
                                                                       unsigned char byte) {
    const __m256i want = _mm256_set1_epi8(static_cast<char>(byte));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 32));
    const auto lo_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)));
    const auto hi_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)));
    return lo_bits | static_cast<std::uint64_t>(hi_bits) << 32;
}
#endif

// Index of the lowest set bit; mask must not be 0.
inline unsigned lowest_bit(std::uint32_t mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}

inline unsigned lowest_bit64(std::uint64_t mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask));
}

// What follows each record: its value is also the number of bytes.
enum class Eol { none = 0, lf = 1, crlf = 2 };

// How the emit kernel writes a stretch of blocks. EMIT_AUTO chooses per stretch from the
// number of ends in it; the others force one way, for the tests: 0 to EMIT_MAX_K, the number
// of ends per block written without a branch before a loop takes the rest; EMIT_SHUFFLE,
// byte shuffles over 8 bytes at a time (only where shuffle_supported()); EMIT_PORTABLE, the
// code for processors without SSE: scalar scan and copies, the number of ends chosen as in
// EMIT_AUTO; EMIT_BASELINE, the code for x86-64 processors without AVX2: the SSE2 scan and
// plain copies; EMIT_AVX2, the AVX2 code on a processor that also has AVX-512, chosen as in
// EMIT_AUTO. The numbers of ends and EMIT_SHUFFLE run in the widest code the processor has.
constexpr int EMIT_AUTO = -1;
constexpr int EMIT_PORTABLE = -2;
constexpr int EMIT_BASELINE = -3;
constexpr int EMIT_AVX2 = -4;
constexpr int EMIT_MAX_K = 8;
constexpr int EMIT_SHUFFLE = EMIT_MAX_K + 1;

// Whether this processor runs EMIT_SHUFFLE and the forced numbers of ends in a vector
// variant (AVX2 or AVX-512), as EMIT_AUTO does.
bool shuffle_supported();

// Writes the n bytes at in to out, with the eol bytes after each byte whose bit is set in
// ends (one mask per 64-byte block, the last one for a partial block; bits past n clear).
// Returns the end of what it wrote. in must be readable 128 bytes past n, and out writable
// 128 bytes past the end of the output: the kernel copies in fixed-size blocks.
unsigned char *emit_records(unsigned char *out, const unsigned char *in, std::size_t n,
                            const std::uint64_t *ends, Eol eol, int path = EMIT_AUTO);
// The same, leaving out the bytes whose bit is set in drops (one mask per block, as ends).
// A byte dropped must follow an end, a dropped byte or the start of the data; none of them
// ends a record. With drops there are no shuffles: EMIT_SHUFFLE writes as EMIT_AUTO would.
unsigned char *emit_records(unsigned char *out, const unsigned char *in, std::size_t n,
                            const std::uint64_t *ends, const std::uint64_t *drops, Eol eol,
                            int path = EMIT_AUTO);

} // namespace zevrin

#endif
