// --detect: every way the descriptor words may chain through the first bytes, or else the
// fixed lengths that divide the size; then the code page of the records' text.
#include "rec/detect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zevrin {
namespace {

// One descriptor word read in a variant: the length with the header, and the two bytes after.
struct Word {
    std::uint64_t length;
    unsigned char segment;
    unsigned char reserved;
};

Word read_word(const unsigned char *p, VariableReading::Rdw rdw) {
    const bool little = rdw == VariableReading::le || rdw == VariableReading::le_excl;
    const bool excl = rdw == VariableReading::ibm_excl || rdw == VariableReading::le_excl;
    const std::uint64_t value = little ? (p[1] << 8 | p[0]) : (p[0] << 8 | p[1]);
    return {excl ? value + 4 : value, p[2], p[3]};
}

// The walk of one reading over the bytes read. whole: they are the whole file, so the last
// record must end with them; otherwise one running past them is cut by the prefix alone.
class Chain {
  public:
    // text, when given, receives the bytes of each record.
    Chain(const unsigned char *data, std::size_t n, bool whole, VariableReading::Rdw rdw, bool bdw,
          CodePageCounter *text = nullptr)
        : data_(data), n_(n), whole_(whole), text_(text) {
        r_.rdw = rdw;
        r_.bdw = bdw;
    }

    bool holds() {
        const bool ok = r_.bdw ? blocks() : records(0, n_);
        return ok && r_.records > 0 && (!whole_ || !in_record_);
    }
    const VariableReading &reading() const { return r_; }
    // After holds() failed, the offset of the header that did not chain.
    std::size_t failed_at() const { return failed_at_; }

  private:
    const unsigned char *data_;
    std::size_t n_;
    bool whole_;
    CodePageCounter *text_;
    VariableReading r_;
    bool in_record_ = false; // a spanned record has segments still to come
    std::uint64_t length_ = 0;
    std::size_t failed_at_ = 0;

    bool blocks() {
        std::size_t at = 0;
        while (at + 4 <= n_) {
            failed_at_ = at;
            std::uint64_t size = 0;
            if (data_[at] == 0x80 && r_.rdw == VariableReading::ibm) {
                // The extended BDW: the length over the other three bytes.
                size = std::uint64_t{data_[at + 1]} << 16 | std::uint64_t{data_[at + 2]} << 8 |
                       data_[at + 3];
                if (size <= 32760) return false;
            } else {
                const Word w = read_word(data_ + at, r_.rdw);
                if (w.segment != 0 || w.reserved != 0 || w.length > 32760) return false;
                size = w.length;
            }
            if (size < 8) return false;
            const bool cut = at + size > n_;
            if (cut && whole_) return false;
            const std::size_t end = cut ? n_ : at + static_cast<std::size_t>(size);
            if (!records(at + 4, end)) return false;
            if (units_ > 1) r_.blocked = true;
            if (cut) return true;
            at = end;
        }
        return !whole_ || at == n_;
    }

    std::size_t units_ = 0; // in the block last read

    // The records from at to end, which they must fill, unless end is where the prefix stops.
    bool records(std::size_t at, std::size_t end) {
        units_ = 0;
        while (at + 4 <= end) {
            failed_at_ = at;
            const Word w = read_word(data_ + at, r_.rdw);
            if (w.length < 4 || w.reserved != 0 || w.segment > 3) return false;
            if (!segment(w.segment)) return false;
            ++units_;
            if (text_ != nullptr)
                text_->add_record(
                    data_ + at + 4,
                    static_cast<std::size_t>(std::min<std::uint64_t>(w.length, end - at)) - 4);
            if (at + w.length > end) return !whole_ && end == n_;
            length_ += w.length - 4;
            if (!in_record_) count();
            at += static_cast<std::size_t>(w.length);
        }
        return at == end || (!whole_ && end == n_);
    }

    // The segment bits in their order: complete or first, then middle ones and a last.
    bool segment(unsigned char bits) {
        const bool continues = bits == 2 || bits == 3;
        if (continues != in_record_) return false;
        if (bits != 0) r_.spanned = true;
        in_record_ = bits == 1 || bits == 3;
        return true;
    }

    void count() {
        r_.min = r_.records == 0 ? length_ : std::min(r_.min, length_);
        r_.max = std::max(r_.max, length_);
        ++r_.records;
        length_ = 0;
    }
};

// Where the block whose descriptor word is at data[0] ends, when it is a plausible one with
// more bytes after it; 0 otherwise.
std::size_t first_block_end(const unsigned char *data, std::size_t n, VariableReading::Rdw rdw) {
    if (n < 4) return 0;
    const Word w = read_word(data, rdw);
    if (w.segment != 0 || w.reserved != 0 || w.length < 8 || w.length > 32760) return 0;
    return w.length < n ? static_cast<std::size_t>(w.length) : 0;
}

// The blocked reading that starts at the second block, when the first does not chain
// through its records: a damaged first record must not make every block read as one record
// without a word, as the reader does not either.
bool blocked_after_fault(const unsigned char *data, std::size_t n, bool whole,
                         VariableReading::Rdw rdw, std::size_t failed_at, VariableReading *r) {
    const std::size_t start = first_block_end(data, n, rdw);
    if (start == 0 || failed_at >= start) return false;
    Chain after(data + start, n - start, whole, rdw, true);
    if (!after.holds()) return false;
    *r = after.reading();
    r->fault = failed_at;
    r->start = start;
    return true;
}

// A reading with BDWs is the more particular one: each block is also an RDW without them.
void variable_readings(const unsigned char *data, std::size_t n, bool whole, Detection *d) {
    const VariableReading::Rdw variants[] = {VariableReading::ibm, VariableReading::le,
                                             VariableReading::ibm_excl, VariableReading::le_excl};
    for (VariableReading::Rdw rdw : variants) {
        Chain blocked(data, n, whole, rdw, true);
        Chain plain(data, n, whole, rdw, false);
        VariableReading &r = d->readings[d->reading_count];
        if (blocked.holds()) {
            r = blocked.reading();
        } else if (!blocked_after_fault(data, n, whole, rdw, blocked.failed_at(), &r)) {
            if (!plain.holds()) continue;
            r = plain.reading();
        }
        ++d->reading_count;
    }
}

// Two lengths whose records differ about as often are alike: a multiple of the record length
// scores about as well as the length itself.
bool alike(double score, double best) {
    return 1 - score <= (1 - best) * 1.1 + 0.005;
}

constexpr std::size_t MAX_FIXED_DETECTED = 32760;
// A length with fewer records than this in what was read scores by chance as much as by
// likeness: it is listed, and chosen only when no length has more.
constexpr std::size_t FEW_RECORDS = 4;

// The record lengths that divide the size, up to the largest block, with at least two
// records in what was read. The reading is the shortest length that scores as well as the
// best and divides it; another as alike that is not a multiple of it is a second reading.
class FixedRanking {
  public:
    FixedRanking(const unsigned char *data, std::size_t n, std::uint64_t size, bool ascii)
        : bytes_(std::max<std::size_t>(1, std::min(n, SCORE_BYTES))),
          last_(std::min(MAX_FIXED_DETECTED, n / 2)) {
        for (std::size_t lrecl = 2; lrecl <= last_; ++lrecl) {
            scores_[lrecl] = -1;
            if (size % lrecl != 0) continue;
            scores_[lrecl] = column_score(data, n, lrecl, ascii);
            if (n / lrecl >= FEW_RECORDS) trusted_ = true;
        }
        // The lengths too long for enough records come last.
        few_ = trusted_ ? n / FEW_RECORDS + 1 : last_ + 1;
    }

    void fill(Detection *d) const {
        const std::size_t top = best(0);
        if (top == 0) return;
        // A multiple of the record length scores as the length does, give or take chance;
        // a divisor of it mixes columns of different content and scores worse, if only
        // slightly when the records are alike throughout. So the reading is the shortest
        // divisor of the best length that scores as well within chance alone.
        std::size_t reading = top;
        for (std::size_t lrecl = 2; lrecl < top && reading == top; ++lrecl)
            if (top % lrecl == 0 && scores_[lrecl] >= 0 &&
                scores_[lrecl] >= scores_[top] - chance(scores_[top]))
                reading = lrecl;
        for (std::size_t lrecl = 2; lrecl <= last_ && lrecl < few_ && d->second_lrecl == 0; ++lrecl)
            if (lrecl % reading != 0 && scores_[lrecl] >= 0 &&
                alike(scores_[lrecl], scores_[reading]))
                d->second_lrecl = lrecl;
        // A length with too few records to be trusted that scores clearly better than the
        // reading, a multiple of it or not: the reading may cut its records in pieces, and
        // there is too little to tell. Said as such rather than a confident guess.
        for (std::size_t lrecl = few_; lrecl <= last_ && d->second_lrecl == 0; ++lrecl)
            if (scores_[lrecl] > scores_[reading] && !alike(scores_[reading], scores_[lrecl]))
                d->second_lrecl = lrecl;
        d->kind = Detection::fixed;
        d->candidates[0] = {reading, scores_[reading]};
        d->candidate_count = 1;
        for (std::size_t after = 0; d->candidate_count < Detection::MAX_CANDIDATES;) {
            const std::size_t next = best(after);
            if (next == 0) break;
            if (next != reading) d->candidates[d->candidate_count++] = {next, scores_[next]};
            after = next;
        }
    }

  private:
    static double scores_[MAX_FIXED_DETECTED + 1];
    std::size_t bytes_; // scored at each length
    std::size_t last_;
    std::size_t few_ = 0;
    bool trusted_ = false;

    // In the order of the ranking (more alike first, the trusted lengths before the others,
    // the shorter of two equal ones first), the length that follows after (0: the first).
    std::size_t best(std::size_t after) const {
        std::size_t found = 0;
        for (std::size_t lrecl = 2; lrecl <= last_; ++lrecl)
            if (scores_[lrecl] >= 0 && (after == 0 || ranks_before(after, lrecl)) &&
                (found == 0 || ranks_before(lrecl, found)))
                found = lrecl;
        return found;
    }
    // How far the score of the same records at another length may stray by chance: about
    // twice the standard error of a share estimated from the bytes scored.
    double chance(double score) const {
        return 0.002 + 2 * std::sqrt(score * (1 - score) / static_cast<double>(bytes_));
    }
    bool ranks_before(std::size_t a, std::size_t b) const {
        const bool a_trusted = a < few_, b_trusted = b < few_;
        if (a_trusted != b_trusted) return a_trusted;
        if (scores_[a] != scores_[b]) return scores_[a] > scores_[b];
        return a < b;
    }
};

double FixedRanking::scores_[MAX_FIXED_DETECTED + 1];

// The code page of the records of the reading found.
void guess_codepage(const unsigned char *data, std::size_t n, Detection *d) {
    CodePageCounter counter;
    if (d->kind == Detection::fixed) {
        const std::size_t lrecl = d->candidates[0].lrecl;
        for (std::size_t at = 0; at + lrecl <= n; at += lrecl) counter.add_record(data + at, lrecl);
    } else if (d->kind == Detection::variable) {
        const VariableReading &r = d->readings[0];
        const std::size_t start = static_cast<std::size_t>(r.start);
        Chain(data + start, n - start, d->size == n, r.rdw, r.bdw, &counter).holds();
    } else {
        counter.add_record(data, n);
    }
    d->codepage = counter.guess();
}

} // namespace

Detection detect_records(const unsigned char *data, std::size_t n, std::uint64_t size) {
    Detection d;
    d.size = size;
    d.scanned = n;
    const bool whole = n == size;
    variable_readings(data, n, whole, &d);
    if (d.reading_count > 0) {
        d.kind = Detection::variable;
    } else {
        CodePageCounter all;
        all.add_record(data, n);
        const bool ascii = std::string(all.guess().name) == "none";
        d.lines = ascii ? static_cast<std::uint64_t>(std::count(data, data + n, '\n')) : 0;
        if (d.lines > 0)
            d.kind = Detection::text;
        else if (size != 0)
            FixedRanking(data, n, size, ascii).fill(&d);
    }
    guess_codepage(data, n, &d);
    return d;
}

namespace {

const char *rdw_name(VariableReading::Rdw rdw) {
    static const char *const names[] = {"ibm", "le", "ibm-excl", "le-excl"};
    return names[rdw];
}

const char *recfm(const VariableReading &r) {
    if (r.spanned) return r.bdw && r.blocked ? "VBS" : "VS";
    return r.bdw && r.blocked ? "VB" : "V";
}

// Builds the line in a fixed buffer; a field never comes near its end.
class Line {
  public:
    Line &text(const char *s) {
        while (*s != 0 && n_ + 1 < sizeof buf_) buf_[n_++] = *s++;
        return *this;
    }
    Line &number(std::uint64_t v) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(v));
        return text(digits);
    }
    Line &score(double v) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%.3f", v);
        return text(digits);
    }
    std::string str() const { return std::string(buf_, n_); }

  private:
    char buf_[1024] = {};
    std::size_t n_ = 0;
};

void evidence(Line &l, const Detection &d) {
    const CodePageGuess &g = d.codepage;
    l.text(" scanned=").number(d.scanned).text(" size=");
    if (d.size == 0 && d.scanned > 0)
        l.text("unknown");
    else
        l.number(d.size);
    l.text(" text=").score(g.text).text(" brackets=1047:").number(g.brackets_1047);
    l.text(",037:").number(g.brackets_037).text(",500:").number(g.brackets_500);
    l.text(" euro=").number(g.euro);
}

void variable(Line &l, const Detection &d, const VariableReading &r, const char *page) {
    l.text(recfm(r)).text(" rdw=").text(rdw_name(r.rdw)).text(" bdw=").text(r.bdw ? "yes" : "no");
    l.text(" records=").number(r.records).text(" min=").number(r.min).text(" max=").number(r.max);
    if (r.start != 0) l.text(" damaged=").number(r.fault).text("-").number(r.start);
    l.text(" codepage=").text(page);
    evidence(l, d);
    l.text(" options: --recfm ").text(recfm(r)).text(" --rdw ").text(rdw_name(r.rdw));
    l.text(" --bdw ").text(r.bdw ? "yes" : "no").text(" --codepage ").text(page);
}

void fixed(Line &l, const Detection &d, std::size_t lrecl, const char *page) {
    l.text("F lrecl=").number(lrecl).text(" records=").number(d.size / lrecl);
    l.text(" min=").number(lrecl).text(" max=").number(lrecl).text(" lrecls=");
    for (std::size_t k = 0; k < d.candidate_count; ++k) {
        if (k > 0) l.text(",");
        l.number(d.candidates[k].lrecl).text(":").score(d.candidates[k].score);
    }
    l.text(" codepage=").text(page);
    evidence(l, d);
    l.text(" options: --recfm F --lrecl ").number(lrecl).text(" --codepage ").text(page);
}

} // namespace

std::string describe(const Detection &d) {
    Line l;
    if (d.kind == Detection::text || d.kind == Detection::unknown) {
        l.text(d.kind == Detection::text ? "text" : "unknown");
        if (d.kind == Detection::text) l.text(" lines=").number(d.lines);
        evidence(l, d);
        return l.str();
    }
    if (d.ambiguous()) l.text("ambiguous: ");
    const char *page = d.codepage.name;
    if (d.kind == Detection::variable) {
        for (std::size_t k = 0; k < d.reading_count; ++k) {
            if (k > 0) l.text(" | ");
            variable(l, d, d.readings[k], page);
        }
        if (d.codepage.second != nullptr)
            variable(l.text(" | "), d, d.readings[0], d.codepage.second);
        return l.str();
    }
    fixed(l, d, d.candidates[0].lrecl, page);
    if (d.second_lrecl != 0) fixed(l.text(" | "), d, d.second_lrecl, page);
    if (d.codepage.second != nullptr)
        fixed(l.text(" | "), d, d.candidates[0].lrecl, d.codepage.second);
    return l.str();
}

} // namespace zevrin
