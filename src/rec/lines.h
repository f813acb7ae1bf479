// The text output: each record one line, its bytes through the code page.
#ifndef ZEVRIN_REC_LINES_H
#define ZEVRIN_REC_LINES_H

#include "rec/framing.h"
#include "rec/options.h"
#include "rec/text.h"

#include <cstdint>

namespace zevrin {

class Output;

// A RecordSink that writes lines to an Output. Trailing blanks under --trim are counted,
// not held: they go out only when a byte other than a blank follows in the same record.
// Under --control fail it stops at the first control byte: stopped() then says where.
class LineWriter : public RecordSink {
  public:
    LineWriter(const LineSettings &settings, const CodePage *page, Output &out);

    void record_start(std::uint64_t offset) override;
    void record_data(std::uint64_t offset, const unsigned char *p, std::size_t n) override;
    void record_end(bool truncated) override;

    // The records written (those skipped left out) and the bytes written as \xHH.
    std::uint64_t lines() const { return lines_; }
    std::uint64_t escaped() const { return decoder_.escaped(); }

    bool stopped() const { return stopped_; }
    std::uint64_t stop_offset() const { return stop_offset_; }
    unsigned char stop_byte() const { return stop_byte_; }

  private:
    void text(std::uint64_t offset, const unsigned char *p, std::size_t n);
    void blanks(std::uint64_t n);

    const LineSettings &settings_;
    TextDecoder decoder_;
    Output &out_;
    unsigned char blank_; // the code page's blank, 0x40 (0x20 with none)
    unsigned char eol_[2];
    std::size_t eol_length_;

    std::uint64_t seen_ = 0; // records, the skipped ones too
    std::uint64_t lines_ = 0;
    bool skipping_ = false;
    std::uint64_t pending_blanks_ = 0;
    bool empty_ = true; // no byte of the record so far
    bool stopped_ = false;
    std::uint64_t stop_offset_ = 0;
    unsigned char stop_byte_ = 0;
};

} // namespace zevrin

#endif
