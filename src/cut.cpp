// Cutting a chunk of input into records. The state between chunks is only the length of the
// record still open, so record boundaries do not depend on how the input arrives.
#include "match.h"
#include "zevrin.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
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

// Copies 64 bytes, whatever the length of the data that matters: a fixed size compiles to a
// few vector moves, and the bytes beyond are overwritten or never written out.
static inline unsigned char *copy64(unsigned char *out, const unsigned char *in) {
    std::memcpy(out, in, 64);
    return out;
}

// Two ways through the input. While a whole 64-byte block is left and the open record cannot
// fill up to the length limit inside it, the block's pattern positions come as one bit mask, and
// each record ending in the block costs one fixed-size copy and CR LF, without a branch per
// byte. Otherwise each turn copies a 32-byte block and ends the record at its first pattern
// byte or at the byte that fills it; CR LF goes over the copied bytes that follow, and the
// next turn starts just after the record. A record that fills up ends at once, even at the
// end of the chunk: its reader downstream need not wait for the next byte.
std::size_t cut_pattern(const unsigned char *in, std::size_t n, unsigned char *out,
                        std::size_t *reclen, unsigned char pattern) {
    unsigned char *o = out;
    std::size_t open = *reclen;
    const unsigned char *const end = in + n;
    while (in < end) {
        if (end - in >= 64 && open < RECORD_BUFFER_SIZE - 64) {
            std::uint64_t mask = match_mask(in, pattern) |
                                 static_cast<std::uint64_t>(match_mask(in + 32, pattern)) << 32;
            std::size_t start = 0;
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t stop = lowest_bit64(mask) + 1;
                o = copy64(o, in + start) + (stop - start);
                o[0] = '\r';
                o[1] = '\n';
                o += 2;
                start = stop;
            }
            o = copy64(o, in + start) + (64 - start);
            open = start > 0 ? 64 - start : open + 64;
            in += 64;
            continue;
        }
        const std::size_t block = std::min<std::size_t>(static_cast<std::size_t>(end - in), 32);
        std::memcpy(o, in, 32);
        std::uint32_t mask = match_mask(in, pattern);
        if (block < 32) mask &= (std::uint32_t{1} << block) - 1;
        std::size_t k = mask != 0 ? lowest_bit(mask) + 1 : 33;
        k = std::min(k, RECORD_BUFFER_SIZE - open);
        if (k <= block) {
            o[k] = '\r';
            o[k + 1] = '\n';
            o += k + 2;
            in += k;
            open = 0;
        } else {
            o += block;
            in += block;
            open += block;
        }
    }
    *reclen = open;
    return static_cast<std::size_t>(o - out);
}

} // namespace zevrin
