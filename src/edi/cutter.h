// The segment cutter of zevrin-edi: interchanges cut into one segment per line, with the
// separators read from the interchange headers themselves.
#ifndef ZEVRIN_EDI_CUTTER_H
#define ZEVRIN_EDI_CUTTER_H

#include "engine/copy.h"

#include <cstddef>
#include <cstdint>

namespace zevrin {

// The cutter holds back at most this many input bytes while it decides what they start (an
// interchange header, an end-of-file mark); they go out with a later chunk.
constexpr std::size_t EDI_HOLD_SIZE = 512;
static_assert(EDI_HOLD_SIZE <= HOLD_LIMIT,
              "the copy loop's output buffer has room for the held bytes");

// Of the EDI_HOLD_SIZE bytes held back, an ISA needs up to 402; the rest is room for
// formatting after an end-of-file mark.
// An ISA whose 16th element separator is not among its first this many bytes is no header.
constexpr std::size_t ISA_SEARCH_LIMIT = 400;
constexpr unsigned char EOF_MARK = 0x1A;

struct EdiOptions {
    enum Eol { crlf, lf, none } eol = crlf;
    bool unwrap = false;
    // Separators given on the command line: no header detection.
    bool fixed = false;
    unsigned char terminator = '\'';
    bool has_release = false;
    unsigned char release = 0;
    // How the block scan finds its bytes: the best this processor has, or one way forced
    // (for the tests; a way the processor lacks falls back to the best it has).
    enum Scan { best, portable, sse2, avx2, avx512 } scan = best;
};

// The masks of a stretch of 64-byte blocks, bit i for byte i of a block: the segment
// terminator, the release character, formatting (CR, LF, space, tab), and the bytes a segment
// start must be looked at for: an end-of-file mark and, with headers, U and I, which may begin
// UNA, UNB or ISA.
struct EdiMasks {
    static constexpr std::size_t BLOCKS = 64;
    std::uint64_t term[BLOCKS];
    std::uint64_t release[BLOCKS];
    std::uint64_t blank[BLOCKS];
    std::uint64_t check[BLOCKS];
};

// Fills masks for n blocks at p (n at most EdiMasks::BLOCKS) in a way that edi_scan_way gave.
void edi_masks(EdiOptions::Scan way, const unsigned char *p, std::size_t n, unsigned char term,
               unsigned char release, bool headers, EdiMasks &masks);
// The line breaks, CR and LF, of n blocks at p.
void edi_line_breaks(EdiOptions::Scan way, const unsigned char *p, std::size_t n,
                     std::uint64_t *masks);
// The way to use for the one wanted: best, and any this processor lacks, become the best it
// has.
EdiOptions::Scan edi_scan_way(EdiOptions::Scan wanted);

// What is wrong with an input, for status 1.
struct EdiProblem {
    enum Kind { none, no_header, unterminated } kind = none;
    std::uint64_t offset = 0; // in the file, where the problem starts
};

// Cuts one file's bytes, as they arrive in reads of any size, into segments with the end of
// line after each. State is carried across calls, so where the reads fall does not matter.
class EdiCutter {
  public:
    explicit EdiCutter(const EdiOptions &options);

    // Turns n input bytes at in into output at out and returns the output's size. The input
    // needs COPY_SLACK readable bytes after it; the output room for 3 * (n + EDI_HOLD_SIZE)
    // bytes and COPY_SLACK more.
    std::size_t cut(const unsigned char *in, std::size_t n, unsigned char *out);
    // The end of the input: what is still held back or open is written at out.
    std::size_t finish(unsigned char *out);
    // How many of the output bytes written so far belong to the segment still open.
    std::size_t open() const { return open_; }
    // A problem that ends the file was met: nothing more is to be read.
    bool done() const { return state_ == State::stopped; }
    const EdiProblem &problem() const { return problem_; }

  private:
    enum class State { bom, between, header, eof_mark, segment, stopped };
    enum class Header { unknown, una, unb, isa };

    EdiOptions opt_;
    State state_ = State::bom;
    unsigned char term_;
    unsigned char release_;
    bool has_release_;
    bool released_ = false;
    bool file_start_ = true; // no segment has started yet
    bool after_una_ = false; // the segment before this one was a UNA
    bool una_before_ = false;
    Header header_ = Header::unknown;
    std::size_t isa_count_ = 0;
    std::size_t isa_end_ = 0;
    std::uint64_t offset_ = 0; // file offset of the next input byte
    std::uint64_t segment_offset_ = 0;
    std::size_t open_ = 0;
    EdiProblem problem_;
    unsigned char eol_[2] = {};
    std::size_t eol_len_ = 0;
    bool fast_separators_ = true;
    bool blank_terminator_ = false;
    EdiOptions::Scan scan_way_;
    unsigned char *o_ = nullptr;        // where the next output byte goes
    unsigned char *complete_ = nullptr; // the end of the last complete segment in this call
    std::size_t hold_len_ = 0;
    unsigned char hold_[EDI_HOLD_SIZE] = {};
    std::uint64_t hold_offset_[EDI_HOLD_SIZE] = {};
    // Bytes decided to be something else than held, to be fed again before the next input
    // byte: the held bytes, and the one that followed them.
    std::size_t queue_len_ = 0;
    unsigned char queue_[EDI_HOLD_SIZE + 1] = {};
    std::uint64_t queue_offset_[EDI_HOLD_SIZE + 1] = {};
    // With unwrap, a stretch of input without its line breaks, and where its bytes came from:
    // the line breaks of each block and the index in flat_ of the first byte each block kept.
    unsigned char flat_[64 * EdiMasks::BLOCKS + COPY_SLACK] = {};
    std::uint64_t flat_breaks_[EdiMasks::BLOCKS] = {};
    std::uint16_t flat_start_[EdiMasks::BLOCKS + 1] = {};

    // What cut_stretch did: the bytes it took, whether it stopped at a segment start for the
    // byte-at-a-time path, and where the segment open at its end started (or NO_START).
    struct Stretch {
        std::size_t used;
        bool stopped;
        std::size_t start;
    };
    static constexpr std::size_t NO_START = ~std::size_t{0};

    bool fast_ok() const;
    const unsigned char *scan(const unsigned char *p, const unsigned char *end,
                              const unsigned char *base);
    std::size_t flatten(const unsigned char *p, std::size_t blocks);
    const unsigned char *unflatten(const unsigned char *p, std::size_t blocks, std::size_t i) const;
    Stretch cut_stretch(const unsigned char *src, std::size_t n, std::size_t avail);
    bool header_may_start(const unsigned char *q, std::size_t left) const;
    void step(unsigned char c, std::uint64_t at);
    void start_segment(unsigned char c, std::uint64_t at);
    void header_byte();
    void isa_byte();
    void content(unsigned char c);
    void put_eol();
    void hold(unsigned char c, std::uint64_t at);
    void replay(State from);
    void enqueue(const unsigned char *bytes, const std::uint64_t *offsets, std::size_t n,
                 std::size_t at);
    void drain();
    void begin_held_segment();
    void not_a_header();
    void stop(EdiProblem::Kind kind, std::uint64_t at);
    void set_separators(unsigned char term, bool has_release, unsigned char release);
    void emit_held_segment();
};

} // namespace zevrin

#endif
