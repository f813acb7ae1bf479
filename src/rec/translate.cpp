// The fast path of the text kernels. A 256-byte table does not fit a byte shuffle (16
// entries), so each block of input goes through sixteen of them; with AVX-512 VBMI two
// two-register permutes hold the whole table. Each way is chosen at run time, so the
// executable still runs on a processor without it.
#include "rec/translate.h"

#include "rec/text.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define ZEVRIN_X86 1
#include <immintrin.h>
#endif

namespace zevrin {

// The shuffles use the low four bits of an index and give 0 where its top bit is set. Step k
// of eight looks up x - 16 k, subtracted with signed saturation, so that a byte x below 0x80
// with high nibble h finds an entry at steps 0 to h and none after (the index is negative
// from there on): with the table of step k the xor of tables k and k - 1, the xor of the
// steps is table h. Bytes from 0x80 on do the same on x ^ 0x80 with the upper eight tables,
// and the top bit of x picks the half.
void ByteTable::prepare() {
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned h = half * 8 + k;
            for (unsigned j = 0; j < 16; ++j) {
                const unsigned char before = k == 0 ? 0 : single[(h - 1) * 16 + j];
                steps[h][j] = static_cast<unsigned char>(single[h * 16 + j] ^ before);
            }
        }
    }
}

bool choose_mark(ByteTable &table, const bool *is_single) {
    bool used[256] = {};
    for (unsigned b = 0; b < 256; ++b)
        if (is_single[b]) used[table.single[b]] = true;
    for (unsigned v = 0; v < 256; ++v) {
        if (used[v]) continue;
        table.mark = static_cast<unsigned char>(v);
        for (unsigned b = 0; b < 256; ++b)
            if (!is_single[b]) table.single[b] = table.mark;
        table.prepare();
        return true;
    }
    return false;
}

// Eight bytes at a time without a branch per byte: the mark is looked for in the eight
// translated bytes at once (a zero byte of their xor with it, in a 64-bit word).
static std::size_t translate_portable(const ByteTable &table, const unsigned char *in,
                                      std::size_t n, unsigned char *out) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t marks = ones * table.mark;
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        unsigned char block[8];
        for (int j = 0; j < 8; ++j) block[j] = table.single[in[i + j]];
        std::memcpy(out + i, block, 8);
        std::uint64_t word = 0;
        std::memcpy(&word, block, 8);
        const std::uint64_t x = word ^ marks;
        if (((x - ones) & ~x & ones << 7) != 0) break;
    }
    for (; i < n; ++i) {
        const unsigned char c = table.single[in[i]];
        if (c == table.mark) break;
        out[i] = c;
    }
    return i;
}

#if ZEVRIN_X86
#define ZEVRIN_SSSE3 __attribute__((target("ssse3")))
#define ZEVRIN_AVX2 __attribute__((target("avx2")))
#define ZEVRIN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

ZEVRIN_SSSE3 static __m128i translate16(const __m128i *steps, __m128i x) {
    const __m128i sixteen = _mm_set1_epi8(16);
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    __m128i y = x;
    __m128i z = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
    for (int k = 0; k < 8; ++k) {
        low = _mm_xor_si128(low, _mm_shuffle_epi8(_mm_loadu_si128(steps + k), y));
        high = _mm_xor_si128(high, _mm_shuffle_epi8(_mm_loadu_si128(steps + 8 + k), z));
        y = _mm_subs_epi8(y, sixteen);
        z = _mm_subs_epi8(z, sixteen);
    }
    const __m128i top = _mm_cmplt_epi8(x, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(top, high), _mm_andnot_si128(top, low));
}

ZEVRIN_SSSE3 static std::size_t translate_ssse3(const ByteTable &table, const unsigned char *in,
                                                std::size_t n, unsigned char *out) {
    const auto *steps = reinterpret_cast<const __m128i *>(table.steps);
    const __m128i mark = _mm_set1_epi8(static_cast<char>(table.mark));
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m128i r =
            translate16(steps, _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), r);
        const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, mark)));
        if (stop != 0) return i + static_cast<unsigned>(__builtin_ctz(stop));
    }
    if (i == n || n < 16) return i + translate_portable(table, in + i, n - i, out + i);
    // The last block again, overlapping bytes already found single: their output is the same.
    const std::size_t last = n - 16;
    const __m128i r =
        translate16(steps, _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + last)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + last), r);
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, mark)));
    return stop != 0 ? last + static_cast<unsigned>(__builtin_ctz(stop)) : n;
}

ZEVRIN_AVX2 static __m256i translate32(const __m256i *steps, __m256i x) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    __m256i y = x;
    __m256i z = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
    for (int k = 0; k < 8; ++k) {
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(steps[k], y));
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(steps[8 + k], z));
        y = _mm256_subs_epi8(y, sixteen);
        z = _mm256_subs_epi8(z, sixteen);
    }
    return _mm256_blendv_epi8(low, high, x);
}

ZEVRIN_AVX2 static std::size_t translate_avx2(const ByteTable &table, const unsigned char *in,
                                              std::size_t n, unsigned char *out) {
    if (n < 32) return translate_portable(table, in, n, out);
    __m256i steps[16];
    for (int k = 0; k < 16; ++k)
        steps[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(table.steps[k])));
    const __m256i mark = _mm256_set1_epi8(static_cast<char>(table.mark));
    std::size_t i = 0;
    for (;; i += 32) {
        // The last block may overlap bytes already found single: their output is the same.
        if (n - i < 32) i = n - 32;
        const __m256i r =
            translate32(steps, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
        const auto stop =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(r, mark)));
        if (stop != 0) return i + static_cast<unsigned>(__builtin_ctz(stop));
        if (i + 32 == n) return n;
    }
}

// The table in four registers: a two-register permute looks up the low seven bits in each
// half, and the top bit picks the half.
ZEVRIN_AVX512 static inline __m512i translate64(const __m512i *tables, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(tables[0], x, tables[1]);
    const __m512i high = _mm512_permutex2var_epi8(tables[2], x, tables[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

ZEVRIN_AVX512 static std::size_t translate_avx512(const ByteTable &table, const unsigned char *in,
                                                  std::size_t n, unsigned char *out) {
    const __m512i t0 = _mm512_loadu_si512(table.single);
    const __m512i t1 = _mm512_loadu_si512(table.single + 64);
    const __m512i t2 = _mm512_loadu_si512(table.single + 128);
    const __m512i t3 = _mm512_loadu_si512(table.single + 192);
    const __m512i mark = _mm512_set1_epi8(static_cast<char>(table.mark));
    const __m512i tables[4] = {t0, t1, t2, t3};
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i r = translate64(tables, _mm512_loadu_si512(in + i));
        _mm512_storeu_si512(out + i, r);
        const __mmask64 stop = _mm512_cmpeq_epi8_mask(r, mark);
        if (stop != 0) return i + static_cast<unsigned>(__builtin_ctzll(stop));
    }
    if (i == n) return n;
    if (n >= 64) {
        // The last block again, overlapping bytes already found single: their output is the
        // same. Masked stores are slow on some processors.
        const std::size_t last = n - 64;
        const __m512i r = translate64(tables, _mm512_loadu_si512(in + last));
        _mm512_storeu_si512(out + last, r);
        const __mmask64 stop = _mm512_cmpeq_epi8_mask(r, mark);
        return stop != 0 ? last + static_cast<unsigned>(__builtin_ctzll(stop)) : n;
    }
    // A short run: a masked load, that reads no byte past n, and a store into the slack.
    const __mmask64 lanes = (__mmask64{1} << (n - i)) - 1;
    const __m512i r = translate64(tables, _mm512_maskz_loadu_epi8(lanes, in + i));
    _mm512_storeu_si512(out + i, r);
    const __mmask64 stop = _mm512_cmpeq_epi8_mask(r, mark) & lanes;
    return stop != 0 ? i + static_cast<unsigned>(__builtin_ctzll(stop)) : n;
}

#define ZEVRIN_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

ZEVRIN_VBMI2 static inline __m512i lookup256(const __m512i *tables, __m512i x, __mmask64 top) {
    const __m512i low = _mm512_permutex2var_epi8(tables[0], x, tables[1]);
    const __m512i high = _mm512_permutex2var_epi8(tables[2], x, tables[3]);
    return _mm512_mask_blend_epi8(top, low, high);
}

// Sixteen input bytes fill the 64 lanes of a register, four lanes each: lane j holds byte k
// = j % 4 of the output of input byte j / 4, kept where k is below its length. A compress
// packs the kept lanes.
ZEVRIN_VBMI2 static std::size_t expand_vbmi2(const ExpandTable &table, const unsigned char *in,
                                             std::size_t n, unsigned char **out,
                                             std::uint64_t *fours) {
    __m512i planes[4][4];
    __m512i lengths[4];
    for (std::size_t q = 0; q < 4; ++q) {
        for (std::size_t k = 0; k < 4; ++k)
            planes[k][q] = _mm512_loadu_si512(table.planes[k] + 64 * q);
        lengths[q] = _mm512_loadu_si512(table.lengths + 64 * q);
    }
    // Lane j: input byte j / 4, and the position j % 4 in its output.
    const __m512i spread =
        _mm512_set_epi32(0x0F0F0F0F, 0x0E0E0E0E, 0x0D0D0D0D, 0x0C0C0C0C, 0x0B0B0B0B, 0x0A0A0A0A,
                         0x09090909, 0x08080808, 0x07070707, 0x06060606, 0x05050505, 0x04040404,
                         0x03030303, 0x02020202, 0x01010101, 0x00000000);
    const __m512i position = _mm512_set1_epi32(0x03020100);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i four = _mm512_set1_epi8(4);
    constexpr __mmask64 firsts = 0x1111111111111111;
    unsigned char *at = *out;
    std::size_t i = 0;
    while (i < n) {
        const bool whole = n - i >= 16;
        std::size_t count = whole ? 16 : n - i;
        const __m512i raw = _mm512_maskz_loadu_epi8((__mmask64{1} << count) - 1, in + i);
        const __m512i x = _mm512_permutex2var_epi8(raw, spread, raw);
        const __mmask64 top = _mm512_movepi8_mask(x);
        const __m512i length = lookup256(lengths, x, top);
        __mmask64 lanes = whole ? ~__mmask64{0} : (__mmask64{1} << 4 * count) - 1;
        const __mmask64 stops = _mm512_cmpeq_epi8_mask(length, zero) & lanes & firsts;
        if (stops != 0) {
            count = static_cast<std::size_t>(__builtin_ctzll(stops)) / 4;
            lanes = (__mmask64{1} << 4 * count) - 1;
        }
        __m512i bytes = lookup256(planes[0], x, top);
        bytes = _mm512_mask_mov_epi8(bytes, firsts << 1, lookup256(planes[1], x, top));
        bytes = _mm512_mask_mov_epi8(bytes, firsts << 2, lookup256(planes[2], x, top));
        bytes = _mm512_mask_mov_epi8(bytes, firsts << 3, lookup256(planes[3], x, top));
        const __mmask64 keep = _mm512_cmplt_epu8_mask(position, length) & lanes;
        _mm512_storeu_si512(at, _mm512_maskz_compress_epi8(keep, bytes));
        at += __builtin_popcountll(keep);
        *fours += static_cast<std::uint64_t>(
            __builtin_popcountll(_mm512_cmpeq_epi8_mask(length, four) & lanes & firsts));
        i += count;
        if (stops != 0) break;
    }
    *out = at;
    return i;
}

bool expand_supported() {
    static const bool vbmi2 = resolve_path(TextPath::avx512) == TextPath::avx512 &&
                              __builtin_cpu_supports("avx512vbmi2") &&
                              __builtin_cpu_supports("popcnt");
    return vbmi2;
}

std::size_t expand_prefix(const ExpandTable &table, const unsigned char *in, std::size_t n,
                          unsigned char **out, std::uint64_t *fours) {
    return expand_vbmi2(table, in, n, out, fours);
}

TextPath resolve_path(TextPath path) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi");
    const TextPath best = avx512  ? TextPath::avx512
                          : avx2  ? TextPath::avx2
                          : ssse3 ? TextPath::ssse3
                                  : TextPath::portable;
    switch (path) {
    case TextPath::portable:
        return path;
    case TextPath::ssse3:
        return ssse3 ? path : best;
    case TextPath::avx2:
        return avx2 ? path : best;
    case TextPath::avx512:
        return avx512 ? path : best;
    case TextPath::best:
        break;
    }
    return best;
}

std::size_t translate_prefix(const ByteTable &table, TextPath path, const unsigned char *in,
                             std::size_t n, unsigned char *out) {
    switch (path) {
    case TextPath::avx512:
        return translate_avx512(table, in, n, out);
    case TextPath::avx2:
        return translate_avx2(table, in, n, out);
    case TextPath::ssse3:
        return translate_ssse3(table, in, n, out);
    case TextPath::portable:
    case TextPath::best:
        break;
    }
    return translate_portable(table, in, n, out);
}
#else
TextPath resolve_path(TextPath) {
    return TextPath::portable;
}

bool expand_supported() {
    return false;
}

std::size_t expand_prefix(const ExpandTable &, const unsigned char *, std::size_t, unsigned char **,
                          std::uint64_t *) {
    return 0;
}

std::size_t translate_prefix(const ByteTable &table, TextPath, const unsigned char *in,
                             std::size_t n, unsigned char *out) {
    return translate_portable(table, in, n, out);
}
#endif

} // namespace zevrin
