// One input decoded: read in chunks, framed, written as lines; its faults said.
#ifndef ZEVRIN_REC_DECODE_H
#define ZEVRIN_REC_DECODE_H

#include "rec/framing.h"
#include "rec/options.h"

#include <cstdio>

namespace zevrin {

struct CodePage;
class Output;

// The decoding of one input. The faults of the framing go to diagnostics as they come, one
// line each, and the skipped bytes to the rejects when there are any.
class Decoding : public FramingReport {
  public:
    Decoding(const Settings &s, const CodePage *page, Output &out, Output *rejects,
             std::FILE *diagnostics, const char *name);

    // Reads fd to its end. Returns false when the run must stop: under --control fail at a
    // control byte, or when the output failed. *read_error is the errno of a failed read, or 0.
    bool run(Platform &sys, int fd, bool regular, int *read_error);

    // STATUS_OK or STATUS_BAD_INPUT.
    int status() const { return status_; }

    void fault(std::uint64_t offset, const unsigned char *header, std::size_t n,
               const char *what) override;
    void rejected(const unsigned char *p, std::size_t n) override;
    void gap(std::uint64_t offset, std::uint64_t length) override;

  private:
    const Settings &s_;
    const CodePage *page_;
    Output &out_;
    Output *rejects_;
    std::FILE *diagnostics_;
    const char *name_;
    int status_ = STATUS_OK;
};

} // namespace zevrin

#endif
