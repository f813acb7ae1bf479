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
    int after_tag; // the byte after UNB, -1 where the file ends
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
            *h = {Header::una,
                  at,
                  ahead_.at[UNA_LENGTH - 1],
                  {b[4], b[3], b[8], b[6] != ' ', b[6]},
                  -1};
            return true;
        }
        if (b[0] == 'U') {
            const bool level_b = ahead_.size > 3 && b[3] == LEVEL_B_ELEMENT;
            *h = {Header::unb, at, at, level_b ? LEVEL_B : LEVEL_A, ahead_.size > 3 ? b[3] : -1};
            return true;
        }
        const std::size_t length = edi_isa_length(b, ahead_.size, ahead_.end);
        if (length == 0) return false;
        *h = {Header::isa,
              at,
              ahead_.at[length - 1],
              {b[3], b[length - 2], b[length - 1], false, 0},
              b[3]};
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

// Whether the segment that starts at offset at ends before the file does: a UNB the file ends
// inside is never read as a header, and what was open before it stays open.
bool segment_ends(Platform &sys, int fd, bool unwrap, std::uint64_t at, const Separators &sep,
                  bool *ends) {
    unsigned char raw[AHEAD_RAW];
    bool released = false;
    for (;;) {
        const std::ptrdiff_t n = read_at_full(sys, fd, raw, sizeof raw, at);
        if (n < 0) return false;
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const unsigned char c = raw[k];
            if (unwrap && is_line_break(c)) continue;
            if (released) {
                released = false;
            } else if (c == sep.terminator) {
                *ends = true;
                return true;
            } else if (sep.has_release && c == sep.release) {
                released = true;
            }
        }
        if (n < static_cast<std::ptrdiff_t>(sizeof raw)) {
            *ends = false;
            return true;
        }
        at += static_cast<std::uint64_t>(n);
    }
}

// Whether the file begins with a header, after a byte-order mark and blanks, as the cutter
// wants it to: without one, nothing past its start is read.
bool begins_with_header(Platform &sys, int fd, bool unwrap, bool *header) {
    Ahead a;
    std::uint64_t from = 0;
    *header = false;
    for (;;) {
        if (!read_ahead(sys, fd, unwrap, from, &a)) return false;
        std::size_t k = 0;
        if (from == 0 && a.size >= 3 && a.bytes[0] == 0xEF && a.bytes[1] == 0xBB &&
            a.bytes[2] == 0xBF)
            k = 3;
        while (k < a.size && is_blank(a.bytes[k])) ++k;
        if (k == a.size) {
            if (a.end) return true;
            from = a.at[a.size - 1] + 1;
            continue;
        }
        // Read again from the first byte that is no blank, so that the header is whole.
        if (k > 0 && !read_ahead(sys, fd, unwrap, a.at[k], &a)) return false;
        const unsigned char *b = a.bytes;
        if (a.size >= 3 && b[0] == 'U' && b[1] == 'N')
            *header = (b[2] == 'A' && a.size >= UNA_LENGTH) || b[2] == 'B';
        else if (a.size >= 3 && b[0] == 'I' && b[1] == 'S' && b[2] == 'A')
            *header = edi_isa_length(b, a.size, a.end) != 0;
        return true;
    }
}

} // namespace

namespace {

// The headers before the start of a range, nearest first, as many as the decision on the
// first of them looks at.
class Headers {
  public:
    static constexpr int SEEN = 5;

    Headers(Platform &sys, int fd, bool unwrap, std::uint64_t start)
        : scan_(sys, fd, unwrap, start), before_(sys, fd, unwrap) {
        for (int k = 0; k < SEEN; ++k) has_[k] = (k == 0 || has_[k - 1]) && scan_.next(&h_[k]);
    }

    bool any() const { return has_[0]; }
    const Header &first() const { return h_[0]; }
    const Header &second() const { return h_[1]; }
    void drop_first() {
        for (int k = 0; k + 1 < SEEN; ++k) {
            h_[k] = h_[k + 1];
            has_[k] = has_[k + 1];
        }
        has_[SEEN - 1] = has_[SEEN - 2] && scan_.next(&h_[SEEN - 1]);
    }
    bool failed() const { return scan_.failed() || before_.failed(); }

    // Whether header k is a UNB right after the UNA that follows it in the list.
    bool after_una(int k) {
        return k + 1 < SEEN && has_[k + 1] && h_[k + 1].kind == Header::una &&
               h_[k].kind == Header::unb && before_.only_blanks(h_[k + 1].last, h_[k].at);
    }
    // The separators header k sets.
    Separators own(int k) { return after_una(k) ? h_[k + 1].sep : h_[k].sep; }

    // Whether header k starts a segment: at the start of the file, or after the terminator
    // of the header before it, not released, which starts one too; so on back to the file's
    // start. A UNB right after a UNA starts one where the UNA does; a header inside the UNA or
    // ISA before it (an ISA runs to its fixed length) starts none. When the headers seen end
    // before the file's start does, nothing is sure: unsure() says so.
    bool starts_segment(int k) {
        for (;; ++k) {
            if (k + 1 >= SEEN) {
                unsure_ = true;
                return false;
            }
            if (!has_[k + 1]) return before_.file_start(h_[k].at);
            const Header &y = h_[k + 1];
            if (h_[k].at <= y.last) return false;
            if (y.kind == Header::una && before_.only_blanks(y.last, h_[k].at)) continue;
            if (!before_.after_terminator(h_[k].at, own(k + 1))) return false;
        }
    }

    bool unsure() const { return unsure_; }

  private:
    HeaderScan scan_;
    Before before_;
    Header h_[SEEN];
    bool has_[SEEN] = {};
    bool unsure_ = false;
};

} // namespace

bool range_sync(Platform &sys, int fd, bool unwrap, std::uint64_t start, std::uint64_t *sync) {
    *sync = 0;
    Headers headers(sys, fd, unwrap, start);
    for (; headers.any(); headers.drop_first()) {
        const Header &x = headers.first();
        // A UNB opens an interchange for the envelopes only when its tag ends at a separator
        // of its own; otherwise it sets the separators and is a segment like any other.
        const bool after_una = headers.after_una(0);
        const Separators own = headers.own(0);
        const bool opens = x.kind == Header::isa ||
                           (x.kind == Header::unb &&
                            (x.after_tag == own.element || x.after_tag == own.terminator));
        if (!opens) continue;
        const bool starts = headers.starts_segment(0);
        if (headers.failed()) return false;
        // A chain of headers too long to follow to the file's start may rest on one the whole
        // read never takes as a header: read from the start then, which is always right.
        if (headers.unsure()) return true;
        // A UNB the file ends inside is never read as a header.
        bool ends = true;
        if (starts && x.kind == Header::unb && !segment_ends(sys, fd, unwrap, x.at, own, &ends))
            return false;
        if (!starts || !ends) continue;
        bool header = false;
        if (!begins_with_header(sys, fd, unwrap, &header)) return false;
        if (header) *sync = after_una ? headers.second().at : x.at;
        return true;
    }
    return !headers.failed();
}

} // namespace zevrin
