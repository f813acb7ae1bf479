// The vector fast path of both text kernels: a run of bytes that each become one byte,
// translated through a 256-byte table with byte shuffles.
#ifndef ZEVRIN_REC_TRANSLATE_H
#define ZEVRIN_REC_TRANSLATE_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

enum class TextPath;

// Bytes translate_prefix may write past the end of its output.
constexpr std::size_t TRANSLATE_SLACK = 64;

// A byte translation: single[b] is what b becomes where b becomes that one byte alone, and
// mark where it does not (the kernel's slow path takes it). No single byte becomes mark, so
// one comparison after the shuffles finds the first byte the fast path cannot take.
struct ByteTable {
    alignas(64) unsigned char single[256];
    // The same table as the 16-byte shuffles use it (see prepare): for bytes 0x00 to 0x7F,
    // eight tables each xor-ed with the one before; for 0x80 to 0xFF, eight more.
    alignas(16) unsigned char steps[16][16];
    unsigned char mark = 0;

    // Fills steps from single; call it once single and mark are set.
    void prepare();
};

// Picks a mark: a value single[] never holds where it is not the mark. The singles of a
// code page are distinct, so there is one whenever some byte is not single; returns false
// when every byte is single and no value is left.
bool choose_mark(ByteTable &table, const bool *is_single);

// The way translate_prefix runs on this processor for path: path itself where the build and
// the processor have it, else the best they have.
TextPath resolve_path(TextPath path);

// Translates the bytes at in while they are single, writing each at the same offset of out;
// returns how many it translated (n when all of them): in[result] is not single. It writes
// anything past out + result, up to TRANSLATE_SLACK bytes past out + n; it reads nothing
// past in + n. path must come from resolve_path.
std::size_t translate_prefix(const ByteTable &table, TextPath path, const unsigned char *in,
                             std::size_t n, unsigned char *out);

// The slow path with AVX-512 VBMI2, where a byte becomes up to four: for each input byte b,
// byte k of its output is planes[k][b], and lengths[b] their number (0: a byte to stop at).
struct ExpandTable {
    alignas(64) unsigned char planes[4][256];
    alignas(64) unsigned char lengths[256];
};

// Whether this processor runs expand_prefix.
bool expand_supported();

// Writes the outputs of the bytes at in, sixteen at a time, at out, and advances out past
// them; stops before a byte of length 0. Returns how many bytes it took; adds to *fours the
// number of them whose output is four bytes long. Writes up to TRANSLATE_SLACK bytes past
// the end of the output; reads nothing past in + n. Only where expand_supported().
std::size_t expand_prefix(const ExpandTable &table, const unsigned char *in, std::size_t n,
                          unsigned char **out, std::uint64_t *fours);

} // namespace zevrin

#endif
