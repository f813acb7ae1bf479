// zevrin-rec --detect: what a file is, from the first bytes and its size, and the options
// that read it.
#ifndef ZEVRIN_REC_DETECT_H
#define ZEVRIN_REC_DETECT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zevrin {

// The most bytes of a file that --detect looks at.
constexpr std::size_t DETECT_PREFIX = std::size_t{1} << 20;

// One way the descriptor words of a variable file chain through the bytes read.
struct VariableReading {
    enum Rdw { ibm, le, ibm_excl, le_excl } rdw = ibm;
    bool bdw = false;
    bool blocked = false; // a block holds more than one record or segment
    bool spanned = false; // segment bits seen
    std::uint64_t records = 0;
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    // A blocked file whose first block does not chain, read from the second block on: the
    // offset of the header that failed, and that of the second block (0, 0: none failed).
    std::uint64_t fault = 0;
    std::uint64_t start = 0;
};

// A record length that divides the size, and how alike the records look in each column.
struct FixedCandidate {
    std::size_t lrecl = 0;
    double score = 0;
};

// The code page, from the bytes where the candidates differ, counted where text surrounds
// them.
struct CodePageGuess {
    const char *name = "037";
    bool evidence = false;           // anything but the default
    bool ambiguous = false;          // two families of pages both have their brackets
    const char *second = nullptr;    // then the other one
    std::uint64_t brackets_1047 = 0; // pairs of 0xAD [ and 0xBD ]
    std::uint64_t brackets_037 = 0;  // pairs of 0xBA [ and 0xBB ]
    std::uint64_t brackets_500 = 0;  // pairs of 0x4A [ and 0x5A ]
    std::uint64_t euro = 0;          // 0x9F, the euro of the euro pages
    double text = 0;                 // share of the bytes that are blanks, letters, digits
};

struct Detection {
    // text: lines already, in ASCII or UTF-8; nothing for zevrin-rec to read.
    enum Kind { unknown, fixed, variable, text } kind = unknown;
    std::uint64_t lines = 0; // text: the line ends read
    std::uint64_t size = 0;
    std::size_t scanned = 0;
    // Variable: the readings that hold; more than one is ambiguous.
    static constexpr std::size_t MAX_READINGS = 8;
    VariableReading readings[MAX_READINGS];
    std::size_t reading_count = 0;
    // Fixed: the best candidates, the reading first; ambiguous when another that is not a
    // multiple of it scores as well.
    static constexpr std::size_t MAX_CANDIDATES = 5;
    FixedCandidate candidates[MAX_CANDIDATES];
    std::size_t candidate_count = 0;
    std::size_t second_lrecl = 0; // as alike as the reading and not a multiple of it
    CodePageGuess codepage;

    bool ambiguous() const { return reading_count > 1 || second_lrecl != 0 || codepage.ambiguous; }
};

// data holds the first n bytes of a file of size bytes (n == size when it was read whole;
// size 0 when it is not known, and then no fixed length is tried).
Detection detect_records(const unsigned char *data, std::size_t n, std::uint64_t size);

// The line --detect writes for it, after "PATH: ", without the line end.
std::string describe(const Detection &d);

// What detect builds on, exposed for its tests.
// Enough records to see the columns, few enough that the many lengths that divide a size
// cost little each: the bytes column_score reads, or two records when they are longer.
constexpr std::size_t SCORE_BYTES = std::size_t{256} * 1024;
// The records' likeness to each other column by column, for fixed records of lrecl bytes.
double column_score(const unsigned char *data, std::size_t n, std::size_t lrecl, bool ascii);
// The code page of the records given one by one: a byte where the pages differ counts only
// among text of its own record, so that binary fields do not vote.
class CodePageCounter {
  public:
    void add_record(const unsigned char *data, std::size_t n);
    CodePageGuess guess() const;

  private:
    std::uint64_t counts_[256] = {};
    std::uint64_t ebcdic_text_ = 0;
    std::uint64_t ascii_text_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t euro_ = 0;
};

} // namespace zevrin

#endif
