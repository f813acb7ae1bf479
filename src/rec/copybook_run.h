// zevrin-rec --copybook: each record decoded field by field through the copybook's layout,
// written as CSV, TSV or JSON lines, to one output or to one for each record type.
#ifndef ZEVRIN_REC_COPYBOOK_RUN_H
#define ZEVRIN_REC_COPYBOOK_RUN_H

#include "rec/copybook/text_field.h"
#include "rec/copybook/writer.h"
#include "rec/options.h"
#include "rec/output.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zevrin {

struct CodePage;

class CopybookJob {
  public:
    // Opens an output of the given name for a record type: its descriptor, or -1 (said).
    using Opener = std::function<int(const Argument &path)>;

    // Reads and compiles the copybook: nullptr with *status 2 (a fault of the copybook or of
    // --record-type and --when) or 3 (it cannot be read), said on diagnostics.
    static std::unique_ptr<CopybookJob> load(Platform &sys, const Settings &s, const CodePage *page,
                                             std::FILE *diagnostics, int *status);

    // -o holds {type}: one output for each record type, opened by the job itself.
    bool per_type() const { return per_type_; }
    // Starts the one output (the header of CSV and TSV), or opens those of the types.
    // False when an output of a type cannot be opened.
    bool start(Output *out, const Opener &open);
    // --layout: the field table to out.
    void layout(Output &out) const;
    // One input, to its end. False when the run must stop: --invalid fail or --control fail
    // met their fault, or an output failed. *read_error is a failed read's errno, or 0.
    bool input(Platform &sys, int fd, bool regular, const char *name, Output *rejects,
               int *read_error);
    // Flushes and closes the outputs of the types; false with *failed naming one that failed.
    bool finish(Platform &sys, std::string *failed, int *err);
    // An output that failed: its name and errno, or nullptr.
    const char *failed_output(int *err) const;
    int status() const { return status_; }

    ~CopybookJob();
    CopybookJob(const CopybookJob &) = delete;
    CopybookJob &operator=(const CopybookJob &) = delete;

  private:
    struct Target; // one output: its Output and the writer's buffer in front of it
    class Records;
    CopybookJob(const Settings &s, std::FILE *diagnostics);
    bool open_target(Target &t);

    const Settings &s_;
    std::FILE *diagnostics_;
    const CodePage *page_ = nullptr;
    Platform *sys_ = nullptr;
    Opener opener_;
    Layout layout_;
    Views views_;
    std::unique_ptr<DecodedTextField> text_;
    std::unique_ptr<TableWriter> writer_;
    bool per_type_ = false;
    std::vector<std::unique_ptr<Target>> targets_; // one, or one for each view
    std::vector<std::string> target_names_;
    int status_ = STATUS_OK;
};

} // namespace zevrin

#endif
