// The framing of record files, as a push parser; see framing.h.
//
// Layouts, at the 4 bytes of a header h:
//   RDW  h[0..1] the length (big- or little-endian), h[2] 0 or, in spanned files, the
//        segment bits (0 complete, 1 first, 2 last, 3 middle), h[3] 0.
//   BDW  h[0..1] the length, h[2..3] 0; in the big-endian layout, with the top bit of h[0]
//        set, the extended form: all 4 bytes are the length, less that bit. Blocks of
//        16 MiB or more are not taken: h[0] is then 0x80 exactly.
// A length that counts the header is at least 4 for an RDW and 8 for a BDW (the block holds
// a record); one that does not is at least 0 and 4.
#include "rec/framing.h"

#include <cstdio>
#include <cstring>

namespace zevrin {

// Where a chain of headers is: in a block and how much of it is left, in a spanned record
// or not. step() checks the next header against it and moves on.
struct Framer::Walk {
    bool blocked;
    std::uint64_t block_left;
    bool in_span;

    static std::uint32_t length16(const unsigned char *h, bool le) {
        return le ? static_cast<std::uint32_t>(h[0] | h[1] << 8)
                  : static_cast<std::uint32_t>(h[0] << 8 | h[1]);
    }

    // Returns why the header cannot be right, or nullptr with *payload the bytes that follow
    // it before the next header (0 for a BDW) and *bdw whether it was one.
    const char *step(const FramingOptions &o, const unsigned char *h, std::uint64_t *payload,
                     bool *bdw) {
        const std::uint64_t header = o.length_inclusive ? 4 : 0;
        *bdw = blocked && block_left == 0;
        if (*bdw) {
            std::uint64_t length = 0;
            if (!o.little_endian && (h[0] & 0x80) != 0) {
                // Blocks this large hold no more than a track of tape; any byte above 0x80
                // here would make most text a plausible header.
                if (h[0] != 0x80) return "an extended block length of 16 MiB or more";
                length = std::uint64_t{h[1]} << 16 | std::uint64_t{h[2]} << 8 | h[3];
            } else {
                if (h[2] != 0 || h[3] != 0)
                    return "a block descriptor word with non-zero bytes 3 and 4";
                length = length16(h, o.little_endian);
            }
            if (length < header + 4) return "a block length below the minimum";
            block_left = length - header;
            *payload = 0;
            return nullptr;
        }
        const bool spanned = o.format == FramingOptions::spanned;
        if (h[3] != 0 || (h[2] & (spanned ? 0xFC : 0xFF)) != 0)
            return spanned ? "a segment descriptor word with non-zero reserved bits"
                           : "a record descriptor word with non-zero bytes 3 and 4";
        const std::uint64_t length = length16(h, o.little_endian);
        if (length < header) return "a record length below the minimum";
        const unsigned segment = h[2] & 3u;
        // A complete or first segment starts a record, a middle or last one continues it.
        const bool continues = segment >= 2;
        if (continues != in_span) return "a segment out of sequence";
        *payload = length - header;
        if (blocked) {
            if (4 + *payload > block_left) return "a record that runs past its block";
            block_left -= 4 + *payload;
        }
        in_span = segment == 1 || segment == 3;
        return nullptr;
    }
};

Framer::Framer(const FramingOptions &options, RecordSink &sink, FramingReport &report)
    : options_(options), sink_(sink), report_(report),
      blocked_(options.blocks == FramingOptions::blocks_yes),
      mode_(options.format != FramingOptions::fixed && options.blocks == FramingOptions::blocks_auto
                ? Mode::open
                : Mode::normal) {}

Framer::~Framer() {
    delete[] win_;
}

void Framer::feed(const unsigned char *p, std::size_t n) {
    while (n > 0) {
        if (mode_ == Mode::normal && win_pos_ == win_len_) {
            win_pos_ = win_len_ = 0;
            const std::size_t k = parse(p, n);
            p += k;
            n -= k;
            if (mode_ == Mode::resync) {
                // The header that failed, whole: the search starts at it.
                allocate_window();
                std::memcpy(win_, hdr_, 4);
                win_len_ = 4;
                win_base_ = hdr_offset_;
            }
            continue;
        }
        allocate_window();
        if (win_len_ == WINDOW_SIZE) compact();
        const std::size_t k = n < WINDOW_SIZE - win_len_ ? n : WINDOW_SIZE - win_len_;
        std::memcpy(win_ + win_len_, p, k);
        win_len_ += k;
        p += k;
        n -= k;
        drain(false);
    }
}

// The window is made when first needed: a file read without a fault and without looking
// for blocks never needs it.
void Framer::allocate_window() {
    if (win_ == nullptr) win_ = new unsigned char[WINDOW_SIZE];
}

// Room at the end of the window, once it is full: what was rejected goes. A candidate
// waits for at most CHAIN_BYTES and two records' bytes (see chain_at), well under half the
// window, so the search has always moved on by more than it leaves behind: each byte is
// moved a bounded number of times.
void Framer::compact() {
    reject_upto(scan_);
    if (win_pos_ == 0) {
        // Cannot happen by the sizes above; if it did, give up the candidate, not the bound.
        ++scan_;
        reject_upto(scan_);
    }
    std::memmove(win_, win_ + win_pos_, win_len_ - win_pos_);
    win_base_ += win_pos_;
    win_len_ -= win_pos_;
    scan_ -= win_pos_;
    win_pos_ = 0;
}

void Framer::finish() {
    drain(true);
    if (options_.format == FramingOptions::fixed) {
        if (!record_open_) return;
        std::snprintf(what_, sizeof what_, "the last record is cut short: %llu of %llu bytes",
                      static_cast<unsigned long long>(options_.lrecl - data_left_),
                      static_cast<unsigned long long>(options_.lrecl));
        end_record(true);
        report_.fault(record_offset_, nullptr, 0, what_);
        return;
    }
    if (hn_ > 0) {
        if (record_open_) end_record(true);
        report_.fault(hdr_offset_, hdr_, hn_, "the file ends inside a header");
        report_.rejected(hdr_, hn_);
        report_.gap(hdr_offset_, hn_);
    } else if (data_left_ > 0) {
        std::snprintf(what_, sizeof what_, "the last record is cut short: %llu bytes are missing",
                      static_cast<unsigned long long>(data_left_));
        end_record(true);
        report_.fault(record_offset_, nullptr, 0, what_);
    } else if (in_span_) {
        end_record(true);
        report_.fault(record_offset_, nullptr, 0,
                      "the last record is cut short: its last segment is missing");
    } else if (block_left_ > 0) {
        std::snprintf(what_, sizeof what_, "the block is cut short: %llu bytes are missing",
                      static_cast<unsigned long long>(block_left_));
        report_.fault(block_offset_, nullptr, 0, what_);
    }
    hn_ = 0;
    data_left_ = block_left_ = 0;
    in_span_ = false;
}

// The window, until it is empty or waits for more input; end: there is no more.
void Framer::drain(bool end) {
    for (;;) {
        if (mode_ == Mode::open && !decide_blocks(end)) return;
        if (mode_ == Mode::resync && !resync(end)) return;
        if (mode_ != Mode::normal) continue;
        if (win_pos_ < win_len_) {
            offset_ = win_base_ + win_pos_;
            parse(win_ + win_pos_, win_len_ - win_pos_);
            // After a fault, the search starts in the window, at the header that failed;
            // otherwise the parse took all.
            if (mode_ == Mode::resync) continue;
        }
        win_pos_ = win_len_ = 0;
        return;
    }
}

// Whether block descriptor words are there, from the start of the file: they are when a
// chain of headers starts there read as a blocked file, or when the first word is a
// plausible block descriptor word and such a chain starts where it says its block ends. A
// damaged record in the first block then is a fault in a blocked file; without the second
// look, every block would read as one record without a word, and no fault be seen.
bool Framer::decide_blocks(bool end) {
    const bool last = end || win_len_ == WINDOW_SIZE;
    Chain blocks = chain_at(0, last, true);
    if (blocks == Chain::no) blocks = chain_after_first_block(last);
    if (blocks == Chain::more) return false;
    blocked_ = blocks == Chain::yes;
    mode_ = Mode::normal;
    return true;
}

// The blocked chain that starts after the block whose descriptor word opens the window.
Framer::Chain Framer::chain_after_first_block(bool end) const {
    if (win_len_ < 4) return end ? Chain::no : Chain::more;
    Walk w{true, 0, false};
    std::uint64_t payload = 0;
    bool bdw = false;
    if (w.step(options_, win_, &payload, &bdw) != nullptr) return Chain::no;
    const std::uint64_t next = 4 + w.block_left;
    if (next >= win_len_) return end ? Chain::no : Chain::more;
    return chain_at(static_cast<std::size_t>(next), end, true);
}

// Looks for the next candidate where a chain of plausible headers starts. Returns true
// once found, reading resumed there; false when the search waits for more input, or has
// rejected all to the end.
bool Framer::resync(bool end) {
    for (; scan_ < win_len_; ++scan_) {
        const Chain c = chain_at(scan_, end, blocked_);
        if (c == Chain::more) {
            reject_upto(scan_);
            return false;
        }
        if (c == Chain::yes) break;
    }
    reject_upto(scan_);
    if (scan_ == win_len_ && !end) return false;
    if (win_base_ + scan_ > gap_start_) report_.gap(gap_start_, win_base_ + scan_ - gap_start_);
    mode_ = Mode::normal;
    return true;
}

void Framer::reject_upto(std::size_t at) {
    if (at > win_pos_) report_.rejected(win_ + win_pos_, at - win_pos_);
    win_pos_ = at;
}

// Whether a chain of plausible headers starts at win_[at]: three of them at least, or to the
// end of the input when end is set. In a blocked file the chain starts with a block
// descriptor word, and runs on to the end of that block, as far as CHAIN_HEADERS headers
// and CHAIN_BYTES bytes: binary data easily holds three headers' worth of plausible bytes,
// a whole block of them hardly. The bounds keep the cost of each candidate small, and what
// it looks at well inside the window.
Framer::Chain Framer::chain_at(std::size_t at, bool end, bool blocked) const {
    constexpr int CHAIN_HEADERS = 64;
    constexpr std::size_t CHAIN_BYTES = std::size_t{128} * 1024;
    Walk w{blocked, 0, false};
    std::size_t pos = at;
    int seen = 0;
    int blocks = 0;
    for (;;) {
        const bool block_walked = !blocked || blocks > 1 || (blocks == 1 && w.block_left == 0);
        if (seen >= 3 && (block_walked || seen >= CHAIN_HEADERS || pos - at >= CHAIN_BYTES))
            return Chain::yes;
        if (pos == win_len_ && end)
            return seen > 0 && w.block_left == 0 && !w.in_span ? Chain::yes : Chain::no;
        if (win_len_ - pos < 4) break;
        std::uint64_t payload = 0;
        bool bdw = false;
        if (w.step(options_, win_ + pos, &payload, &bdw) != nullptr) return Chain::no;
        ++seen;
        if (bdw) ++blocks;
        if (payload > win_len_ - pos - 4) break;
        pos += 4 + static_cast<std::size_t>(payload);
    }
    // The chain goes on past the bytes there are.
    return end ? Chain::no : Chain::more;
}

void Framer::start_record(std::uint64_t offset) {
    ++records_;
    record_open_ = true;
    record_offset_ = offset;
    sink_.record_start(offset);
}

void Framer::end_record(bool truncated) {
    record_open_ = false;
    sink_.record_end(truncated);
}

std::size_t Framer::parse_fixed(const unsigned char *p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (!record_open_) {
            start_record(offset_ + i);
            data_left_ = options_.lrecl;
        }
        const std::size_t k = data_left_ < n - i ? static_cast<std::size_t>(data_left_) : n - i;
        sink_.record_data(offset_ + i, p + i, k);
        i += k;
        data_left_ -= k;
        if (data_left_ == 0) end_record(false);
    }
    offset_ += n;
    return n;
}

// Takes the n bytes at p, offset_ their offset, until a header fails: returns how many it
// took, the failed header last among them.
std::size_t Framer::parse(const unsigned char *p, std::size_t n) {
    if (options_.format == FramingOptions::fixed) return parse_fixed(p, n);
    std::size_t i = 0;
    while (i < n) {
        if (data_left_ > 0) {
            const std::size_t k = data_left_ < n - i ? static_cast<std::size_t>(data_left_) : n - i;
            sink_.record_data(offset_ + i, p + i, k);
            i += k;
            data_left_ -= k;
            if (data_left_ == 0 && !in_span_) end_record(false);
            continue;
        }
        if (hn_ == 0) hdr_offset_ = offset_ + i;
        const std::size_t k = 4 - hn_ < n - i ? 4 - hn_ : n - i;
        std::memcpy(hdr_ + hn_, p + i, k);
        hn_ += k;
        i += k;
        if (hn_ < 4) break;
        hn_ = 0;
        if (!header()) break;
    }
    offset_ += i;
    return i;
}

// The header in hdr_, whole: false after a fault.
bool Framer::header() {
    Walk w{blocked_, block_left_, in_span_};
    std::uint64_t payload = 0;
    bool bdw = false;
    if (const char *why = w.step(options_, hdr_, &payload, &bdw)) {
        fault(why);
        return false;
    }
    block_left_ = w.block_left;
    header_bytes_ += 4;
    if (bdw) {
        block_offset_ = hdr_offset_;
        return true;
    }
    if (!in_span_) start_record(hdr_offset_);
    in_span_ = w.in_span;
    data_left_ = payload;
    if (payload == 0 && !in_span_) end_record(false);
    return true;
}

// A header that cannot be right: the record it was in ends there, and the search for the
// next plausible chain starts at the header itself. Read afresh, outside any record or
// block, it may start one: a complete segment where a middle one was due is no gap.
void Framer::fault(const char *what) {
    report_.fault(hdr_offset_, hdr_, 4, what);
    if (record_open_) end_record(true);
    in_span_ = false;
    data_left_ = block_left_ = 0;
    mode_ = Mode::resync;
    gap_start_ = hdr_offset_;
    // From the window the header is there already; from a chunk, feed() puts it there.
    win_pos_ = hdr_offset_ >= win_base_ && win_len_ > 0
                   ? static_cast<std::size_t>(hdr_offset_ - win_base_)
                   : 0;
    scan_ = win_pos_;
}

} // namespace zevrin
