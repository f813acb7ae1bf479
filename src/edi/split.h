// zevrin-edi --split: each interchange, group or message of the input as an interchange of its
// own in a file (a piece), with its envelope around it, and a manifest of the messages written.
#ifndef ZEVRIN_EDI_SPLIT_H
#define ZEVRIN_EDI_SPLIT_H

#include "edi/cutter.h"
#include "edi/envelope.h"
#include "edi/inspect.h"
#include "edi/piece_name.h"
#include "engine/copy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zevrin {

class Platform;
struct Argument;

struct SplitOptions {
    enum Level { interchange, group, message } level = message;
    // The folder of the pieces, in the two forms of an argument; null: the current folder.
    const char *dir_text = nullptr;
    const char *dir_name = nullptr;
    std::uint64_t max_bytes = 0; // 0: no limit
    const char *types = nullptr; // comma-separated message types, or null for all
    // The template of the pieces' names, in the two forms of an argument.
    const char *name_text = "{base}-{n}.edi";
    const char *name_name = "{base}-{n}.edi";
};

// Splits inputs one after the other into pieces numbered through the run. Every segment goes
// where its unit goes: a header into the envelope kept for the pieces of its interchange (or
// group), a message into its piece, an original trailer nowhere when the piece gets trailers
// of its own. The cutter's output of each call is routed as it is made, at the start of each
// segment that may be a service segment, so no unit is held whole.
class Splitter final : public SegmentSink, public EnvelopeListener {
  public:
    Splitter(Platform &sys, const SplitOptions &opt, ListingOutput &manifest,
             std::FILE *diagnostics);
    ~Splitter() override;
    Splitter(const Splitter &) = delete;
    Splitter &operator=(const Splitter &) = delete;

    // Reads and splits one input: file is its path as given, name as diagnostics show it.
    // Returns false when nothing more can be done: a piece or the manifest could not be
    // written, or a name was taken (said on standard error); a failed read is told by *failure
    // and *read_failed, the cutter's problem by *problem.
    bool split(int fd, bool regular, const EdiOptions &edi, const char *file, const char *name,
               Buffers &buf, IoFailure *failure, bool *read_failed, EdiProblem *problem);
    // Ends the input split() read, once its caller has reported the cutter's problem, so that
    // the faults of what was left open follow it: the piece open is closed. Returns false as
    // split() does.
    bool end_input();
    // The highest status met: 1 for faults, 3 for a piece that could not be made.
    int status() const { return status_; }

    void start(const unsigned char *bytes, std::size_t n, const Separators &sep,
               std::size_t out) override;
    void service(const ServiceSegment &s) override;
    void plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) override;
    bool routes() const override { return true; }
    void message(const MessageInfo &m) override;
    void fault(std::uint64_t offset, const char *what) override;

  private:
    struct State;
    std::unique_ptr<State> st_;
    int status_ = 0;
};

} // namespace zevrin

#endif
