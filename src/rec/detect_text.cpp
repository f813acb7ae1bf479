// What --detect reads from the bytes themselves: how alike fixed records look column by
// column, and which code page their text is in.
#include "rec/detect.h"

#include <algorithm>
#include <numeric>

namespace zevrin {
namespace {

enum Class { BLANK, LETTER, DIGIT, PRINTABLE, CONTROL, CLASSES };

// The classes are the same in every Latin EBCDIC page: the letters and digits do not move.
Class ebcdic_class(unsigned char b) {
    if (b == 0x40) return BLANK;
    if (b >= 0xF0 && b <= 0xF9) return DIGIT;
    const unsigned low = b & 0x0F;
    const unsigned high = b & 0xF0;
    if ((high == 0x80 || high == 0x90 || high == 0xC0 || high == 0xD0) && low >= 1 && low <= 9)
        return LETTER;
    if ((high == 0xA0 || high == 0xE0) && low >= 2 && low <= 9) return LETTER;
    return b > 0x40 && b != 0xFF ? PRINTABLE : CONTROL;
}

Class ascii_class(unsigned char b) {
    if (b == 0x20) return BLANK;
    if (b >= '0' && b <= '9') return DIGIT;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return LETTER;
    return (b > 0x20 && b != 0x7F) ? PRINTABLE : CONTROL;
}

// Both tables, built once.
struct Classes {
    unsigned char ebcdic[256];
    unsigned char ascii[256];
    Classes() {
        for (unsigned b = 0; b < 256; ++b) {
            ebcdic[b] = static_cast<unsigned char>(ebcdic_class(static_cast<unsigned char>(b)));
            ascii[b] = static_cast<unsigned char>(ascii_class(static_cast<unsigned char>(b)));
        }
    }
};

const Classes &classes() {
    static const Classes tables;
    return tables;
}

// A euro sign stands by an amount: only blanks, digits and the punctuation of numbers
// next to it, and a digit at most two bytes away. A byte of a binary field between others
// rarely looks like that.
bool euro_context(const unsigned char *table, const unsigned char *data, std::size_t n,
                  std::size_t k) {
    auto plain = [&](std::size_t at) {
        const unsigned char b = data[at];
        return table[b] == BLANK || table[b] == DIGIT || b == 0x4B || b == 0x6B; // . ,
    };
    auto digit = [&](std::size_t at) { return table[data[at]] == DIGIT; };
    if ((k > 0 && !plain(k - 1)) || (k + 1 < n && !plain(k + 1))) return false;
    return (k > 0 && digit(k - 1)) || (k > 1 && digit(k - 2)) || (k + 1 < n && digit(k + 1)) ||
           (k + 2 < n && digit(k + 2));
}

// Two counts of a pair (such as [ and ]) are a pair when both are there in like numbers.
std::uint64_t pairs(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t low = std::min(a, b);
    const std::uint64_t high = std::max(a, b);
    return low > 0 && high <= 3 * low ? low : 0;
}

} // namespace

// How alike the records are, column by column: the chance that two records picked at
// random have bytes of one class (blank, letter, digit, other text, control) in a column,
// averaged over the columns. Counted over pairs of distinct records, it does not grow as the
// records read get fewer, so a multiple of the record length scores as the length itself
// does, give or take chance; a length that cuts records elsewhere mixes columns and scores
// worse.
double column_score(const unsigned char *data, std::size_t n, std::size_t lrecl, bool ascii) {
    const unsigned char *table = ascii ? classes().ascii : classes().ebcdic;
    const std::size_t records = std::min(n, std::max(SCORE_BYTES, 2 * lrecl)) / lrecl;
    if (records < 2) return 0;
    double alike = 0;
    for (std::size_t c = 0; c < lrecl; ++c) {
        std::size_t count[CLASSES] = {};
        for (std::size_t r = 0; r < records; ++r) ++count[table[data[r * lrecl + c]]];
        const std::size_t pairs = std::accumulate(
            count, count + CLASSES, std::size_t{0},
            [](std::size_t sum, std::size_t k) { return sum + (k > 0 ? k * (k - 1) : 0); });
        alike += static_cast<double>(pairs);
    }
    return alike / (static_cast<double>(records) * static_cast<double>(records - 1) *
                    static_cast<double>(lrecl));
}

void CodePageCounter::add_record(const unsigned char *data, std::size_t n) {
    const Classes &t = classes();
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char b = data[k];
        total_ += 1;
        ebcdic_text_ += t.ebcdic[b] <= DIGIT ? 1 : 0;
        ascii_text_ += t.ascii[b] <= DIGIT ? 1 : 0;
        const bool before = k == 0 || t.ebcdic[data[k - 1]] < CONTROL;
        const bool after = k + 1 == n || t.ebcdic[data[k + 1]] < CONTROL;
        if (before && after) counts_[b] += 1;
        if (b == 0x9F && euro_context(t.ebcdic, data, n, k)) euro_ += 1;
    }
}

CodePageGuess CodePageCounter::guess() const {
    CodePageGuess g;
    if (total_ == 0) return g;
    g.text = static_cast<double>(std::max(ebcdic_text_, ascii_text_)) / static_cast<double>(total_);
    if (ascii_text_ > ebcdic_text_) {
        g.name = "none";
        g.evidence = true;
        return g;
    }
    g.brackets_1047 = pairs(counts_[0xAD], counts_[0xBD]);
    g.brackets_037 = pairs(counts_[0xBA], counts_[0xBB]);
    g.brackets_500 = pairs(counts_[0x4A], counts_[0x5A]);
    if (g.brackets_500 < 2) g.brackets_500 = 0; // a cent and an exclamation mark are not enough
    g.euro = euro_;
    const std::uint64_t votes[] = {g.brackets_037, g.brackets_1047, g.brackets_500};
    const char *const families[] = {"037", "1047", "500"};
    const char *const euro_pages[] = {"1140", "1047", "1148"};
    std::size_t best = 0;
    for (std::size_t k = 1; k < 3; ++k)
        if (votes[k] > votes[best]) best = k;
    const char *const *pages = g.euro > 0 ? euro_pages : families;
    for (std::size_t k = 0; k < 3; ++k) {
        if (k == best || votes[k] == 0 || votes[best] >= 3 * votes[k]) continue;
        g.ambiguous = true;
        g.second = pages[k];
    }
    g.evidence = votes[best] > 0 || g.euro > 0;
    g.name = pages[best];
    return g;
}

} // namespace zevrin
