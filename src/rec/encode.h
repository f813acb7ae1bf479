// zevrin-rec --encode: lines of UTF-8 text in, records in a code page out, through the text
// encoder and the record writer, with each fault reported by its line and column.
#ifndef ZEVRIN_REC_ENCODE_H
#define ZEVRIN_REC_ENCODE_H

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

// The output, gathered in a buffer and written in large pieces.
class OutputSink : public ByteSink {
  public:
    OutputSink(Platform &sys, int fd) : sys_(sys), fd_(fd) {}
    bool put(const unsigned char *data, std::size_t count) override;
    // Writes what is gathered. Returns false, errno set, when the output failed.
    bool flush();
    int error() const { return error_; }

  private:
    static constexpr std::size_t SIZE = std::size_t{256} * 1024;
    Platform &sys_;
    int fd_;
    std::size_t used_ = 0;
    int error_ = 0;
    unsigned char buf_[SIZE];
};

// One run of --encode: every input in turn into one dataset.
class Encoder {
  public:
    Encoder(const EncodeSettings &settings, OutputSink &out, std::FILE *diagnostics);

    enum Outcome { sound, faults, read_failed, write_failed };
    // One input, to its end. name is how diagnostics show it. A regular file's reads never
    // wait; before any other read, every block complete is out.
    Outcome input(Platform &sys, int fd, bool regular, const char *name);
    // The last block, and what is gathered. Returns false when the output failed.
    bool finish();
    // The errno of a failed read.
    int read_error() const { return read_error_; }

  private:
    bool feed(const unsigned char *data, std::size_t n);
    bool piece(const unsigned char *data, std::size_t n);
    bool end_line();
    void report(const EncodeFault &fault);
    void report_cut();
    void summary();

    const EncodeSettings &s_;
    OutputSink &out_;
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
    unsigned char in_[CHUNK];
    unsigned char encoded_[CHUNK + ENCODE_SLACK];
};

} // namespace zevrin

#endif
