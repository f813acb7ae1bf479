// The segment cutter of zevrin-edi: interchanges cut into one segment per line, with the
// separators read from the interchange headers themselves.
#ifndef ZEVRIN_EDI_CUTTER_H
#define ZEVRIN_EDI_CUTTER_H

#include "edi/envelope.h"
#include "engine/copy.h"

#include <cstddef>
#include <cstdint>

namespace zevrin {

// A segment start that may be an interchange header is decided by looking ahead at most
// ISA_LOOK bytes: an ISA whose 16th element separator is not among its first
// ISA_SEARCH_LIMIT bytes is no header, and the component separator and the terminator follow
// that separator. Where a read ends before the decision can be made, the bytes from the
// segment start on are carried over to the next read; there are always fewer than ISA_LOOK.
constexpr std::size_t ISA_SEARCH_LIMIT = 400;
constexpr std::size_t ISA_LOOK = ISA_SEARCH_LIMIT + 2;
constexpr std::size_t EDI_CARRY_SIZE = 512;
static_assert(ISA_LOOK <= EDI_CARRY_SIZE, "a pending decision fits in the carry");

// An end-of-file mark at a segment start followed by nothing but blanks up to the end of the
// file is dropped, however many blanks follow. Should anything else follow, the mark and the
// blanks are data after all, and are written again: the first MARK_EXACT blanks are kept byte
// for byte, and the rest only counted, as a repetition of a pattern of at most
// MARK_PERIOD_MAX bytes (runs of spaces, line ends, lines of one length). A blank that breaks
// the pattern makes the mark data at once.
constexpr unsigned char EOF_MARK = 0x1A;
constexpr std::size_t MARK_EXACT = 512;
constexpr std::size_t MARK_PERIOD_MAX = 128;
// Bytes of the mark and its blanks written again in one call, beside the bytes of its input;
// a call that reaches this many returns before the rest of its input.
constexpr std::size_t EDI_REPLAY_BUDGET = 512;
static_assert(EDI_CARRY_SIZE + EDI_REPLAY_BUDGET <= HOLD_LIMIT,
              "the copy loop's output buffer has room for the bytes written again");

// The separators of the two EDIFACT syntax levels, for a UNB without a UNA before it: level
// B when the byte after UNB is LEVEL_B_ELEMENT.
constexpr unsigned char LEVEL_B_ELEMENT = 0x1D;
constexpr Separators LEVEL_A{'+', ':', '\'', true, '?'};
constexpr Separators LEVEL_B{LEVEL_B_ELEMENT, 0x1F, 0x1C, false, 0};

struct EdiOptions {
    enum Eol { crlf, lf, none } eol = crlf;
    bool unwrap = false;
    // Separators given on the command line: no header detection.
    bool fixed = false;
    // Only the sink wants the segments: the block scan writes none of them.
    bool discard = false;
    unsigned char terminator = '\'';
    bool has_release = false;
    unsigned char release = 0;
    // How the block scan finds its bytes: the best this processor has, or one way forced
    // (for the tests; a way the processor lacks falls back to the best it has).
    enum Scan { best, portable, sse2, avx2, avx512 } scan = best;
};

// The bytes a segment start must be looked at for: an end-of-file mark; with headers also U
// and I, which may begin UNA, UNB or ISA; for envelopes also G and S, which with U and I begin
// every service segment.
enum class Checks { mark, headers, envelope };

// The masks of a stretch of 64-byte blocks, bit i for byte i of a block: the segment
// terminator, the release character, formatting (CR, LF, space, tab), and the bytes of the
// checks.
struct EdiMasks {
    static constexpr std::size_t BLOCKS = 64;
    std::uint64_t term[BLOCKS];
    std::uint64_t release[BLOCKS];
    std::uint64_t blank[BLOCKS];
    std::uint64_t check[BLOCKS];
};

// Fills masks for n blocks at p (n at most EdiMasks::BLOCKS) in a way that edi_scan_way gave.
void edi_masks(EdiOptions::Scan way, const unsigned char *p, std::size_t n, unsigned char term,
               unsigned char release, Checks checks, EdiMasks &masks);
// The line breaks, CR and LF, of n blocks at p.
void edi_line_breaks(EdiOptions::Scan way, const unsigned char *p, std::size_t n,
                     std::uint64_t *masks);
// Where the nth (from 1) of the bytes equal to byte is among the n bytes at p, or n when
// there are fewer; p needs 64 readable bytes past n.
std::size_t edi_find_nth(EdiOptions::Scan way, const unsigned char *p, std::size_t n,
                         unsigned char byte, std::size_t nth);
// The counts of set bits in the n masks before each of them, and of all at prefix[n].
void edi_bit_prefix(EdiOptions::Scan way, const std::uint64_t *masks, std::size_t n,
                    std::uint32_t *prefix);
// The length of the ISA header at p, through its terminator, avail bytes of it there (end:
// nothing follows them); 0 when it is no header or too few bytes tell. p needs 64 readable
// bytes past avail.
std::size_t edi_isa_length(const unsigned char *p, std::size_t avail, bool end);
// The way to use for the one wanted: best, and any this processor lacks, become the best it
// has.
EdiOptions::Scan edi_scan_way(EdiOptions::Scan wanted);

// What is wrong with an input, for status 1.
struct EdiProblem {
    enum Kind { none, no_header, unterminated } kind = none;
    std::uint64_t offset = 0; // in the file, where the problem starts
};

// Told of every segment of a file, in file order, by a cutter made with one.
class SegmentSink {
  public:
    virtual ~SegmentSink() = default;
    // Where a segment that service() will be told of starts in the output of this call: the
    // four bytes from its start (which run past the end of a shorter segment; fewer where the
    // file ends), the separators in force, and the index of its first byte in the output.
    virtual void start(const unsigned char *bytes, std::size_t n, const Separators &sep,
                       std::size_t out) {
        (void)bytes;
        (void)n;
        (void)sep;
        (void)out;
    }
    // A header (UNA, ISA), or a segment whose tag begins with UN, IE, GS, GE, ST or SE (as
    // every other service segment's tag does), with the separators of its interchange.
    virtual void service(const ServiceSegment &s) = 0;
    // count segments of other tags, the first at file offset first, the last ending just
    // before end (past its terminator).
    virtual void plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) = 0;
    // Whether the sink routes the output by where segments start and end in it; the places it
    // is told are 0 otherwise.
    virtual bool routes() const { return false; }
};

// Cuts one file's bytes, as they arrive in reads of any size, into segments with the end of
// line after each. State is carried across calls, so where the reads fall does not matter.
// With a sink, it also tells the sink of each segment: a segment the file ends inside is not
// told, and the segments told so far reach the sink by the end of each call.
class EdiCutter {
  public:
    explicit EdiCutter(const EdiOptions &options, SegmentSink *sink = nullptr);

    // Turns input bytes at in, up to n of them, into output at out and returns the output's
    // size; taken() then says how many input bytes it used: fewer than n only when an
    // end-of-file mark turned out to be data and more of it is still to be written. The input
    // needs COPY_SLACK readable bytes after it; the output room for
    // 3 * (taken() + HOLD_LIMIT) + 2 bytes and COPY_SLACK more.
    std::size_t cut(const unsigned char *in, std::size_t n, unsigned char *out);
    // The first byte given is at this offset of the file, not at its start (--range starts
    // at an interchange header). Before the first cut only.
    void start_at(std::uint64_t offset) { offset_ = offset; }
    std::size_t taken() const { return taken_; }
    // The end of the input: what is still held back or open is written at out.
    std::size_t finish(unsigned char *out);
    // How many of the output bytes written so far belong to the segment still open.
    std::size_t open() const { return open_; }
    // A problem that ends the file was met: nothing more is to be read.
    bool done() const { return state_ == State::stopped; }
    const EdiProblem &problem() const { return problem_; }

  private:
    enum class State { bom, between, eof_mark, segment, stopped };

    // Bytes to look at, without line breaks when unwrapping, and where each lies in the file:
    // at offsets[i], or base + i without offsets. end says that nothing follows them.
    struct View {
        const unsigned char *bytes;
        std::size_t size;
        bool end;
        const std::uint64_t *offsets;
        std::uint64_t base;
        std::uint64_t at(std::size_t i) const { return offsets != nullptr ? offsets[i] : base + i; }
    };
    // What a segment start is.
    struct Start {
        enum Kind { more, segment, unb_a, unb_b, una, isa, no_header } kind;
        std::size_t length; // of a UNA or an ISA
    };
    static constexpr std::size_t NEED_MORE = ~std::size_t{0};

    EdiOptions opt_;
    SegmentSink *sink_;
    std::uint64_t offset_ = 0; // file offset of the next input byte
    std::uint64_t segment_offset_ = 0;
    std::size_t open_ = 0;
    std::size_t taken_ = 0;
    std::size_t eol_len_ = 0;
    std::size_t stretch_blocks_ = EdiMasks::BLOCKS;
    unsigned char *call_out_ = nullptr; // the output of this call
    unsigned char *o_ = nullptr;        // where the next output byte goes
    unsigned char *complete_ = nullptr; // the end of the last complete segment in this call
    EdiProblem problem_;
    State state_ = State::bom;
    EdiOptions::Scan scan_way_;
    unsigned char term_;
    unsigned char release_;
    bool has_release_;
    bool released_ = false;
    bool file_start_ = true; // no segment has started yet
    bool after_una_ = false; // the segment before this one was a UNA
    bool fast_separators_ = true;
    bool blank_terminator_ = false;
    unsigned char eol_[2] = {};
    // For the sink: the separators in force, the segment being collected (every segment the
    // byte-at-a-time path starts, and in stretches those that may be service segments) and
    // whether it was longer than what is kept, and the count of other segments not yet told.
    Separators separators_;
    bool collecting_ = false;
    bool cut_short_ = false;
    std::size_t kept_ = 0;
    std::uint64_t kept_offset_ = 0;
    unsigned char kept_bytes_[SEGMENT_KEEP] = {};
    std::uint64_t plain_count_ = 0;
    std::uint64_t plain_first_ = 0;
    std::uint64_t plain_end_ = 0;
    // The bytes of a segment start still undecided when a read ended.
    std::size_t carry_len_ = 0;
    unsigned char carry_[EDI_CARRY_SIZE] = {};
    std::uint64_t carry_offset_[EDI_CARRY_SIZE] = {};
    // The carried bytes followed by the first bytes of the next read, where the decision is
    // made; window_raw_ is where each byte from the read was in it.
    unsigned char window_[2 * EDI_CARRY_SIZE + COPY_SLACK] = {};
    std::uint64_t window_offset_[2 * EDI_CARRY_SIZE] = {};
    std::size_t window_raw_[2 * EDI_CARRY_SIZE + 1] = {};
    // With unwrap, the bytes after a segment start without line breaks, for its decision, and
    // their offsets.
    std::uint64_t look_offset_[ISA_LOOK] = {};
    unsigned char look_[ISA_LOOK + COPY_SLACK] = {};
    // An end-of-file mark under decision: where it is, the blanks after it as far as they are
    // kept, how many there are, and the length of the pattern the rest repeat (0: none yet).
    std::uint64_t mark_offset_ = 0;
    std::uint64_t mark_count_ = 0;
    std::size_t mark_period_ = 0;
    unsigned char mark_blanks_[MARK_EXACT] = {};
    // The mark and its blanks being written as data: how many bytes of them are written so
    // far, and how many there are (0: none pending).
    std::uint64_t replay_done_ = 0;
    std::uint64_t replay_len_ = 0;
    std::size_t budget_ = 0; // of bytes written again in this call
    // Where the stretch being cut lies in the input: its first byte, its blocks, and the file
    // offset of that byte.
    const unsigned char *stretch_at_ = nullptr;
    std::size_t stretch_length_ = 0;
    std::uint64_t stretch_offset_ = 0;
    // With unwrap, a stretch of input without its line breaks, and where its bytes came from:
    // the line breaks of each block and the index in flat_ of the first byte each block kept.
    std::uint64_t flat_breaks_[EdiMasks::BLOCKS] = {};
    unsigned char flat_[64 * EdiMasks::BLOCKS + COPY_SLACK] = {};
    std::uint16_t flat_start_[EdiMasks::BLOCKS + 1] = {};

    // Why a stretch stops at a segment start: an end-of-file mark or a header, or too few
    // bytes left in it to tell.
    enum class Stop { none, decided, undecided };
    // What cut_stretch did: the bytes it took, whether it stopped at a segment start for the
    // byte-at-a-time path, and where the segment open at its end started (or NO_START).
    struct Stretch {
        std::size_t used;
        Stop stopped;
        std::size_t start;
    };
    static constexpr std::size_t NO_START = ~std::size_t{0};

    bool fast_ok() const;
    const unsigned char *scan(const unsigned char *p, const unsigned char *end,
                              const unsigned char *base);
    std::size_t flatten(const unsigned char *p, std::size_t blocks);
    const unsigned char *unflatten(const unsigned char *p, std::size_t blocks, std::size_t i) const;
    Stretch cut_stretch(const unsigned char *src, std::size_t n, std::size_t avail);
    Stop must_stop(const unsigned char *q, std::size_t left) const;
    __attribute__((noinline)) Stop isa_stop(const unsigned char *q, std::size_t left) const;
    const unsigned char *run(const unsigned char *in, const unsigned char *p,
                             const unsigned char *end);
    const unsigned char *run_window(const unsigned char *in, const unsigned char *end, bool last);
    std::size_t decide_in_read(const unsigned char *in, const unsigned char *p,
                               const unsigned char *end);
    std::size_t step(const View &v, std::size_t i);
    Start decide(const unsigned char *p, std::size_t avail, bool end) const;
    Start not_a_header() const;
    void carry(const View &v, std::size_t i);
    void begin_segment(std::uint64_t at);
    void emit_header(const unsigned char *bytes, std::size_t n, std::uint64_t at,
                     std::uint64_t end);
    void content(unsigned char c);
    void segment_ended(std::uint64_t end);
    void keep(const unsigned char *bytes, std::size_t n);
    void tell_service(const unsigned char *bytes, std::size_t n, bool cut_short,
                      std::uint64_t offset, std::uint64_t end, std::size_t out_end,
                      bool header = false);
    std::size_t out_index() const;
    void add_plain(std::uint64_t count, std::uint64_t first, std::uint64_t end);
    void tell_plain();
    std::uint64_t stretch_offset(std::size_t i) const;
    void tell_start(const unsigned char *bytes, std::size_t n, std::size_t out,
                    bool header = false);
    void tell_stretch(const unsigned char *src, std::size_t used, bool was_between,
                      const std::uint64_t *ends, const std::uint64_t *drops,
                      const std::uint64_t *suspects, const std::size_t *words_listed,
                      std::size_t listed, const unsigned char *out);
    void put_eol();
    bool mark_continues(unsigned char c);
    void mark_is_data();
    bool replay(bool limited);
    unsigned char replay_byte(std::uint64_t k) const;
    void stop(EdiProblem::Kind kind, std::uint64_t at);
    void set_separators(const Separators &separators);
};

} // namespace zevrin

#endif
