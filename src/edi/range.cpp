// The start of a --range read: the interchange header in force, found by scanning back.
#include "edi/range.h"
#include "edi/cutter.h"
#include "engine/io.h"

#include <vector>

namespace zevrin {
namespace {

// The scan back reads this much at a time; the look at what comes before a header, less.
constexpr std::size_t SCAN_WINDOW = std::size_t{64} * 1024;
constexpr std::size_t STEP_WINDOW = 512;
// A header is decided on this many bytes after its start (an ISA on 402 at most).
constexpr std::size_t AHEAD = 512;
constexpr std::size_t AHEAD_RAW = 4096;
constexpr std::size_t UNA_LENGTH = 9;

bool is_line_break(unsigned char c) {
    return c == '\r' || c == '\n';
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || is_line_break(c);
}

// A file read backward from an offset, a window at a time, without its line breaks when
// unwrapping, as the cutter sees it.
class BackReader {
  public:
    BackReader(Platform &sys, int fd, bool unwrap, std::uint64_t from, std::size_t window)
        : sys_(sys), fd_(fd), unwrap_(unwrap), pos_(from), lo_(from), buf_(window) {}

    // The byte before the one given last (before from at first) and its offset; false at the
    // start of the file or when a read fails (failed() says).
    bool prev(unsigned char *c, std::uint64_t *at) {
        for (;;) {
            if (pos_ == lo_ && !fill()) return false;
            --pos_;
            *c = buf_[static_cast<std::size_t>(pos_ - lo_)];
            if (unwrap_ && is_line_break(*c)) continue;
            *at = pos_;
            return true;
        }
    }
    bool failed() const { return failed_; }

  private:
    Platform &sys_;
    int fd_;
    bool unwrap_;
    std::uint64_t pos_;
    std::uint64_t lo_;
    std::vector<unsigned char> buf_;
    bool failed_ = false;

    bool fill() {
        if (pos_ == 0) return false;
        const std::uint64_t want = pos_ < buf_.size() ? pos_ : buf_.size();
        lo_ = pos_ - want;
        const std::ptrdiff_t n =
            read_at_full(sys_, fd_, buf_.data(), static_cast<std::size_t>(want), lo_);
        if (n == static_cast<std::ptrdiff_t>(want)) return true;
        failed_ = true;
        return false;
    }
};

// The bytes from an offset on, as the cutter sees them, and where each is in the file.
struct Ahead {
    unsigned char bytes[AHEAD + 64] = {};
    std::uint64_t at[AHEAD] = {};
    std::size_t size = 0;
    bool end = false; // the file ends after them
};

bool read_ahead(Platform &sys, int fd, bool unwrap, std::uint64_t from, Ahead *a) {
    unsigned char raw[AHEAD_RAW];
    a->size = 0;
    a->end = false;
    // Line breaks dropped may take many reads; a header is never that far from its start.
    for (int reads = 0; a->size < AHEAD && reads < 16; ++reads) {
        const std::ptrdiff_t n = read_at_full(sys, fd, raw, sizeof raw, from);
        if (n < 0) return false;
        for (std::ptrdiff_t k = 0; k < n && a->size < AHEAD; ++k) {
            if (unwrap && is_line_break(raw[k])) continue;
            a->bytes[a->size] = raw[k];
            a->at[a->size++] = from + static_cast<std::uint64_t>(k);
        }
        from += static_cast<std::uint64_t>(n);
        if (n < static_cast<std::ptrdiff_t>(sizeof raw)) {
            a->end = true;
            break;
        }
    }
    return true;
}

// A UNA, UNB or ISA: where it starts, where its last byte is (UNA, ISA), the separators it
// sets.
struct Header {
    enum Kind { una, unb, isa } kind;
    std::uint64_t at;
    std::uint64_t last;
    Separators sep;
};

// The headers before an offset, nearest first: every UNA, UNB and ISA, in segments or not.
class HeaderScan {
  public:
    HeaderScan(Platform &sys, int fd, bool unwrap, std::uint64_t before)
        : sys_(sys), fd_(fd), unwrap_(unwrap), back_(sys, fd, unwrap, before, SCAN_WINDOW) {}

    // The next one back; false when there is none or a read failed (failed() says).
    bool next(Header *h) {
        unsigned char c = 0;
        std::uint64_t at = 0;
        while (back_.prev(&c, &at)) {
            const unsigned char n1 = next1_, n2 = next2_;
            next2_ = n1;
            next1_ = c;
            const bool un = c == 'U' && n1 == 'N' && (n2 == 'A' || n2 == 'B');
            if (!un && !(c == 'I' && n1 == 'S' && n2 == 'A')) continue;
            if (!read_ahead(sys_, fd_, unwrap_, at, &ahead_)) {
                failed_ = true;
                return false;
            }
            if (make(at, h)) return true;
        }
        return false;
    }
    bool failed() const { return failed_ || back_.failed(); }

  private:
    Platform &sys_;
    int fd_;
    bool unwrap_;
    BackReader back_;
    unsigned char next1_ = 0; // the two bytes after the one looked at
    unsigned char next2_ = 0;
    bool failed_ = false;
    Ahead ahead_;

    bool make(std::uint64_t at, Header *h) {
        const unsigned char *b = ahead_.bytes;
        h->at = at;
        if (b[0] == 'U' && b[2] == 'A') {
            if (ahead_.size < UNA_LENGTH) return false;
            *h = {
                Header::una, at, ahead_.at[UNA_LENGTH - 1], {b[4], b[3], b[8], b[6] != ' ', b[6]}};
            return true;
        }
        if (b[0] == 'U') {
            const bool level_b = ahead_.size > 3 && b[3] == LEVEL_B_ELEMENT;
            *h = {Header::unb, at, at, level_b ? LEVEL_B : LEVEL_A};
            return true;
        }
        const std::size_t length = edi_isa_length(b, ahead_.size, ahead_.end);
        if (length == 0) return false;
        *h = {
            Header::isa, at, ahead_.at[length - 1], {b[3], b[length - 2], b[length - 1], false, 0}};
        return true;
    }
};

// What is before a header, read back from it.
class Before {
  public:
    Before(Platform &sys, int fd, bool unwrap) : sys_(sys), fd_(fd), unwrap_(unwrap) {}

    // Whether nothing but blanks lie between the byte at last and offset at.
    bool only_blanks(std::uint64_t last, std::uint64_t at) {
        BackReader r(sys_, fd_, unwrap_, at, STEP_WINDOW);
        unsigned char c = 0;
        std::uint64_t k = 0;
        while (r.prev(&c, &k) && k > last)
            if (!is_blank(c)) return false;
        failed_ = failed_ || r.failed();
        return k == last;
    }

    // Whether only blanks, and a byte-order mark at the start, come before offset at.
    bool file_start(std::uint64_t at) {
        BackReader r(sys_, fd_, unwrap_, at, STEP_WINDOW);
        unsigned char c = 0;
        std::uint64_t k = 0;
        while (r.prev(&c, &k))
            if (!is_blank(c)) return k == 2 && is_bom();
        failed_ = failed_ || r.failed();
        return !r.failed();
    }

    // Whether the last byte before offset at that is not a blank is a terminator of sep that
    // no release character releases: a segment starts at at.
    bool after_terminator(std::uint64_t at, const Separators &sep) {
        BackReader r(sys_, fd_, unwrap_, at, STEP_WINDOW);
        unsigned char c = 0;
        std::uint64_t k = 0;
        bool found = false;
        while (!found && r.prev(&c, &k)) {
            if (c == sep.terminator)
                found = true;
            else if (!is_blank(c))
                break;
        }
        if (!found) {
            failed_ = failed_ || r.failed();
            return false;
        }
        if (!sep.has_release || sep.release == sep.terminator) return true;
        std::uint64_t run = 0;
        while (r.prev(&c, &k) && c == sep.release) ++run;
        failed_ = failed_ || r.failed();
        return run % 2 == 0;
    }
    bool failed() const { return failed_; }

  private:
    Platform &sys_;
    int fd_;
    bool unwrap_;
    bool failed_ = false;

    bool is_bom() {
        unsigned char b[3];
        const std::ptrdiff_t n = read_at_full(sys_, fd_, b, 3, 0);
        if (n < 0) failed_ = true;
        return n == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    }
};

} // namespace

bool range_sync(Platform &sys, int fd, bool unwrap, std::uint64_t start, std::uint64_t *sync) {
    *sync = 0;
    HeaderScan scan(sys, fd, unwrap, start);
    Before before(sys, fd, unwrap);
    // A header x, and the two before it: y gives the terminator that ends the segment before
    // x, z the UNA that may give y its separators.
    Header h[3];
    bool has[3] = {};
    has[0] = scan.next(&h[0]);
    has[1] = has[0] && scan.next(&h[1]);
    has[2] = has[1] && scan.next(&h[2]);
    while (has[0]) {
        const Header &x = h[0], &y = h[1], &z = h[2];
        if (x.kind != Header::una) {
            bool starts = false;
            if (!has[1]) {
                starts = before.file_start(x.at);
            } else if (y.kind == Header::una && before.only_blanks(y.last, x.at)) {
                // Right after a UNA, which is recognised by its place alone.
                starts = true;
            } else {
                Separators sep = y.sep;
                if (y.kind == Header::unb && has[2] && z.kind == Header::una &&
                    before.only_blanks(z.last, y.at))
                    sep = z.sep;
                starts = before.after_terminator(x.at, sep);
            }
            if (before.failed()) return false;
            if (starts) {
                const bool after_una = has[1] && y.kind == Header::una && x.kind == Header::unb &&
                                       before.only_blanks(y.last, x.at);
                *sync = after_una ? y.at : x.at;
                return !before.failed();
            }
        }
        h[0] = h[1];
        h[1] = h[2];
        has[0] = has[1];
        has[1] = has[2];
        has[2] = has[1] && scan.next(&h[2]);
    }
    return !scan.failed();
}

} // namespace zevrin
