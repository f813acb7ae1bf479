// Cutting interchanges into segments. Two paths through the input: a byte-at-a-time state
// machine for everything that needs a decision (the start of a file, headers, the end-of-file
// mark), which looks ahead as far as a decision needs, and a scan of 64-byte blocks for the
// long stretches inside and between segments, where terminators, release characters and
// line breaks come as bit masks.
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

constexpr std::size_t ISA_SEPARATORS = 16;

} // namespace

EdiCutter::EdiCutter(const EdiOptions &options, SegmentSink *sink)
    : opt_(options), sink_(sink), scan_way_(edi_scan_way(options.scan)) {
    Separators given = LEVEL_A;
    given.terminator = opt_.terminator;
    given.has_release = opt_.has_release;
    given.release = opt_.release;
    set_separators(given);
}

void EdiCutter::set_separators(const Separators &separators) {
    separators_ = separators;
    const unsigned char term = separators.terminator;
    const bool has_release = separators.has_release;
    const unsigned char release = separators.release;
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
    call_out_ = out;
    complete_ = nullptr;
    budget_ = EDI_REPLAY_BUDGET;
    const unsigned char *const end = in + n;
    const unsigned char *p = in;
    // A mark whose writing did not end in the last call goes on before any input byte.
    if (replay_len_ == 0 || replay(true)) {
        if (carry_len_ > 0) p = run_window(in, end, false);
        p = run(in, p, end);
    }
    taken_ = static_cast<std::size_t>(p - in);
    offset_ += taken_;
    if (sink_ != nullptr) tell_plain();
    open_ = complete_ != nullptr ? static_cast<std::size_t>(o_ - complete_)
                                 : open_ + static_cast<std::size_t>(o_ - out);
    return static_cast<std::size_t>(o_ - out);
}

std::size_t EdiCutter::finish(unsigned char *out) {
    o_ = out;
    call_out_ = out;
    // What was carried is decided now: nothing more follows it.
    if (carry_len_ > 0) run_window(nullptr, nullptr, true);
    // An end-of-file mark and the blanks after it end the file: dropped.
    if (state_ == State::eof_mark) state_ = State::between;
    if (state_ == State::segment) {
        put_eol();
        stop(EdiProblem::unterminated, segment_offset_);
    }
    if (sink_ != nullptr) tell_plain();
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

// The length of the ISA at p, avail bytes of it there: the bytes through its terminator,
// the one after the component separator that follows the 16th element separator. 0 when it
// is no header, ISA_UNDECIDED when the bytes end too early to tell and more may follow. p
// needs 64 readable bytes past avail.
constexpr std::size_t ISA_UNDECIDED = ~std::size_t{0};
std::size_t isa_length(EdiOptions::Scan way, const unsigned char *p, std::size_t avail, bool end) {
    if (avail < 4) return end ? 0 : ISA_UNDECIDED;
    const std::size_t limit = std::min(avail, ISA_SEARCH_LIMIT);
    const std::size_t last = 3 + edi_find_nth(way, p + 3, limit - 3, p[3], ISA_SEPARATORS);
    if (last < limit && last + 2 < avail) return last + 3;
    return last == limit && limit == ISA_SEARCH_LIMIT ? 0 : end ? 0 : ISA_UNDECIDED;
}

} // namespace

std::size_t edi_isa_length(const unsigned char *p, std::size_t avail, bool end) {
    const std::size_t length = isa_length(edi_scan_way(EdiOptions::best), p, avail, end);
    return length == ISA_UNDECIDED ? 0 : length;
}

// Whether the segment start at q, with left bytes of the stretch from there, ends the
// stretch: at an end-of-file mark or a header, or where too few bytes are left to tell. An
// ISA that is no header is an ordinary segment, and the stretch goes on.
inline EdiCutter::Stop EdiCutter::must_stop(const unsigned char *q, std::size_t left) const {
    if (q[0] == EOF_MARK) return Stop::decided;
    // With a sink, the tag of a service segment and the byte after it are told at its start.
    if (left < (sink_ != nullptr ? 4 : 3)) return Stop::undecided;
    if (opt_.fixed) return Stop::none;
    const std::uint32_t t = tag(q[0], q[1], q[2]);
    if (t == tag('U', 'N', 'A') || t == tag('U', 'N', 'B')) return Stop::decided;
    return t == tag('I', 'S', 'A') ? isa_stop(q, left) : Stop::none;
}

// Kept out of must_stop, so that the test of every other segment start stays inline.
EdiCutter::Stop EdiCutter::isa_stop(const unsigned char *q, std::size_t left) const {
    const std::size_t length = isa_length(scan_way_, q, left, false);
    return length == 0 ? Stop::none : length == ISA_UNDECIDED ? Stop::undecided : Stop::decided;
}

// The block scan: stretches of up to EdiMasks::BLOCKS blocks, each cut at once. Returns where
// it stopped: fewer than 64 bytes left, or a segment start that the byte-at-a-time path must
// decide. With unwrap, a stretch is first copied without its line breaks, and what the cut
// took is found again in the input; a segment start too near the end of such a stretch to be
// decided starts the next one, which has the bytes to decide it. After a stop at a header
// the next stretches start short and double, so that input where headers come thick costs
// masks for little more than it uses.
const unsigned char *EdiCutter::scan(const unsigned char *p, const unsigned char *end,
                                     const unsigned char *base) {
    while (end - p >= 64) {
        const std::size_t blocks =
            std::min(static_cast<std::size_t>(end - p) / 64, stretch_blocks_);
        const unsigned char *src = p;
        std::size_t n = 64 * blocks;
        std::size_t avail = static_cast<std::size_t>(end - p);
        if (opt_.unwrap) {
            n = flatten(p, blocks);
            src = flat_;
            avail = n;
        }
        stretch_at_ = p;
        stretch_length_ = blocks;
        stretch_offset_ = offset_ + static_cast<std::uint64_t>(p - base);
        const Stretch r = cut_stretch(src, n, avail);
        const auto input_at = [&](std::size_t i) {
            return opt_.unwrap ? unflatten(p, blocks, i) : p + i;
        };
        if (r.start != NO_START)
            segment_offset_ = offset_ + static_cast<std::uint64_t>(input_at(r.start) - base);
        if (r.stopped == Stop::undecided && opt_.unwrap && r.used > 0 &&
            end - p > static_cast<std::ptrdiff_t>(64 * blocks)) {
            p = input_at(r.used);
            continue;
        }
        if (r.stopped == Stop::decided)
            stretch_blocks_ = std::min(EdiMasks::BLOCKS, 2 * (r.used / 64 + 1));
        if (r.stopped != Stop::none) return input_at(r.used);
        stretch_blocks_ = std::min(EdiMasks::BLOCKS, 2 * stretch_blocks_);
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
    Stretch r{n, Stop::none, NO_START};
    std::size_t words = (n + 63) / 64;
    if (words == 0) return r;
    EdiMasks masks;
    const Checks checks = sink_ != nullptr ? Checks::envelope
                          : opt_.fixed     ? Checks::mark
                                           : Checks::headers;
    edi_masks(scan_way_, src, words, term_, release_, checks, masks);
    const std::size_t tail = n % 64;
    if (tail != 0) {
        const std::uint64_t in_stretch = (std::uint64_t{1} << tail) - 1;
        masks.term[words - 1] &= in_stretch;
        masks.release[words - 1] &= in_stretch;
        masks.blank[words - 1] &= in_stretch;
        masks.check[words - 1] &= in_stretch;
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
    for (std::size_t k = 0; k < count && r.stopped == Stop::none; ++k) {
        const std::size_t w = listed[k];
        for (std::uint64_t c = suspects[w]; c != 0; c &= c - 1) {
            const std::size_t at = 64 * w + lowest_bit64(c);
            const Stop why = must_stop(src + at, avail - at);
            if (why == Stop::none) continue;
            const std::uint64_t before = (std::uint64_t{1} << (at % 64)) - 1;
            ends[w] &= before;
            drops[w] &= before;
            r = {at, why, NO_START};
            between = true;
            released = false;
            words = w + 1;
            break;
        }
    }
    unsigned char *const before = o_;
    unsigned char *const o =
        opt_.discard ? o_
                     : emit_records(o_, src, r.used, ends, any_drop != 0 ? drops : nullptr,
                                    static_cast<Eol>(eol_len_));
    o_ = o;
    if (sink_ != nullptr)
        tell_stretch(src, r.used, was_between, ends, drops, suspects, listed, count, before);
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
        // After the first byte kept, nothing more is dropped before the next end. Without
        // output there is nothing to hold back.
        if (w > 0) complete_ = opt_.discard ? o : o - (r.used - start);
        if (start < r.used) r.start = start;
    }
    state_ = between ? State::between : State::segment;
    released_ = released;
    return r;
}

// The byte-at-a-time path over the n bytes from p of a read starting at in. Returns where it
// stopped: the end, or a byte not taken because a mark being written as data has more to
// write than this call may.
const unsigned char *EdiCutter::run(const unsigned char *in, const unsigned char *p,
                                    const unsigned char *end) {
    while (p < end && state_ != State::stopped) {
        if (end - p >= 64 && fast_ok()) {
            const unsigned char *q = scan(p, end, in);
            if (q != p) {
                p = q;
                continue;
            }
        }
        const unsigned char c = *p;
        if (opt_.unwrap && is_line_break(c)) {
            ++p;
            continue;
        }
        std::size_t used = 0;
        if (state_ == State::bom ||
            (state_ == State::between && !is_formatting(c) && c != EOF_MARK)) {
            used = decide_in_read(in, p, end);
            if (used == NEED_MORE) return end;
        } else {
            const View v{p, 1, false, nullptr, offset_ + static_cast<std::uint64_t>(p - in)};
            used = step(v, 0);
        }
        if (replay_len_ > 0 && !replay(true)) return p;
        p += used;
    }
    return end;
}

// A decision at the segment start at p, on the bytes after it in the read: all of them, or
// with unwrap as many as a decision may need, copied without their line breaks. Returns the
// input bytes it took, or NEED_MORE when they were all carried to the next read.
std::size_t EdiCutter::decide_in_read(const unsigned char *in, const unsigned char *p,
                                      const unsigned char *end) {
    const std::uint64_t at = offset_ + static_cast<std::uint64_t>(p - in);
    if (!opt_.unwrap) {
        const View v{p, static_cast<std::size_t>(end - p), false, nullptr, at};
        const std::size_t used = step(v, 0);
        if (used == NEED_MORE) carry(v, 0);
        return used;
    }
    std::size_t count = 0;
    const unsigned char *q = p;
    for (; q < end && count < ISA_LOOK; ++q) {
        if (is_line_break(*q)) continue;
        look_[count] = *q;
        look_offset_[count] = at + static_cast<std::uint64_t>(q - p);
        ++count;
    }
    const View v{look_, count, false, look_offset_, 0};
    const std::size_t used = step(v, 0);
    if (used == NEED_MORE) {
        carry(v, 0);
        return NEED_MORE;
    }
    return used < count ? static_cast<std::size_t>(look_offset_[used] - at)
                        : static_cast<std::size_t>(q - p);
}

// The carried bytes, followed by the first bytes of the read from in to end, byte by byte
// until the carried ones are used; returns where the read goes on. last: there is no read,
// the input has ended.
const unsigned char *EdiCutter::run_window(const unsigned char *in, const unsigned char *end,
                                           bool last) {
    const std::size_t carried = carry_len_;
    std::copy_n(carry_, carried, window_);
    std::copy_n(carry_offset_, carried, window_offset_);
    carry_len_ = 0;
    std::size_t k = carried;
    const unsigned char *q = in;
    for (; q != end && k < 2 * EDI_CARRY_SIZE; ++q) {
        if (opt_.unwrap && is_line_break(*q)) continue;
        window_[k] = *q;
        window_offset_[k] = offset_ + static_cast<std::uint64_t>(q - in);
        window_raw_[k] = static_cast<std::size_t>(q - in);
        ++k;
    }
    window_raw_[k] = in != nullptr ? static_cast<std::size_t>(q - in) : 0;
    // More than a decision needs follows the carried bytes unless the read ended first.
    const View v{window_, k, last, window_offset_, 0};
    std::size_t i = 0;
    while (i < carried && state_ != State::stopped) {
        const std::size_t used = step(v, i);
        if (used == NEED_MORE) {
            carry(v, i);
            return end;
        }
        // A mark among the carried bytes has fewer blanks than the carry holds: written at once.
        if (replay_len_ > 0) replay(false);
        i += used;
    }
    if (last || state_ == State::stopped) return end;
    return in + window_raw_[i];
}

// Acts on byte i of v. Returns how many bytes it used: 0 when the byte is to be looked at
// again in the state it led to, NEED_MORE when a decision needs bytes past the end of v.
std::size_t EdiCutter::step(const View &v, std::size_t i) {
    const unsigned char c = v.bytes[i];
    switch (state_) {
    case State::bom: {
        std::size_t k = 0;
        while (k < sizeof BOM && i + k < v.size && v.bytes[i + k] == BOM[k]) ++k;
        if (k == sizeof BOM) {
            state_ = State::between;
            return k;
        }
        if (i + k == v.size && !v.end) return NEED_MORE;
        state_ = State::between;
        return 0;
    }
    case State::between:
        if (is_formatting(c)) return 1;
        if (c == EOF_MARK) {
            after_una_ = false;
            state_ = State::eof_mark;
            mark_offset_ = v.at(i);
            mark_count_ = 0;
            mark_period_ = 0;
            return 1;
        }
        break;
    case State::segment:
        content(c);
        if (state_ == State::between) segment_ended(v.at(i) + 1);
        return 1;
    case State::eof_mark:
        if (mark_continues(c)) return 1;
        mark_is_data();
        return 0;
    case State::stopped:
        return 0;
    }
    const Start start = decide(v.bytes + i, v.size - i, v.end);
    switch (start.kind) {
    case Start::more:
        return NEED_MORE;
    case Start::no_header:
        stop(EdiProblem::no_header, v.at(i));
        return 0;
    case Start::una:
        set_separators({v.bytes[i + 4], v.bytes[i + 3], v.bytes[i + 8], v.bytes[i + 6] != ' ',
                        v.bytes[i + 6]});
        emit_header(v.bytes + i, start.length, v.at(i), v.at(i + start.length - 1) + 1);
        after_una_ = true;
        return start.length;
    case Start::isa:
        set_separators({v.bytes[i + 3], v.bytes[i + start.length - 2],
                        v.bytes[i + start.length - 1], false, 0});
        emit_header(v.bytes + i, start.length, v.at(i), v.at(i + start.length - 1) + 1);
        return start.length;
    case Start::unb_a:
        set_separators(LEVEL_A);
        break;
    case Start::unb_b:
        set_separators(LEVEL_B);
        break;
    case Start::segment:
        break;
    }
    begin_segment(v.at(i));
    if (sink_ != nullptr) tell_start(v.bytes + i, v.size - i, out_index());
    return 0;
}

// What the segment start at p is, avail bytes from there; end: nothing follows them.
EdiCutter::Start EdiCutter::decide(const unsigned char *p, std::size_t avail, bool end) const {
    const Start more{Start::more, 0};
    const unsigned char c = p[0];
    if (sink_ != nullptr && avail < 4 && !end && (c == 'U' || c == 'I' || c == 'G' || c == 'S'))
        return more;
    if (opt_.fixed || (c != 'U' && c != 'I')) return not_a_header();
    if (avail < 2) return end ? not_a_header() : more;
    const unsigned char second = c == 'U' ? 'N' : 'S';
    if (p[1] != second) return not_a_header();
    if (avail < 3) return end ? not_a_header() : more;
    if (c == 'U' && p[2] == 'A') {
        if (avail < 9) return end ? not_a_header() : more;
        return {Start::una, 9};
    }
    if (c == 'U' && p[2] == 'B') {
        // After a UNA, the UNB keeps the separators the UNA gave.
        if (after_una_) return {Start::segment, 0};
        // A UNB without the byte that tells the level: the defaults.
        if (avail < 4) return end ? Start{Start::unb_a, 0} : more;
        return {p[3] == LEVEL_B_ELEMENT ? Start::unb_b : Start::unb_a, 0};
    }
    if (c == 'I' && p[2] == 'A') {
        const std::size_t length = isa_length(scan_way_, p, avail, end);
        if (length == ISA_UNDECIDED) return more;
        if (length != 0) return {Start::isa, length};
    }
    return not_a_header();
}

// Where a header must be, the file is wrong; elsewhere an ordinary segment starts.
EdiCutter::Start EdiCutter::not_a_header() const {
    return {file_start_ && !opt_.fixed ? Start::no_header : Start::segment, 0};
}

void EdiCutter::carry(const View &v, std::size_t i) {
    carry_len_ = v.size - i;
    std::copy_n(v.bytes + i, carry_len_, carry_);
    for (std::size_t k = 0; k < carry_len_; ++k) carry_offset_[k] = v.at(i + k);
}

void EdiCutter::begin_segment(std::uint64_t at) {
    file_start_ = false;
    after_una_ = false;
    segment_offset_ = at;
    state_ = State::segment;
    // The sink is told of it once it ends, when its tag is known.
    if (sink_ == nullptr) return;
    collecting_ = true;
    kept_ = 0;
    cut_short_ = false;
    kept_offset_ = at;
}

// A UNA or an ISA: a segment of its own, at file offsets at to end.
void EdiCutter::emit_header(const unsigned char *bytes, std::size_t n, std::uint64_t at,
                            std::uint64_t end) {
    file_start_ = false;
    after_una_ = false;
    segment_offset_ = at;
    if (sink_ != nullptr) tell_start(bytes, n, out_index(), true);
    std::memcpy(o_, bytes, n);
    o_ += n;
    put_eol();
    if (sink_ != nullptr) tell_service(bytes, n, false, at, end, out_index(), true);
    complete_ = o_;
    state_ = State::between;
}

void EdiCutter::content(unsigned char c) {
    *o_++ = c;
    if (collecting_) keep(&c, 1);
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

// Whether c, after an end-of-file mark and the blanks counted so far, keeps the mark in doubt.
// The first MARK_EXACT blanks are kept; then the smallest pattern that the second half of
// them repeats is the one the rest must repeat.
bool EdiCutter::mark_continues(unsigned char c) {
    if (!is_formatting(c)) return false;
    if (mark_count_ < MARK_EXACT) {
        mark_blanks_[mark_count_++] = c;
        return true;
    }
    if (mark_period_ == 0) {
        for (std::size_t p = 1; p <= MARK_PERIOD_MAX && mark_period_ == 0; ++p) {
            std::size_t i = MARK_EXACT / 2 + p;
            while (i < MARK_EXACT && mark_blanks_[i] == mark_blanks_[i - p]) ++i;
            if (i == MARK_EXACT) mark_period_ = p;
        }
        if (mark_period_ == 0) return false;
    }
    if (c != replay_byte(mark_count_ + 1)) return false;
    ++mark_count_;
    return true;
}

// The mark is data after all: with its blanks, the start of a segment, written again.
void EdiCutter::mark_is_data() {
    if (file_start_ && !opt_.fixed) {
        stop(EdiProblem::no_header, mark_offset_);
        return;
    }
    begin_segment(mark_offset_);
    replay_done_ = 0;
    replay_len_ = 1 + mark_count_;
}

// Writes the mark and its blanks as the segment they start, within this call's budget when
// limited. Returns whether all of them are written. Once a blank terminator has ended the
// segment, the blanks left are formatting between segments.
bool EdiCutter::replay(bool limited) {
    while (replay_done_ < replay_len_ && state_ == State::segment) {
        if (limited && budget_ == 0) return false;
        if (limited) --budget_;
        content(replay_byte(replay_done_++));
        // Without unwrap the mark and its blanks lie one after the other in the file.
        if (state_ == State::between) segment_ended(mark_offset_ + replay_done_);
    }
    replay_len_ = 0;
    return true;
}

// Byte k of the mark and the blanks after it: kept, or repeating the pattern of the last
// mark_period_ bytes kept.
unsigned char EdiCutter::replay_byte(std::uint64_t k) const {
    if (k == 0) return EOF_MARK;
    const std::uint64_t b = k - 1;
    if (b < MARK_EXACT) return mark_blanks_[b];
    return mark_blanks_[MARK_EXACT - mark_period_ + (b - MARK_EXACT) % mark_period_];
}

void EdiCutter::stop(EdiProblem::Kind kind, std::uint64_t at) {
    problem_ = {kind, at};
    state_ = State::stopped;
    carry_len_ = 0;
    replay_len_ = 0;
    collecting_ = false;
    if (sink_ != nullptr) tell_plain();
}

// The segment open has ended just before file offset end: the sink learns of it.
void EdiCutter::segment_ended(std::uint64_t end) {
    if (sink_ == nullptr) return;
    if (collecting_) {
        collecting_ = false;
        tell_service(kept_bytes_, kept_, cut_short_, kept_offset_, end, out_index());
    } else {
        add_plain(1, segment_offset_, end);
    }
}

void EdiCutter::keep(const unsigned char *bytes, std::size_t n) {
    const std::size_t room = SEGMENT_KEEP - kept_;
    if (n > room) cut_short_ = true;
    n = std::min(n, room);
    std::memcpy(kept_bytes_ + kept_, bytes, n);
    kept_ += n;
}

namespace {

// Whether a segment starting with these bytes may be a service segment. An ISA is one only
// where it is a header, and headers are told of where they are found.
bool service_tag(const unsigned char *bytes, std::size_t n) {
    if (n < 2) return false;
    const unsigned char a = bytes[0];
    const unsigned char b = bytes[1];
    return (a == 'U' && b == 'N') || (a == 'I' && b == 'E') ||
           (a == 'G' && (b == 'S' || b == 'E')) || (a == 'S' && (b == 'T' || b == 'E'));
}

} // namespace

// A whole segment: to the sink as a header, or as what its tag says.
void EdiCutter::tell_service(const unsigned char *bytes, std::size_t n, bool cut_short,
                             std::uint64_t offset, std::uint64_t end, std::size_t out_end,
                             bool header) {
    if (!header && !service_tag(bytes, n)) {
        add_plain(1, offset, end);
        return;
    }
    tell_plain();
    sink_->service({bytes, n, cut_short, offset, end, separators_, out_end});
}

// A segment starts at out whose first bytes are these, n of them from there (or fewer when
// the segment is shorter): the sink learns where when it may be a service segment.
void EdiCutter::tell_start(const unsigned char *bytes, std::size_t n, std::size_t out,
                           bool header) {
    if (!header && !service_tag(bytes, n)) return;
    tell_plain();
    sink_->start(bytes, std::min<std::size_t>(n, 4), separators_, out);
}

void EdiCutter::add_plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) {
    if (plain_count_ == 0) plain_first_ = first;
    plain_count_ += count;
    plain_end_ = end;
}

std::size_t EdiCutter::out_index() const {
    return static_cast<std::size_t>(o_ - call_out_);
}

void EdiCutter::tell_plain() {
    if (plain_count_ == 0) return;
    sink_->plain(plain_count_, plain_first_, plain_end_);
    plain_count_ = 0;
}

namespace {

// The first bit at or after from in the masks, or to when there is none before to.
std::size_t next_bit(const std::uint64_t *masks, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; i = (i / 64 + 1) * 64) {
        const std::uint64_t bits = masks[i / 64] >> (i % 64);
        if (bits != 0) return std::min(i + lowest_bit64(bits), to);
    }
    return to;
}

// The number of bits set: a few shifts and adds, where the library's popcount would be a call
// on processors without the instruction.
inline std::size_t bit_count(std::uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>(bits * 0x0101010101010101 >> 56);
}

// The bits of a stretch's masks before any byte: counted block by block once, as far as the
// questions reach, then a lookup and one count.
class BitsBefore {
  public:
    // The counts are made when first asked for.
    // cppcheck-suppress uninitMemberVar
    BitsBefore(EdiOptions::Scan way, const std::uint64_t *masks, std::size_t words)
        : way_(way), masks_(masks), words_(words) {}
    std::size_t at(std::size_t i) {
        if (!counted_) edi_bit_prefix(way_, masks_, words_, before_);
        counted_ = true;
        const std::size_t w = i / 64;
        const std::size_t bit = i % 64;
        return before_[w] + (bit == 0 ? 0 : bit_count(masks_[w] << (64 - bit)));
    }

  private:
    EdiOptions::Scan way_;
    const std::uint64_t *masks_;
    std::size_t words_;
    bool counted_ = false;
    std::uint32_t before_[EdiMasks::BLOCKS + 1];
};

// The last bit of the masks before to, which must have one at or after from.
std::size_t last_bit_before(const std::uint64_t *masks, std::size_t from, std::size_t to) {
    for (std::size_t w = (to - 1) / 64;; --w) {
        std::uint64_t bits = masks[w];
        if (to - 64 * w < 64) bits &= (std::uint64_t{1} << (to - 64 * w)) - 1;
        if (bits != 0 || 64 * w <= from)
            return 64 * w + 63 - static_cast<std::size_t>(__builtin_clzll(bits | 1));
    }
}

} // namespace

// The file offset of byte i of the stretch being cut.
std::uint64_t EdiCutter::stretch_offset(std::size_t i) const {
    if (!opt_.unwrap) return stretch_offset_ + i;
    return stretch_offset_ +
           static_cast<std::uint64_t>(unflatten(stretch_at_, stretch_length_, i) - stretch_at_);
}

// Tells the sink of the segments a stretch ended, the used bytes at src: the one being
// collected when it began, those whose tags may be a service segment's (they are among the
// suspects, the segment starts with a U, I, G or S), and the others as a count between them.
// The segment open at the end is collected when its tag may be a service segment's; otherwise
// it is counted where it ends.
void EdiCutter::tell_stretch(const unsigned char *src, std::size_t used, bool was_between,
                             const std::uint64_t *ends, const std::uint64_t *drops,
                             const std::uint64_t *suspects, const std::size_t *words_listed,
                             std::size_t listed, const unsigned char *out) {
    std::size_t pos = 0; // the first byte of a segment not yet told of
    bool inside = !was_between;
    const std::size_t words = (used + 63) / 64;
    BitsBefore ends_before(scan_way_, ends, words);
    BitsBefore drops_before(scan_way_, drops, words);
    // Output places are worked out only for a sink that routes the output: the bytes kept
    // before a byte, and an end of line after each end before it.
    const std::size_t base = static_cast<std::size_t>(out - call_out_);
    const bool placed = sink_->routes();
    const auto out_at = [&](std::size_t i) {
        return placed ? base + i - drops_before.at(i) + eol_len_ * ends_before.at(i) : 0;
    };
    const auto count_to = [&](std::size_t to) {
        const std::size_t count = ends_before.at(to) - ends_before.at(pos);
        if (count == 0) return;
        const std::uint64_t first =
            inside ? segment_offset_ : stretch_offset(first_kept(drops, pos, to));
        add_plain(count, first, stretch_offset(last_bit_before(ends, pos, to)) + 1);
    };
    if (collecting_) {
        const std::size_t end = next_bit(ends, 0, used);
        keep(src, std::min(end + 1, used));
        if (end == used) return;
        collecting_ = false;
        tell_service(kept_bytes_, kept_, cut_short_, kept_offset_, stretch_offset(end) + 1,
                     out_at(end + 1));
        pos = end + 1;
        inside = false;
    }
    for (std::size_t k = 0; k < listed; ++k) {
        const std::size_t w = words_listed[k];
        for (std::uint64_t c = suspects[w]; c != 0; c &= c - 1) {
            const std::size_t at = 64 * w + lowest_bit64(c);
            if (at >= used) break;
            if (at < pos || !service_tag(src + at, 2)) continue;
            count_to(at);
            const std::size_t end = next_bit(ends, at, used);
            // Four bytes from at are there, or the stretch would have stopped before at.
            tell_start(src + at, 4, out_at(at));
            if (end == used) {
                collecting_ = true;
                kept_ = 0;
                cut_short_ = false;
                kept_offset_ = stretch_offset(at);
                keep(src + at, used - at);
                return;
            }
            const std::size_t n = end + 1 - at;
            tell_service(src + at, std::min(n, SEGMENT_KEEP), n > SEGMENT_KEEP, stretch_offset(at),
                         stretch_offset(end) + 1, out_at(end + 1));
            pos = end + 1;
            inside = false;
        }
    }
    count_to(used);
}

} // namespace zevrin
