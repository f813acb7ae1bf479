// zevrin-rec --encode: lines of UTF-8 text in, records in a code page out, through the text
// encoder and the record writer, with each fault reported by its line and column.
#ifndef ZEVRIN_REC_ENCODE_H
#define ZEVRIN_REC_ENCODE_H

#include "rec/output.h"
#include "rec/record_writer.h"
#include "rec/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zevrin {

class Platform;

struct EncodeSettings {
    WriterOptions writer;
    EncodeOptions text;
    // --long: a line longer than a record holds is a fault (and cut), or cut without a word;
    // span is set in writer.spanned.
    bool long_is_fault = true;
};

// The record writer's bytes into the run's output.
class OutputBytes : public ByteSink {
  public:
    explicit OutputBytes(Output &out) : out_(out) {}
    bool put(const unsigned char *data, std::size_t count) override {
        out_.put(data, count);
        return !out_.failed();
    }

  private:
    Output &out_;
};

// One run of --encode: every input in turn into one dataset.
class Encoder {
  public:
    Encoder(const EncodeSettings &settings, Output &out, std::FILE *diagnostics);

    enum Outcome { sound, faults, read_failed, write_failed };
    // One input, to its end. name is how diagnostics show it. A regular file's reads never
    // wait; before any other read, every block complete is out.
    Outcome input(Platform &sys, int fd, bool regular, const char *name);
    // The last block, into the output. Returns false when the output failed.
    bool finish();
    // The errno of a failed read.
    int read_error() const { return read_error_; }
    // Whether the input last read had faulty lines.
    bool faulty() const { return faults_ > 0; }

  private:
    bool feed(const unsigned char *data, std::size_t n);
    bool piece(const unsigned char *data, std::size_t n);
    bool end_line();
    void report(const EncodeFault &fault);
    void report_cut();
    void summary();
    const char *raise_limit() const;

    const EncodeSettings &s_;
    Output &out_;
    OutputBytes bytes_;
    std::FILE *diagnostics_;
    TextEncoder text_;
    RecordWriter writer_;
    const char *name_ = "";
    std::uint64_t line_ = 0; // lines ended in this input
    bool open_ = false;      // bytes of a line not ended yet
    bool cr_ = false;        // a CR ended the last chunk: a line end if LF follows
    std::uint64_t faults_ = 0;
    int read_error_ = 0;
    static constexpr std::size_t CHUNK = std::size_t{128} * 1024;
    unsigned char in_[CHUNK] = {};
    unsigned char encoded_[CHUNK + ENCODE_SLACK] = {};
};

} // namespace zevrin

#endif
