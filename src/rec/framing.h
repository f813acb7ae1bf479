// The framing of mainframe record files: bytes in, fed in chunks of any size, record events
// out. Fixed-length records, and variable-length records behind their descriptor words,
// blocked or not, spanned or not. A header that cannot be right is reported, and reading
// starts again where a chain of plausible headers starts; the bytes between go to the
// rejects, so that every byte of the input ends up in a record or in a gap.
#ifndef ZEVRIN_REC_FRAMING_H
#define ZEVRIN_REC_FRAMING_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

// Where the records go: each record is one record_start, any number of record_data calls
// (none for an empty record), and one record_end. Offsets are those of the input file.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void record_start(std::uint64_t offset) = 0;
    // n > 0 bytes of the record, which start at offset in the file: a spanned record's
    // pieces lie apart, with segment headers between.
    virtual void record_data(std::uint64_t offset, const unsigned char *p, std::size_t n) = 0;
    // truncated: the record ends short of what its header or the record length promised
    // (the end of the file, or a fault in a spanned record); what there was has been given.
    virtual void record_end(bool truncated) = 0;
};

// What goes wrong in the framing, for the run to report and to write to the rejects.
class FramingReport {
  public:
    virtual ~FramingReport() = default;
    // A header that cannot be right, or a record or block cut short by the end of the
    // input: where, the header's bytes (n of them, 0 to 4; none for a fixed record) and why.
    virtual void fault(std::uint64_t offset, const unsigned char *header, std::size_t n,
                       const char *what) = 0;
    // Bytes skipped while looking for the next plausible header, in order; then gap once
    // for the whole run of them.
    virtual void rejected(const unsigned char *p, std::size_t n) = 0;
    virtual void gap(std::uint64_t offset, std::uint64_t length) = 0;
};

struct FramingOptions {
    enum Format { fixed, variable, spanned } format = variable;
    // The record length of fixed records, 1 to MAX_LRECL.
    std::size_t lrecl = 0;
    // The descriptor words: the byte order of the length, and whether it counts the 4
    // header bytes (IBM's layout does). Block descriptor words follow the same layout; the
    // extended one (top bit set, a 31-bit length) exists in the big-endian layout only.
    bool little_endian = false;
    bool length_inclusive = true;
    enum Blocks { blocks_auto, blocks_yes, blocks_no } blocks = blocks_auto;
};

constexpr std::size_t MAX_LRECL = std::size_t{16} << 20;

// The parser. feed() takes every byte it is given; finish() ends the input. The state
// between calls is all here: record boundaries never depend on how the input arrives. To
// look for the next plausible headers after a fault, and to tell whether block descriptor
// words are there, it holds a window of bytes of fixed size; every other byte goes straight
// from the chunk given to the sink.
class Framer {
  public:
    Framer(const FramingOptions &options, RecordSink &sink, FramingReport &report);
    Framer(const Framer &) = delete;
    Framer &operator=(const Framer &) = delete;
    ~Framer();

    void feed(const unsigned char *p, std::size_t n);
    void finish();

    // Records seen so far, whole or not; the bytes taken as descriptor words. With the
    // records' bytes and the rejected ones, they make up the whole input.
    std::uint64_t records() const { return records_; }
    std::uint64_t header_bytes() const { return header_bytes_; }

    // The window: the bytes of the longest chain looked at (see chain_at: 128 KiB, then up
    // to two records of the largest length a 16-bit field gives), with room to move on in.
    static constexpr std::size_t WINDOW_SIZE = std::size_t{512} * 1024;

  private:
    struct Walk;
    enum class Chain { yes, no, more };
    enum class Mode { open, normal, resync };

    std::size_t parse(const unsigned char *p, std::size_t n);
    std::size_t parse_fixed(const unsigned char *p, std::size_t n);
    bool header(); // the header in hdr_ accepted: false after a fault
    void fault(const char *what);
    void drain(bool end);
    bool decide_blocks(bool end);
    bool resync(bool end);
    Chain chain_at(std::size_t at, bool end, bool blocked) const;
    Chain chain_after_first_block(bool end) const;
    void start_record(std::uint64_t offset);
    void end_record(bool truncated);
    void reject_upto(std::size_t at);
    void compact();
    void allocate_window();

    FramingOptions options_;
    RecordSink &sink_;
    FramingReport &report_;
    bool blocked_ = false;
    Mode mode_;

    std::uint64_t offset_ = 0; // of the next byte parse() takes
    std::uint64_t records_ = 0;
    std::uint64_t header_bytes_ = 0;

    // The header being gathered, and where it starts.
    unsigned char hdr_[4] = {};
    std::size_t hn_ = 0;
    std::uint64_t hdr_offset_ = 0;

    std::uint64_t data_left_ = 0;  // of the segment or fixed record open
    std::uint64_t block_left_ = 0; // of the block open, its BDW taken
    std::uint64_t block_offset_ = 0;
    bool record_open_ = false;
    bool in_span_ = false; // a spanned record waits for its next segment
    std::uint64_t record_offset_ = 0;

    // The window: bytes [win_pos_, win_len_) not yet dealt with; win_base_ is the offset
    // of win_[0]. While resynchronising, scan_ is the candidate and gap_start_ the first
    // byte rejected.
    unsigned char *win_ = nullptr;
    std::size_t win_pos_ = 0;
    std::size_t win_len_ = 0;
    std::uint64_t win_base_ = 0;
    std::size_t scan_ = 0;
    std::uint64_t gap_start_ = 0;
    char what_[96] = {};
};

} // namespace zevrin

#endif
