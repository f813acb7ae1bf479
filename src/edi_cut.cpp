// Cutting interchanges into segments. Two paths through the input: a byte-at-a-time state
// machine for everything that needs a decision (the start of a file, headers, the end-of-file
// mark), and a scan of 64-byte blocks for the long stretches inside and between segments,
// where terminators, release characters and line breaks come as bit masks.
#include "edi.h"
#include "match.h"

#include <cstring>

namespace zevrin {
namespace {

bool is_formatting(unsigned char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

bool is_line_break(unsigned char c) {
    return c == '\r' || c == '\n';
}

const unsigned char BOM[] = {0xEF, 0xBB, 0xBF};
const unsigned char FORMATTING[4] = {' ', '\t', '\r', '\n'};

// The separators of the two EDIFACT syntax levels.
constexpr unsigned char LEVEL_A_TERMINATOR = '\'';
constexpr unsigned char LEVEL_A_RELEASE = '?';
constexpr unsigned char LEVEL_B_ELEMENT = 0x1D;
constexpr unsigned char LEVEL_B_TERMINATOR = 0x1C;
constexpr std::size_t ISA_SEPARATORS = 16;

} // namespace

EdiCutter::EdiCutter(const EdiOptions &options)
    : opt_(options), scan_way_(edi_scan_way(options.scan)) {
    set_separators(opt_.terminator, opt_.has_release, opt_.release);
}

void EdiCutter::set_separators(unsigned char term, bool has_release, unsigned char release) {
    term_ = term;
    has_release_ = has_release;
    release_ = release;
    // A terminator that is itself a line break already ends the line.
    const std::size_t eol_len[] = {2, 1, 0}; // crlf, lf, none
    eol_len_ = is_line_break(term) ? 0 : eol_len[opt_.eol];
    eol_[0] = opt_.eol == EdiOptions::crlf ? '\r' : '\n';
    eol_[1] = '\n';
    // The block scan takes a release character for data after a terminator; a release
    // character that could be formatting, or that is the terminator, goes byte by byte.
    fast_separators_ = !has_release || (release != term && !is_formatting(release));
}

std::size_t EdiCutter::cut(const unsigned char *in, std::size_t n, unsigned char *out) {
    o_ = out;
    complete_ = nullptr;
    const unsigned char *p = in;
    const unsigned char *const end = in + n;
    while (p < end && state_ != State::stopped) {
        if (end - p >= 64 && fast_ok()) {
            const unsigned char *q = scan(p, end, in);
            if (q != p) {
                p = q;
                continue;
            }
        }
        step(*p, offset_ + static_cast<std::uint64_t>(p - in));
        if (queue_len_ > 0) drain();
        ++p;
    }
    offset_ += n;
    open_ = complete_ != nullptr ? static_cast<std::size_t>(o_ - complete_)
                                 : open_ + static_cast<std::size_t>(o_ - out);
    return static_cast<std::size_t>(o_ - out);
}

std::size_t EdiCutter::finish(unsigned char *out) {
    o_ = out;
    // Each turn decides what is held back; a replay may hold some of it again, but less.
    for (;; drain()) {
        if (state_ == State::bom && hold_len_ > 0) {
            replay(State::between);
        } else if (state_ == State::header) {
            // A UNB without the byte that tells the level: the defaults, and a segment that
            // the input ends inside.
            if (header_ == Header::unb) {
                set_separators(LEVEL_A_TERMINATOR, true, LEVEL_A_RELEASE);
                begin_held_segment();
            } else {
                not_a_header();
            }
        } else if (state_ == State::eof_mark) {
            hold_len_ = 0;
            state_ = State::between;
        } else {
            break;
        }
    }
    if (state_ == State::segment) {
        put_eol();
        stop(EdiProblem::unterminated, segment_offset_);
    }
    open_ = 0;
    return static_cast<std::size_t>(o_ - out);
}

bool EdiCutter::fast_ok() const {
    if (!fast_separators_) return false;
    return state_ == State::segment || (state_ == State::between && !file_start_ && !after_una_);
}

// The first three bytes of a segment as one number, to compare with the tags of the headers
// at once.
constexpr std::uint32_t tag(unsigned char a, unsigned char b, unsigned char c) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
           static_cast<std::uint32_t>(c) << 16;
}

// Whether the segment starting at p needs the byte-at-a-time path: a header, an end-of-file
// mark, or too few bytes left in this read to tell. Asked at every segment start, so it is
// worked out without a branch on the bytes: a segment that starts with a U, as UNH does,
// would make one that the processor cannot foresee.
// The line breaks among the two bytes after byte i of a block, from its mask: where those
// bytes lie in the next block, there may be some.
inline std::uint64_t breaks_after(std::uint64_t nl, std::size_t i) {
    return i >= 62 ? 1 : nl >> (i + 1) & 3;
}

// breaks: with unwrap, not 0 when a line break may be among the two bytes after p[0].
template <bool Unwrap>
static bool header_may_start(const unsigned char *p, std::ptrdiff_t left, bool fixed,
                             std::uint64_t breaks) {
    if (left < 3) return true;
    // Each test as a number, or-ed and and-ed: the compiler keeps these free of branches.
    const auto yes = [](bool b) { return static_cast<unsigned>(b); };
    const std::uint32_t t = tag(p[0], p[1], p[2]);
    const unsigned header =
        yes(t == tag('U', 'N', 'A')) | yes(t == tag('U', 'N', 'B')) | yes(t == tag('I', 'S', 'A'));
    // With unwrap, a line break may split a tag: the byte-at-a-time path skips it.
    const unsigned split = Unwrap ? (yes(p[0] == 'U') | yes(p[0] == 'I')) & yes(breaks != 0) : 0;
    return (yes(p[0] == EOF_MARK) | ((header | split) & yes(!fixed))) != 0;
}

const unsigned char *EdiCutter::scan(const unsigned char *p, const unsigned char *end,
                                     const unsigned char *base) {
    return opt_.unwrap ? scan_blocks<true>(p, end, base) : scan_blocks<false>(p, end, base);
}

// The block scan. Returns where it stopped: fewer than 64 bytes left, or a segment start that
// the byte-at-a-time path must decide. Each block gives the terminators, the release
// characters and (with unwrap) the line breaks as bit masks; the bytes between them are
// copied in fixed 64-byte moves. The state lives in locals while it runs: every output byte
// is stored through a character pointer, which could otherwise alias the members.
template <bool Unwrap>
const unsigned char *EdiCutter::scan_blocks(const unsigned char *p, const unsigned char *end,
                                            const unsigned char *base) {
    const ByteMatcher<4> formatting(FORMATTING);
    const unsigned char term = term_;
    const unsigned char release = release_;
    const bool has_release = has_release_;
    const bool fixed = opt_.fixed;
    const unsigned char eol[2] = {eol_[0], eol_[1]};
    const std::size_t eol_len = eol_len_;
    // Whole blocks go to the emit kernel where the masks that tell which blocks may go cost
    // little, that is with AVX2; with SSE2 they cost more than the loop over terminators. With
    // a terminator that is formatting, the blanks after it are decided byte by byte.
    const bool whole_blocks = !Unwrap && !is_formatting(term) && scan_way_ == EdiOptions::avx2;
    const auto emit_eol = static_cast<Eol>(eol_len);
    const EdiExtra extra = Unwrap         ? EdiExtra::line_breaks
                           : whole_blocks ? EdiExtra::not_plain
                                          : EdiExtra::none;
    bool between = state_ == State::between;
    bool released = released_;
    unsigned char *o = o_;
    unsigned char *complete = complete_;
    const unsigned char *segment = nullptr;
    EdiMasks masks;
    std::size_t made = 0;
    std::size_t next = 0;
    while (end - p >= 64) {
        if (next == made) {
            const auto blocks = static_cast<std::size_t>(end - p) / 64;
            made = blocks < EdiMasks::BLOCKS ? blocks : EdiMasks::BLOCKS;
            edi_masks(scan_way_, p, made, term, release, extra, !fixed, masks);
            next = 0;
        }
        if (whole_blocks) {
            // The blocks from here on where every segment start is plain, nothing is dropped
            // and no line break follows a release character: the emit kernel writes them.
            std::uint64_t ends[EdiMasks::BLOCKS + 1];
            std::size_t k = 0;
            std::size_t first_start = 0; // bit of the last segment start in the run, plus 1
            std::size_t last_end = 0;    // bit of the last terminator in the run, plus 1
            bool run_between = between;
            bool run_released = released;
            for (; next + k < made; ++k) {
                const std::size_t b = next + k;
                if (Unwrap && masks.line_breaks[b] != 0) break;
                std::uint64_t literal = 0;
                const bool carry =
                    released_by_runs(run_released, has_release ? masks.release[b] : 0, &literal);
                const std::uint64_t block_ends = masks.term[b] & ~literal;
                const std::uint64_t starts = block_ends << 1 | (run_between ? 1 : 0);
                if ((starts & masks.not_plain[b]) != 0) break;
                ends[k] = block_ends;
                if (starts != 0) first_start = 64 * k + 64 - __builtin_clzll(starts);
                if (block_ends != 0) last_end = 64 * k + 64 - __builtin_clzll(block_ends);
                run_between = (block_ends >> 63) != 0;
                run_released = carry && !run_between;
            }
            if (k > 0) {
                o = emit_records(o, p, 64 * k, ends, emit_eol);
                if (last_end != 0) complete = o - (64 * k - last_end);
                if (first_start != 0) segment = p + (first_start - 1);
                p += 64 * k;
                next += k;
                between = run_between;
                released = run_released;
                continue;
            }
        }
        const std::uint64_t terms = masks.term[next];
        const std::uint64_t releases = has_release ? masks.release[next] : 0;
        std::uint64_t nl = masks.line_breaks[next];
        // The formatting bytes, made when a segment start is past blanks, which is rare.
        std::uint64_t block_fmt = 0;
        ++next;
        // Where this block's bytes start to count: between segments, past the formatting.
        std::size_t pos = 0;
        if (between) {
            block_fmt = formatting.any(p);
            if (block_fmt == ~std::uint64_t{0}) {
                p += 64;
                continue;
            }
            pos = lowest_bit64(~block_fmt);
            if (header_may_start<Unwrap>(p + pos, end - (p + pos), fixed, breaks_after(nl, pos))) {
                p += pos;
                break;
            }
            segment = p + pos;
            between = false;
        }
        std::uint64_t literal = 0;
        bool carry = false;
        // Without a branch on whether the block holds release characters: blocks with and
        // without them alternate at random in real data, and the carries cost less than a
        // branch mispredicted. Only where a line break follows a release character does the
        // byte it releases lie further on: then a turn per release character.
        const bool split = Unwrap && ((releases & nl >> 1) != 0 || (released && (nl & 1) != 0));
        if (split) {
            carry = release_targets(released, releases, nl, &literal);
        } else {
            carry = released_by_runs(released, releases, &literal);
        }
        // Terminators that count, and the line breaks to drop, in the order they come.
        std::uint64_t events = terms & ~literal;
        if constexpr (Unwrap) events = (events & ~nl) | nl;
        events &= ~std::uint64_t{0} << pos;
        bool stopped = false;
        while (events != 0) {
            const std::size_t e = lowest_bit64(events);
            std::memcpy(o, p + pos, 64);
            o += e - pos;
            if (Unwrap && (nl >> e & 1) != 0) {
                // The whole run of line breaks (CR LF is two) goes at once.
                const std::uint64_t kept = ~nl & ~std::uint64_t{0} << e;
                pos = kept == 0 ? 64 : lowest_bit64(kept);
                events &= pos == 64 ? 0 : ~std::uint64_t{0} << pos;
                continue;
            }
            *o++ = term;
            std::memcpy(o, eol, 2);
            o += eol_len;
            complete = o;
            // Usually the next segment starts right after; blanks take the mask.
            std::size_t s = e + 1;
            if (s == 64 || is_formatting(p[s])) {
                if (block_fmt == 0) block_fmt = formatting.any(p);
                const std::uint64_t rest = s == 64 ? 0 : ~block_fmt & ~std::uint64_t{0} << s;
                if (rest == 0) {
                    between = true;
                    pos = 64;
                    break;
                }
                s = lowest_bit64(rest);
            }
            if (header_may_start<Unwrap>(p + s, end - (p + s), fixed, breaks_after(nl, s))) {
                between = true;
                p += s;
                stopped = true;
                break;
            }
            segment = p + s;
            pos = s;
            events = s == e + 1 ? events & (events - 1) : events & ~std::uint64_t{0} << s;
        }
        if (stopped) {
            released = false;
            break;
        }
        if (pos < 64) {
            std::memcpy(o, p + pos, 64);
            o += 64 - pos;
        }
        released = carry && !between;
        p += 64;
    }
    if (segment != nullptr) segment_offset_ = offset_ + static_cast<std::uint64_t>(segment - base);
    state_ = between ? State::between : State::segment;
    released_ = released;
    complete_ = complete;
    o_ = o;
    return p;
}

// Which bytes of the block a release character makes literal, when the block has no line
// breaks to skip: the byte after each run of release characters of odd length (in ??' the
// first releases the second, and the apostrophe counts). Runs are found with carries, in a
// fixed number of operations whatever the block holds. carry_in says that the byte before
// the block was a release character not itself released; the return value says the same of
// the block's last byte.
bool EdiCutter::released_by_runs(bool carry_in, std::uint64_t releases, std::uint64_t *released) {
    constexpr std::uint64_t even = 0x5555555555555555;
    const std::uint64_t carry = carry_in ? 1 : 0;
    const std::uint64_t starts = releases & ~(releases << 1);
    // A run at bit 0 that goes on from an odd run of the previous block counts as starting
    // at an odd bit.
    const std::uint64_t even_start_bits = even ^ carry;
    const std::uint64_t even_starts = starts & even_start_bits;
    const std::uint64_t odd_starts = starts & ~even_start_bits;
    // Adding its start to a run carries into the byte just past its end.
    const std::uint64_t even_carries = releases + even_starts;
    std::uint64_t odd_carries = releases + odd_starts;
    // A run from an odd start that reaches bit 63 is odd: the carry out of the block.
    const bool carry_out = odd_carries < releases;
    odd_carries |= carry; // the first byte, released by the previous block
    const std::uint64_t even_start_ends = even_carries & ~releases;
    const std::uint64_t odd_start_ends = odd_carries & ~releases;
    // An even start ending at an odd bit, or an odd start at an even bit: an odd run.
    *released = (even_start_ends & ~even) | (odd_start_ends & even);
    return carry_out;
}

// Which bytes of the block a release character makes literal: the first byte after each
// release character that is not itself released, skipping dropped line breaks. Returns true
// when the byte to release lies beyond the block. Release characters are rare in real data,
// so a turn per release character costs little.
bool EdiCutter::release_targets(bool carry_in, std::uint64_t releases, std::uint64_t nl,
                                std::uint64_t *released) {
    const std::uint64_t kept = ~nl;
    // The first byte kept, released by a release character at the end of the last block; a
    // block of line breaks only passes that on to the next.
    std::uint64_t lit = carry_in ? kept & (~kept + 1) : 0;
    if (carry_in && lit == 0) {
        *released = 0;
        return true;
    }
    bool carry = false;
    for (std::uint64_t r = releases; r != 0; r &= r - 1) {
        const std::size_t i = lowest_bit64(r);
        if ((lit >> i & 1) != 0) continue;
        const std::uint64_t after = i == 63 ? 0 : kept & ~std::uint64_t{0} << (i + 1);
        if (after == 0) {
            carry = true;
            break;
        }
        lit |= after & (~after + 1);
    }
    *released = lit;
    return carry;
}

// The byte-at-a-time path: one byte of the file at offset at.
void EdiCutter::step(unsigned char c, std::uint64_t at) {
    if (opt_.unwrap && is_line_break(c)) return;
    switch (state_) {
    case State::bom:
        hold(c, at);
        if (hold_[hold_len_ - 1] != BOM[hold_len_ - 1]) {
            replay(State::between);
        } else if (hold_len_ == sizeof BOM) {
            hold_len_ = 0;
            state_ = State::between;
        }
        break;
    case State::between:
        if (!is_formatting(c)) start_segment(c, at);
        break;
    case State::header:
        hold(c, at);
        header_byte();
        break;
    case State::eof_mark:
        if (is_formatting(c) && hold_len_ < EDI_HOLD_SIZE) {
            hold(c, at);
        } else {
            // Data after the mark: the mark was data too, and this byte follows it.
            const std::size_t held = hold_len_;
            not_a_header();
            if (state_ != State::stopped) enqueue(&c, &at, 1, held);
        }
        break;
    case State::segment:
        content(c);
        break;
    case State::stopped:
        break;
    }
}

void EdiCutter::start_segment(unsigned char c, std::uint64_t at) {
    una_before_ = after_una_;
    after_una_ = false;
    if (c == EOF_MARK) {
        hold(c, at);
        state_ = State::eof_mark;
    } else if (!opt_.fixed && (c == 'U' || c == 'I')) {
        hold(c, at);
        state_ = State::header;
        header_ = Header::unknown;
        isa_count_ = 0;
        isa_end_ = 0;
    } else if (file_start_ && !opt_.fixed) {
        stop(EdiProblem::no_header, at);
    } else {
        file_start_ = false;
        segment_offset_ = at;
        state_ = State::segment;
        content(c);
    }
}

// One more byte of a possible header has been held.
void EdiCutter::header_byte() {
    const std::size_t k = hold_len_;
    const unsigned char *h = hold_;
    switch (header_) {
    case Header::unknown:
        if (k == 2 && !(h[0] == 'U' && h[1] == 'N') && !(h[0] == 'I' && h[1] == 'S')) {
            not_a_header();
        } else if (k == 3) {
            if (h[0] == 'U' && h[2] == 'A') {
                header_ = Header::una;
            } else if (h[0] == 'U' && h[2] == 'B') {
                // After a UNA, the UNB keeps the separators the UNA gave.
                if (una_before_) {
                    begin_held_segment();
                } else {
                    header_ = Header::unb;
                }
            } else if (h[0] == 'I' && h[2] == 'A') {
                header_ = Header::isa;
            } else {
                not_a_header();
            }
        }
        break;
    case Header::una:
        if (k == 9) {
            set_separators(h[8], h[6] != ' ', h[6]);
            emit_held_segment();
            after_una_ = true;
        }
        break;
    case Header::unb:
        if (h[3] == LEVEL_B_ELEMENT) {
            set_separators(LEVEL_B_TERMINATOR, false, 0);
        } else {
            set_separators(LEVEL_A_TERMINATOR, true, LEVEL_A_RELEASE);
        }
        begin_held_segment();
        break;
    case Header::isa:
        isa_byte();
        break;
    }
}

// ISA: the byte after the tag is the element separator; the byte after the 16th of them is
// the component separator, and the next one the segment terminator.
void EdiCutter::isa_byte() {
    const std::size_t i = hold_len_ - 1;
    if (isa_end_ == 0) {
        if (i >= 3 && hold_[i] == hold_[3] && ++isa_count_ == ISA_SEPARATORS) {
            isa_end_ = i + 2;
        } else if (hold_len_ >= ISA_SEARCH_LIMIT) {
            not_a_header();
        }
    } else if (i == isa_end_) {
        set_separators(hold_[i], false, 0);
        emit_held_segment();
    }
}

void EdiCutter::content(unsigned char c) {
    *o_++ = c;
    if (released_) {
        released_ = false;
    } else if (c == term_) {
        put_eol();
        complete_ = o_;
        state_ = State::between;
    } else if (has_release_ && c == release_) {
        released_ = true;
    }
}

void EdiCutter::put_eol() {
    std::memcpy(o_, eol_, 2);
    o_ += eol_len_;
}

void EdiCutter::hold(unsigned char c, std::uint64_t at) {
    hold_[hold_len_] = c;
    hold_offset_[hold_len_] = at;
    ++hold_len_;
}

// The held bytes are to be fed again, from the given state, before whatever was still
// waiting to be fed: they came first. drain feeds them; they may be held again, but never
// more than were held, so the queue stays within its size.
void EdiCutter::replay(State from) {
    const std::size_t n = hold_len_;
    hold_len_ = 0;
    state_ = from;
    enqueue(hold_, hold_offset_, n, 0);
}

// Puts n bytes into the queue of bytes to feed, before its element at.
void EdiCutter::enqueue(const unsigned char *bytes, const std::uint64_t *offsets, std::size_t n,
                        std::size_t at) {
    std::memmove(queue_ + at + n, queue_ + at, queue_len_ - at);
    std::memmove(queue_offset_ + at + n, queue_offset_ + at,
                 (queue_len_ - at) * sizeof queue_offset_[0]);
    std::memcpy(queue_ + at, bytes, n);
    std::memcpy(queue_offset_ + at, offsets, n * sizeof queue_offset_[0]);
    queue_len_ += n;
}

// Feeds the queue, front first, until it is empty; a step may put bytes back at its front.
void EdiCutter::drain() {
    while (queue_len_ > 0) {
        const unsigned char c = queue_[0];
        const std::uint64_t at = queue_offset_[0];
        --queue_len_;
        std::memmove(queue_, queue_ + 1, queue_len_);
        std::memmove(queue_offset_, queue_offset_ + 1, queue_len_ * sizeof queue_offset_[0]);
        step(c, at);
    }
}

// The held bytes are the start of an ordinary segment.
void EdiCutter::begin_held_segment() {
    file_start_ = false;
    segment_offset_ = hold_offset_[0];
    replay(State::segment);
}

// The held bytes are no header: where a header must be, the file is wrong; elsewhere they
// start an ordinary segment.
void EdiCutter::not_a_header() {
    if (file_start_ && !opt_.fixed) {
        stop(EdiProblem::no_header, hold_offset_[0]);
    } else {
        begin_held_segment();
    }
}

// A UNA or an ISA, complete: a segment of its own.
void EdiCutter::emit_held_segment() {
    file_start_ = false;
    segment_offset_ = hold_offset_[0];
    std::memcpy(o_, hold_, hold_len_);
    o_ += hold_len_;
    hold_len_ = 0;
    put_eol();
    complete_ = o_;
    state_ = State::between;
}

void EdiCutter::stop(EdiProblem::Kind kind, std::uint64_t at) {
    problem_ = {kind, at};
    state_ = State::stopped;
    hold_len_ = 0;
    queue_len_ = 0;
}

} // namespace zevrin
