// zevrin-edi --list and --check: the envelopes of each input read in the same pass as its
// segments, with a listing row for each message and a diagnostic for each fault.
#ifndef ZEVRIN_EDI_INSPECT_H
#define ZEVRIN_EDI_INSPECT_H

#include "edi/cutter.h"
#include "edi/envelope.h"
#include "edi/range.h"
#include "engine/copy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zevrin {

class Platform;

// The listing as it is written: rows gathered and written in large writes, and before any read
// that may wait. After a failed write nothing more is written; the failure is kept.
class ListingOutput {
  public:
    // With offsets, the rows end with the columns of tsv_offsets or json_offsets (--list).
    ListingOutput(Platform &sys, int fd, bool json, bool offsets = false);

    // The header line of the whole run, with the piece column first or without it (none in
    // JSON).
    void header(bool with_piece);
    // One message of file, and the piece a split wrote it to, or null.
    void row(const MessageInfo &m, const char *file, const char *piece);
    // Writes out what is gathered. Returns false once a write has failed.
    bool flush();
    // Rows are gathered up to a size and then written by the next row, unless the one who
    // writes them says when (a split: its pieces first).
    void flush_when_full(bool automatic) { automatic_ = automatic; }
    bool full() const;
    // Rows held until committed (a split: until every byte of their messages was written to
    // their piece); flush() writes only those committed. discard() drops the others.
    void hold_rows() { hold_ = true; }
    void commit() { committed_ = used_; }
    void discard() { used_ = committed_; }
    int error() const { return err_; }

  private:
    Platform &sys_;
    int fd_;
    bool json_;
    bool offsets_;
    int err_ = 0;
    bool automatic_ = true;
    bool hold_ = false;
    std::size_t used_ = 0;
    std::size_t committed_ = 0;
    std::vector<char> buf_;
    // The paths of the last row and how they start a row: most rows repeat them.
    std::vector<char> file_;
    std::vector<char> piece_;
    bool has_piece_ = false;
    std::vector<char> prefix_;
    std::size_t prefix_size_ = 0;
    // The envelope columns of the last row, and the values they were made of.
    MessageInfo envelope_of_;
    bool envelope_made_ = false;
    std::vector<char> envelope_;
    std::size_t envelope_size_ = 0;
};

// Fault diagnostics, "PROGRAM: NAME: offset N: WHAT". A run of one fault told one after the
// other is one line, with its count and the offset of its last: a flood of messages outside
// an interchange costs a line, not a line per message. A message without a fault ends the run
// (the same fault in messages far apart is told for each), and so does an interchange header
// (UNA, UNB, ISA) once the reader has told what it held back of the segments before it, so
// that no run reaches past the header a range read starts at.
class FaultLines {
  public:
    explicit FaultLines(std::FILE *diagnostics) : diagnostics_(diagnostics) {}
    // name must stay valid until the next tell(). A run is written only when its first fault
    // is told (a range read: one in the range); those that continue it follow its first.
    // Returns whether the run the fault joins is one to tell.
    bool fault(const char *name, std::uint64_t offset, const char *what, bool told = true);
    // After each service segment was read: an interchange header ends the run.
    void segment(const ServiceSegment &s);
    // Each message as the reader ends it: one without a fault ends the run.
    void message(const MessageInfo &m) {
        if (m.fault[0] == 0) tell();
    }
    // Writes the run held: before any other diagnostic, and at the end of each input.
    void tell();
    // Whether a run to tell is held, one that a later fault may still continue.
    bool holding() const { return count_ > 0 && told_; }

  private:
    std::FILE *diagnostics_;
    const char *name_ = nullptr;
    char text_[FAULT_MAX] = {};
    std::uint64_t count_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t last_ = 0;
    bool told_ = true;
};

// The envelopes of one input: the cutter tells its segments to the envelope reader, whose
// messages become listing rows and whose faults become diagnostics, "PROGRAM: NAME: offset N:
// WHAT".
class InputEnvelopes final : public SegmentSink, public EnvelopeListener {
  public:
    // listing may be null (--check); file is the input's path as listed, name as diagnosed;
    // types, comma-separated, the only ones listed (null: all).
    InputEnvelopes(ListingOutput *listing, const char *file, std::FILE *diagnostics,
                   const char *name, const char *types = nullptr);

    // Reads fd to its end, or to a problem that ends it, through a cutter with opt. Returns
    // false with *failure filled in when a read or the listing failed; the cutter's problem
    // goes to *problem either way.
    bool read(Platform &sys, int fd, bool regular, const EdiOptions &opt, Buffers &buf,
              IoFailure *failure, EdiProblem *problem);
    // The end of the input: what is still open is a fault.
    void finish() {
        if (stopped_) return;
        at_end_ = true;
        reader_.finish();
        lines_.tell();
    }
    std::uint64_t faults() const { return faults_; }

    // Only what a range of the file owns goes out: the rows of the messages that start in it,
    // and the faults decided at a segment that starts in it. Those decided at the end of the
    // file belong to the range that reaches it (its end at or past the file's) and starts in
    // the file (for an empty one: the range at 0 that is not empty). A run of one fault, told
    // as one line, belongs to the range of its first fault.
    void set_range(const ByteRange &range);
    // Reads fd from file offset from (where range_sync says) until what the range owns is
    // decided: past its end with no message of it open and no run of its faults that a later
    // one may continue, or at the end of the file. As read otherwise.
    bool read_range(Platform &sys, int fd, std::uint64_t from, const EdiOptions &opt, Buffers &buf,
                    IoFailure *failure, EdiProblem *problem);
    // Whether the range owns the cutter's problem, and the end of the file.
    bool owns(const EdiProblem &problem) const;

    void service(const ServiceSegment &s) override {
        decided_ = s.offset;
        reader_.service(s);
        lines_.segment(s);
    }
    void plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) override {
        decided_ = first;
        reader_.plain(count, first, end);
    }
    void message(const MessageInfo &m) override;
    void fault(std::uint64_t offset, const char *what) override;

  private:
    ListingOutput *listing_;
    const char *file_;
    const char *name_;
    const char *types_;
    std::uint64_t faults_ = 0;
    FaultLines lines_;
    EnvelopeReader reader_;
    // The range, if any, the start of the segment being read and whether the file has ended.
    bool ranged_ = false;
    ByteRange range_;
    std::uint64_t decided_ = 0;
    bool at_end_ = false;
    bool owns_end_ = true;
    bool stopped_ = false; // before the end of the file, the range decided

    bool in_range(std::uint64_t offset) const {
        return !ranged_ || (offset >= range_.start && offset < range_.end);
    }
    bool owned() const { return at_end_ ? owns_end_ : in_range(decided_); }
    bool range_done() const;
};

} // namespace zevrin

#endif
