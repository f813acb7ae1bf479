// The way back: the bytes of each line, already in the code page, framed as the records of a
// mainframe dataset: fixed and blank-padded, or behind record and block descriptor words,
// spanned when a record outgrows its block.
#ifndef ZEVRIN_REC_RECORD_WRITER_H
#define ZEVRIN_REC_RECORD_WRITER_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

// Where the framed bytes go. put returns false when they could not go out.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual bool put(const unsigned char *data, std::size_t count) = 0;
};

// The largest block with a classic block descriptor word, and the largest record that fits
// in it behind its own descriptor word.
constexpr std::size_t MAX_BLOCK = 32760;
constexpr std::size_t MAX_VARIABLE_RECORD = MAX_BLOCK - 8;
constexpr std::size_t DEFAULT_BLOCKED_SIZE = 27998;
// The largest fixed record.
constexpr std::size_t MAX_FIXED_RECORD = std::size_t{16} << 20;

struct WriterOptions {
    enum Format { fixed, variable } format = variable;
    // Several records or segments to a block (VB, VBS), or one (V, VS).
    bool blocked = true;
    // A record that outgrows its block goes on in segments (VS, VBS, or --long span).
    bool spanned = false;
    // Every record that outgrows its block is spanned, filling the block (VS, VBS); otherwise
    // only one longer than any block, and a shorter one moves to the next block whole.
    bool spanned_format = false;
    bool bdw = true;
    // The descriptor words: little-endian, and the length without the 4 header bytes.
    bool little_endian = false;
    bool exclusive = false;
    std::size_t lrecl = 0;           // fixed records
    std::size_t blksize = MAX_BLOCK; // variable: a block with its BDW, 9 to MAX_BLOCK
    unsigned char pad = 0x40;        // the blank of the code page
};

// One record at a time: add its bytes in any number of pieces, then end it. Holds at most one
// block: a record longer than that goes out in segments, or is cut.
class RecordWriter {
  public:
    RecordWriter(const WriterOptions &options, ByteSink &sink);
    // Bytes of the record open, which the first call opens.
    bool add(const unsigned char *data, std::size_t count);
    // Ends the record open; a line without bytes is one blank. Returns false when the output
    // failed.
    bool end();
    // Writes what is held: the last block.
    bool finish();
    // Whether the record last ended had more bytes than its format holds: they were left out.
    bool cut() const { return cut_; }
    // The most bytes a record holds without being spanned or cut.
    std::size_t record_limit() const { return limit_; }

  private:
    bool add_fixed(const unsigned char *data, std::size_t count);
    bool end_fixed();
    void open_unit();
    void close_unit(unsigned segment);
    bool make_room();
    bool emit_block(std::size_t end);
    void put_word(unsigned char *at, std::size_t length, unsigned segment) const;

    WriterOptions o_;
    ByteSink &sink_;
    std::size_t limit_;
    bool cut_ = false;
    bool open_ = false;
    std::uint64_t length_ = 0; // of the record open, all its segments
    // Variable: the block being filled, its first 4 bytes kept for the BDW; the unit (record
    // or segment) open starts at unit_ with its descriptor word.
    std::size_t used_ = 4;
    std::size_t unit_ = 4;
    bool segmented_ = false; // the record open has segments out already
    unsigned char block_[MAX_BLOCK];
};

} // namespace zevrin

#endif
