// Cutting interchanges into segments. Two paths through the input: a byte-at-a-time state
// machine for everything that needs a decision (the start of a file, headers, the end-of-file
// mark), and a scan of 64-byte blocks for the long stretches inside and between segments,
// where terminators, release characters and line breaks come as bit masks.
#include "edi/cutter.h"
#include "engine/match.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace zevrin {
namespace {

bool is_formatting(unsigned char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

bool is_line_break(unsigned char c) {
    return c == '\r' || c == '\n';
}

const unsigned char BOM[] = {0xEF, 0xBB, 0xBF};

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
    blank_terminator_ = is_formatting(term);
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

namespace {

// Which bytes of a block a release character makes literal: in a run of release characters
// the first releases the second, the third the fourth, and so on; a run of odd length
// releases the byte after it (in ??' the apostrophe counts, in ?' it does not). The runs
// that start at an odd bit are found by adding their starts, whose carries run to their
// ends; all in a fixed number of operations whatever the block holds, since blocks with and
// without release characters alternate at random in real data. carry says on entry that
// byte 0 is released by the block before, and on return the same of the byte after bit 63;
// for a block of fewer bytes, the bit just past its last byte in the result says it.
std::uint64_t released_bytes(std::uint64_t releases, bool *carry) {
    constexpr std::uint64_t even = 0x5555555555555555;
    const std::uint64_t in = *carry ? 1 : 0;
    const std::uint64_t active = releases & ~in;
    const std::uint64_t follows = active << 1 | in;
    const std::uint64_t odd_starts = active & ~even & ~follows;
    std::uint64_t on_even = 0;
    *carry = __builtin_add_overflow(odd_starts, active, &on_even);
    return (even ^ on_even << 1) & follows;
}

// The blanks of a block reached from the bytes in from through blanks only: the runs of
// blanks that start at a bit of from, however many bits of from a run holds. Six steps of
// doubling reach across the whole block.
std::uint64_t spread_through(std::uint64_t from, std::uint64_t blanks) {
    std::uint64_t reached = from & blanks;
    std::uint64_t span = blanks; // bits whose 2^k bytes up to them are all blanks
    for (unsigned k = 1; k < 64; k <<= 1) {
        reached |= reached << k & span;
        span &= span << k;
    }
    return reached;
}

// What passes from one block to the next.
struct WordState {
    bool between;  // the last byte ended a segment or was dropped
    bool released; // the byte after the last one is released
};

// Block w of a stretch, whose last byte is at bit last: its ends and the bytes it drops; the
// segment starts that must be looked at are returned. Worked out without a branch: the
// blocks where segments end at a U, blanks follow a terminator or release characters come
// alternate at random.
template <bool BlankTerminator>
inline std::uint64_t cut_word(const EdiMasks &masks, std::size_t w, std::uint64_t last,
                              WordState &state, std::uint64_t *ends, std::uint64_t *drops) {
    bool carry = state.released;
    const std::uint64_t literal = released_bytes(masks.release[w], &carry);
    const std::uint64_t terms = masks.term[w] & ~literal;
    const std::uint64_t blank = masks.blank[w];
    const std::uint64_t between = state.between ? 1 : 0;
    // Blanks are dropped from a segment start on: after a terminator, or from the start of
    // the block when it starts between segments. Such a run starts at one of them, and
    // adding that bit clears it, unless a terminator is itself a blank: then each run may
    // hold several, and only a spread finds the bytes.
    const std::uint64_t after = terms << 1 | between;
    const std::uint64_t drop =
        BlankTerminator ? spread_through(after, blank) : blank & ~(blank + (after & blank));
    const std::uint64_t block_ends = terms & ~drop;
    const std::uint64_t closed = block_ends | drop;
    *ends = block_ends;
    *drops = drop;
    state.between = (closed & last) != 0;
    state.released = last == std::uint64_t{1} << 63 ? carry : (literal & last << 1) != 0;
    // A byte that follows an end or a dropped byte, and is not dropped itself, starts a
    // segment; the bytes looked for are never blanks, and past the block's bytes they are 0.
    return masks.check[w] & (closed << 1 | between);
}

// The first byte at or after from that is not dropped, or n.
std::size_t first_kept(const std::uint64_t *drops, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < n; i = (i / 64 + 1) * 64) {
        const std::uint64_t kept = ~drops[i / 64] >> (i % 64);
        if (kept != 0) {
            const std::size_t at = i + lowest_bit64(kept);
            return at < n ? at : n;
        }
    }
    return n;
}

} // namespace

// Whether the segment start at q, with left bytes of the stretch from there, must go to the
// byte-at-a-time path: an end-of-file mark, a header, or too few bytes left to tell.
bool EdiCutter::header_may_start(const unsigned char *q, std::size_t left) const {
    if (q[0] == EOF_MARK || left < 3) return true;
    if (opt_.fixed) return false;
    const std::uint32_t t = tag(q[0], q[1], q[2]);
    return t == tag('U', 'N', 'A') || t == tag('U', 'N', 'B') || t == tag('I', 'S', 'A');
}

// The block scan: stretches of up to EdiMasks::BLOCKS blocks, each cut at once. Returns where
// it stopped: fewer than 64 bytes left, or a segment start that the byte-at-a-time path must
// decide. With unwrap, a stretch is first copied without its line breaks, and what the cut
// took is found again in the input.
const unsigned char *EdiCutter::scan(const unsigned char *p, const unsigned char *end,
                                     const unsigned char *base) {
    while (end - p >= 64) {
        const std::size_t blocks =
            std::min(static_cast<std::size_t>(end - p) / 64, EdiMasks::BLOCKS);
        const unsigned char *src = p;
        std::size_t n = 64 * blocks;
        std::size_t avail = static_cast<std::size_t>(end - p);
        if (opt_.unwrap) {
            n = flatten(p, blocks);
            src = flat_;
            avail = n;
        }
        const Stretch r = cut_stretch(src, n, avail);
        const auto input_at = [&](std::size_t i) {
            return opt_.unwrap ? unflatten(p, blocks, i) : p + i;
        };
        if (r.start != NO_START)
            segment_offset_ = offset_ + static_cast<std::uint64_t>(input_at(r.start) - base);
        if (r.stopped) return input_at(r.used);
        p += 64 * blocks;
    }
    return p;
}

// Copies the blocks at p to flat_ without their CR and LF bytes; returns how many bytes are
// left. Most blocks of a wrapped file hold one line break or none, so the copies go run by
// run of bytes kept.
std::size_t EdiCutter::flatten(const unsigned char *p, std::size_t blocks) {
    edi_line_breaks(scan_way_, p, blocks, flat_breaks_);
    unsigned char *f = flat_;
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        flat_start_[b] = static_cast<std::uint16_t>(f - flat_);
        std::uint64_t breaks = flat_breaks_[b];
        std::size_t pos = 0;
        while (breaks != 0) {
            const std::size_t at = lowest_bit64(breaks);
            std::memcpy(f, p + pos, 64);
            f += at - pos;
            const std::uint64_t kept = ~breaks & ~std::uint64_t{0} << at;
            pos = kept != 0 ? lowest_bit64(kept) : 64;
            breaks &= kept != 0 ? ~std::uint64_t{0} << pos : 0;
        }
        std::memcpy(f, p + pos, 64);
        f += 64 - pos;
    }
    flat_start_[blocks] = static_cast<std::uint16_t>(f - flat_);
    return static_cast<std::size_t>(f - flat_);
}

// Where byte i of flat_ was in the blocks at p (the end of the blocks for all of them).
const unsigned char *EdiCutter::unflatten(const unsigned char *p, std::size_t blocks,
                                          std::size_t i) const {
    if (i >= flat_start_[blocks]) return p + 64 * blocks;
    std::size_t b = 0;
    while (flat_start_[b + 1] <= i) ++b;
    std::uint64_t kept = ~flat_breaks_[b];
    for (std::size_t k = flat_start_[b]; k < i; ++k) kept &= kept - 1;
    return p + 64 * b + lowest_bit64(kept);
}

// Cuts n bytes at src, with avail bytes readable from src for the headers, in one go: masks
// for the whole stretch, then the ends and the bytes to drop of each block from them with
// the state carried from block to block, then the emit kernel over all of it. The state
// lives in locals: every output byte is stored through a character pointer, which could
// otherwise alias the members.
EdiCutter::Stretch EdiCutter::cut_stretch(const unsigned char *src, std::size_t n,
                                          std::size_t avail) {
    Stretch r{n, false, NO_START};
    std::size_t words = (n + 63) / 64;
    if (words == 0) return r;
    EdiMasks masks;
    edi_masks(scan_way_, src, words, term_, release_, !opt_.fixed, masks);
    const std::size_t tail = n % 64;
    if (tail != 0) {
        const std::uint64_t keep = (std::uint64_t{1} << tail) - 1;
        masks.term[words - 1] &= keep;
        masks.release[words - 1] &= keep;
        masks.blank[words - 1] &= keep;
        masks.check[words - 1] &= keep;
    }
    if (!has_release_) std::fill_n(masks.release, words, 0);
    const bool was_between = state_ == State::between;
    WordState state{was_between, released_};
    std::uint64_t ends[EdiMasks::BLOCKS] = {};
    std::uint64_t drops[EdiMasks::BLOCKS] = {};
    std::uint64_t suspects[EdiMasks::BLOCKS];
    std::size_t listed[EdiMasks::BLOCKS];
    std::size_t count = 0;
    std::uint64_t any_drop = 0;
    const std::size_t full = tail == 0 ? words : words - 1;
    // The whole blocks, then the one that is not.
    const auto cut_words = [&](auto blank_terminator) {
        const auto cut_one = [&](std::size_t w, std::uint64_t last) {
            suspects[w] = cut_word<blank_terminator()>(masks, w, last, state, &ends[w], &drops[w]);
            any_drop |= drops[w];
            listed[count] = w;
            count += suspects[w] != 0 ? 1 : 0;
        };
        for (std::size_t w = 0; w < full; ++w) cut_one(w, std::uint64_t{1} << 63);
        if (tail != 0) cut_one(full, std::uint64_t{1} << (tail - 1));
    };
    if (blank_terminator_)
        cut_words(std::true_type{});
    else
        cut_words(std::false_type{});
    bool between = state.between;
    bool released = state.released;
    // The first suspect that is a header (or an end-of-file mark, or too near the end to
    // tell) ends the stretch there, between segments: what came before it stands.
    for (std::size_t k = 0; k < count && !r.stopped; ++k) {
        const std::size_t w = listed[k];
        for (std::uint64_t c = suspects[w]; c != 0; c &= c - 1) {
            const std::size_t at = 64 * w + lowest_bit64(c);
            if (!header_may_start(src + at, avail - at)) continue;
            const std::uint64_t before = (std::uint64_t{1} << (at % 64)) - 1;
            ends[w] &= before;
            drops[w] &= before;
            r = {at, true, NO_START};
            between = true;
            released = false;
            words = w + 1;
            break;
        }
    }
    unsigned char *const o = emit_records(o_, src, r.used, ends, any_drop != 0 ? drops : nullptr,
                                          static_cast<Eol>(eol_len_));
    o_ = o;
    // The segment open at the end starts at the first byte kept after the last end, or, with
    // none, after the blanks the stretch started with between segments.
    std::size_t w = words;
    while (w > 0 && ends[w - 1] == 0) --w;
    std::size_t from = NO_START;
    if (w > 0) {
        const std::size_t last_end = 64 * (w - 1) + 63 - __builtin_clzll(ends[w - 1]);
        from = last_end + 1;
    } else if (was_between) {
        from = 0;
    }
    if (from != NO_START) {
        const std::size_t start = first_kept(drops, from, r.used);
        // After the first byte kept, nothing more is dropped before the next end.
        if (w > 0) complete_ = o - (r.used - start);
        if (start < r.used) r.start = start;
    }
    state_ = between ? State::between : State::segment;
    released_ = released;
    return r;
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
