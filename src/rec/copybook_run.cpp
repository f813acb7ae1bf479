// The copybook's run: the copybook read and compiled once, then each input framed as for
// decoding, each record buffered up to the layout's length and written through the writer.
#include "rec/copybook_run.h"
#include "engine/copy.h"
#include "engine/diagnostic.h"
#include "engine/io.h"
#include "platform/platform.h"
#include "rec/codepage.h"
#include "rec/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zevrin {

// An output the writer fills. It is either the caller's output or, with {type} in the output name,
// one per view, opened when its first record arrives.
struct CopybookJob::Target : public OutputSink {
    Output *out = nullptr;
    std::unique_ptr<Output> owned;
    int fd = -1;
    bool tried = false; // an output of a type is opened when its first record comes
    std::string text, name;
    // The steps written as this output's columns.
    std::vector<std::uint32_t> columns;
    OutBuffer buf{*this};
    char *window = nullptr; // the writer's window: a part of the Output's buffer

    // The writer writes into the Output's own buffer: what it wrote is committed there.
    char *next(char *end, std::size_t n, char **limit) override {
        // Commits what the writer put in the window since it began. Then, whatever n is, it asks
        // the Output for a full MAX_ROOM window; n never exceeds MAX_ROOM.
        if (window != nullptr) out->commit(static_cast<std::size_t>(end - window));
        window = nullptr;
        *limit = nullptr;
        // n of 0 is a flush. With cursor and limit both null, OutBuffer's next room() call fetches
        // a new window.
        if (n == 0) return nullptr;
        window = reinterpret_cast<char *>(out->room(MAX_ROOM));
        *limit = window + MAX_ROOM;
        return window;
    }
    // A record is out of the writer's buffer, and whole, before the next read may wait.
    void end_record() {
        // The record's bytes are committed to the Output before mark_line.
        buf.flush();
        out->mark_line();
    }
};

namespace {

const char *eol_text(LineSettings::Eol eol) {
    // CRLF or LF follows each record; any other setting writes no line end.
    return eol == LineSettings::crlf ? "\r\n" : eol == LineSettings::lf ? "\n" : "";
}

// The copybook's text, at most COPYBOOK_MAX_SIZE bytes; errno on failure, or EFBIG.
bool read_copybook(Platform &sys, const Argument &path, std::string *text, int *err) {
    const int fd = sys.open_input(path.name);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    char chunk[16384];
    std::ptrdiff_t n = 0;
    // A text past COPYBOOK_MAX_SIZE ends the loop, and the check below turns it into EFBIG rather
    // than a cut-off copybook.
    while ((n = read_retry(sys, fd, chunk, sizeof chunk)) > 0 && text->size() <= COPYBOOK_MAX_SIZE)
        text->append(chunk, static_cast<std::size_t>(n));
    *err = n < 0 ? errno : text->size() > COPYBOOK_MAX_SIZE ? EFBIG : 0;
    // The descriptor is closed on every path once it was opened.
    sys.close(fd);
    return *err == 0;
}

// COBOL names are written in any case, and read in upper case.
void upper(std::string *name) {
    // Only the ASCII letters a to z change; every other byte stays as it is.
    std::transform(name->begin(), name->end(), name->begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
}

} // namespace

// The records of one input: each held up to the layout's length, then written whole.
class CopybookJob::Records : public Decoding, public RecordSink {
  public:
    // The reader gets the layout, the trim setting and the code page's blank byte. record_ holds
    // exactly one layout length.
    Records(CopybookJob &job, Output &out, Output *rejects, const char *name, unsigned char blank)
        : Decoding(job.s_, nullptr, out, rejects, job.diagnostics_, name), job_(job), name_(name),
          reader_(job.layout_, job.s_.line.trim, blank), record_(job.layout_.length) {}

    // Each record starts empty and not yet written.
    void record_start(std::uint64_t offset) override {
        offset_ = offset;
        size_ = 0;
        done_ = false;
    }
    // Once the layout's bytes are there the record is written: the rest is never read. A
    // record whose first piece holds them all is read where it lies, without a copy.
    void record_data(std::uint64_t, const unsigned char *p, std::size_t n) override {
        if (done_) return;
        const std::size_t cap = record_.size();
        // For example, with a layout of 80 bytes and a first piece of 120, the 80 are written from
        // the piece and done_ drops the rest.
        if (size_ == 0 && n >= cap) {
            done_ = true;
            return write(p, cap);
        }
        // Bytes past the layout's length are not copied.
        const std::size_t k = std::min(n, cap - size_);
        std::memcpy(record_.data() + size_, p, k);
        size_ += k;
        if (size_ == cap) {
            done_ = true;
            write(record_.data(), cap);
        }
    }
    void record_end(bool) override {
        // A record shorter than the layout is written, at its end, with the bytes it has.
        if (!done_) write(record_.data(), size_);
    }

    bool stopped() const { return stopped_; }
    // The worse of the decoding status and this input's own.
    int status() const { return std::max(Decoding::status(), status_); }
    void summary() const;

  private:
    void write(const unsigned char *data, std::size_t size);
    void stop(const std::string &field, const char *why, const char *option);

    CopybookJob &job_;
    const char *name_;
    RecordReader reader_;
    std::vector<unsigned char> record_;
    std::size_t size_ = 0;
    bool done_ = false; // the record is written; its other bytes go unread
    std::uint64_t offset_ = 0;
    std::uint64_t seen_ = 0, written_ = 0, invalid_ = 0, other_ = 0;
    bool stopped_ = false;
    int status_ = STATUS_OK;
    // The counts of escapes run over the inputs: this input's is what it adds.
    std::uint64_t escaped_before_ = job_.text_->escaped() + job_.writer_->escaped();
};

// Reports a record's first fault with its offset and the option that made it fatal. After this,
// write() takes no more records.
void CopybookJob::Records::stop(const std::string &field, const char *why, const char *option) {
    DiagnosticLine(job_.diagnostics_)
        .text("zevrin-rec: ")
        .escaped(name_)
        .text(": offset ")
        .number(offset_)
        .text(": ")
        .escaped(field.c_str())
        .text(": ")
        .text(why)
        .text(option)
        .write();
    stopped_ = true;
    status_ = STATUS_BAD_INPUT;
}

void CopybookJob::Records::write(const unsigned char *data, std::size_t size) {
    // A stopped input writes nothing more. The first skip records are counted and dropped.
    if (stopped_ || ++seen_ <= job_.s_.line.skip) return;
    reader_.begin(data, size);
    bool type_fault = false;
    TableWriter &writer = *job_.writer_;
    const std::size_t view = writer.view_of(reader_, &type_fault);
    // other_ counts records that, with typed views, fell to the common view.
    if (job_.views_.typed() && view == job_.views_.common()) ++other_;
    // With per-type outputs each view has its own target; otherwise target 0 takes every view.
    Target *t = job_.targets_[job_.per_type_ ? view : 0].get();
    // When faults must stop the run, the record is checked before any byte of it is written, so a
    // stopped record leaves nothing partial. With only --control fail, refusals alone are looked
    // for.
    if (job_.s_.invalid_fail || job_.s_.line.control == LineSettings::fail) {
        std::string field;
        const char *why = nullptr;
        bool refused = false;
        if (writer.first_fault(reader_, view, !job_.s_.invalid_fail, &field, &why, &refused))
            return stop(field, why, refused ? " (--control fail)" : " (--invalid fail)");
    }
    // A per-type output opens with its first record. A failed open stops the input, and tried
    // keeps it from being tried again.
    if (t->out == nullptr && !job_.open_target(*t)) {
        stopped_ = true;
        return;
    }
    const TableWriter::Outcome outcome = writer.record(t->buf, reader_, t->columns, view, offset_);
    // Each record is handed to the Output whole.
    t->end_record();
    ++written_;
    // A record with faults is still written, with its _faults; it only makes the status
    // STATUS_BAD_INPUT.
    if (outcome.faults != 0) {
        ++invalid_;
        status_ = STATUS_BAD_INPUT;
    }
    // An output that has failed stops the input.
    if (t->out->failed()) stopped_ = true;
}

void CopybookJob::Records::summary() const {
    // The counts run over all inputs; subtracting the count at this input's start leaves its own.
    const std::uint64_t escaped = job_.text_->escaped() + job_.writer_->escaped() - escaped_before_;
    // With nothing notable, no line is written.
    if (invalid_ == 0 && other_ == 0 && escaped == 0) return;
    DiagnosticLine line(job_.diagnostics_);
    line.text("zevrin-rec: ").escaped(name_).text(": ").number(written_).text(" records");
    if (invalid_ != 0) line.text(", ").number(invalid_).text(" with invalid values");
    if (other_ != 0) line.text(", ").number(other_).text(" of no --when type (common fields)");
    if (escaped != 0) line.text(", ").number(escaped).text(" bytes written as \\xHH");
    line.write();
}

CopybookJob::CopybookJob(const Settings &s, std::FILE *diagnostics)
    : s_(s), diagnostics_(diagnostics) {}

CopybookJob::~CopybookJob() = default;

// Reads and compiles the copybook, sets the views, and builds the text field and the writer. A
// failure at any stage writes a diagnostic, sets status and returns null.
std::unique_ptr<CopybookJob> CopybookJob::load(Platform &sys, const Settings &s,
                                               const CodePage *page, std::FILE *diagnostics,
                                               int *status) {
    std::unique_ptr<CopybookJob> job(new CopybookJob(s, diagnostics));
    std::string text;
    int err = 0;
    // A copybook over the size limit is a usage error; any other read failure is an I/O error.
    if (!read_copybook(sys, s.copybook, &text, &err)) {
        DiagnosticLine line(diagnostics);
        line.text("zevrin-rec: ").escaped(s.copybook.text).text(": ");
        line.text(err == EFBIG ? "a copybook larger than 1 MiB" : std::strerror(err)).write();
        *status = err == EFBIG ? STATUS_USAGE : STATUS_IO;
        return nullptr;
    }
    CopybookError error;
    // A copybook that does not compile is reported at its line and column.
    if (!compile_layout(text, &job->layout_, &error)) {
        DiagnosticLine(diagnostics)
            .text("zevrin-rec: ")
            .escaped(s.copybook.text)
            .text(": line ")
            .number(error.line)
            .text(", column ")
            .number(error.column)
            .text(": ")
            .escaped(error.reason.c_str())
            .write();
        *status = STATUS_USAGE;
        return nullptr;
    }
    std::vector<Views::When> when;
    for (const Argument &w : s.when) {
        // Each --when is split at its last '='. The group before it is upper-cased like the
        // copybook's names; the value after it stays as written.
        const char *equals = std::strrchr(w.text, '=');
        when.push_back(
            {std::string(w.text, static_cast<std::size_t>(equals - w.text)), equals + 1});
        upper(&when.back().group);
    }
    // Without a record type option the type is empty.
    std::string type = s.record_type.text != nullptr ? s.record_type.text : "";
    upper(&type);
    std::string why;
    if (!job->views_.set(job->layout_, type, when, &why)) {
        usage_error(diagnostics, why.c_str(), nullptr);
        *status = STATUS_USAGE;
        return nullptr;
    }
    TextOptions options;
    options.page = page;
    options.control = static_cast<ControlPolicy>(s.line.control);
    options.swap_nl = s.line.swap_nl;
    job->page_ = page;
    job->text_ = std::make_unique<DecodedTextField>(options);
    // Any format but csv or tsv is JSON lines.
    const TableFormat format = s.table_format == Settings::csv   ? TableFormat::csv
                               : s.table_format == Settings::tsv ? TableFormat::tsv
                                                                 : TableFormat::jsonl;
    job->writer_ = std::make_unique<TableWriter>(job->layout_, job->views_, *job->text_, format,
                                                 eol_text(s.line.eol));
    // An output name containing {type} makes one output per view.
    job->per_type_ = s.output.text != nullptr && std::strstr(s.output.text, "{type}") != nullptr;
    return job;
}

bool CopybookJob::start(Output *out, const Opener &open) {
    opener_ = open;
    const std::size_t n = per_type_ ? views_.size() : 1;
    for (std::size_t v = 0; v < n; ++v) {
        targets_.push_back(std::make_unique<Target>());
        Target &t = *targets_.back();
        t.columns = per_type_ ? views_.columns_of(v) : views_.columns();
        if (per_type_) {
            // The name from the GROUP of --when, never from the data.
            auto fill = [&](const char *pattern) {
                std::string s = pattern;
                const std::size_t at = s.find("{type}");
                // Only the first {type} in the pattern is replaced by the view's name.
                return s.replace(at, 6, views_.name(v));
            };
            t.text = fill(s_.output.text);
            t.name = fill(s_.output.name);
        } else {
            t.out = out;
            // The single output gets its header at once, and end_record hands it over before any
            // record.
            writer_->header(t.buf, t.columns);
            t.end_record();
        }
    }
    return true;
}

bool CopybookJob::open_target(Target &t) {
    // One attempt per output: after a failure, later records of that view find tried set and stop
    // the input.
    if (t.tried) return false;
    t.tried = true;
    t.fd = opener_(Argument{t.text.c_str(), t.name.c_str()});
    if (t.fd < 0) {
        status_ = STATUS_IO;
        return false;
    }
    t.owned = std::make_unique<Output>(*sys_, t.fd, Output::SMALL);
    t.out = t.owned.get();
    // A per-type output starts with its own header row.
    writer_->header(t.buf, t.columns);
    t.end_record();
    return true;
}

void CopybookJob::layout(Output &out) const {
    std::string table;
    print_layout(layout_, &table);
    out.put(reinterpret_cast<const unsigned char *>(table.data()), table.size());
    out.mark_line();
}

bool CopybookJob::input(Platform &sys, int fd, bool regular, const char *name, Output *rejects,
                        int *read_error) {
    // The read buffer is static, shared by every call.
    static unsigned char in[CHUNK_SIZE];
    sys_ = &sys;
    // The last opened output stands in as Decoding's output; with none open, scratch does.
    Target *any = nullptr;
    for (auto &t : targets_)
        if (t->out != nullptr) any = t.get();
    Output scratch(sys, -1); // stands for the output of the types, which Decoding never uses
    // The blank byte is the code page's space, or 0 when codepage_byte returns a negative value.
    const unsigned char blank = static_cast<unsigned char>(std::max(0, codepage_byte(page_, ' ')));
    Records records(*this, any != nullptr ? *any->out : scratch, rejects, name, blank);
    Framer framer(s_.framing, records, records);
    *read_error = 0;
    for (;;) {
        bool failed = false;
        // Every open output gets before_read before the input may wait on a read; any failed
        // output ends the loop.
        for (const auto &t : targets_)
            if (t->out != nullptr) {
                t->out->before_read(regular);
                failed = failed || t->out->failed();
            }
        if (failed) break;
        const std::ptrdiff_t n = read_retry(sys, fd, in, CHUNK_SIZE);
        // A read error is kept in read_error; end of input or an error ends the loop.
        if (n < 0) *read_error = errno;
        if (n <= 0) break;
        framer.feed(in, static_cast<std::size_t>(n));
        if (records.stopped()) break;
    }
    // finish frames the last record, but is skipped once the input has stopped.
    if (!records.stopped()) framer.finish();
    records.summary();
    status_ = std::max(status_, records.status());
    int err = 0;
    // True only when the input was not stopped and no output failed.
    return !records.stopped() && failed_output(&err) == nullptr;
}

const char *CopybookJob::failed_output(int *err) const {
    const auto t = std::find_if(targets_.begin(), targets_.end(), [](const auto &target) {
        return target->out != nullptr && target->out->failed();
    });
    // No output failed: null, and err is left as it was.
    if (t == targets_.end()) return nullptr;
    *err = (*t)->out->error();
    // Only a per-type output has a name of its own to give; for the caller's output, null is
    // returned with err set.
    return per_type_ ? (*t)->text.c_str() : nullptr;
}

bool CopybookJob::finish(Platform &sys, std::string *failed, int *err) {
    bool sound = true;
    for (const auto &t : targets_) {
        // Only the outputs this job opened are flushed and closed; the caller's output is left to
        // the caller.
        if (t->owned == nullptr) continue;
        int e = 0;
        const bool written = t->out->flush();
        if (!written) e = t->out->error();
        // A close error counts only when the flush succeeded, so a flush error is not replaced.
        if (sys.close(t->fd) != 0 && written) e = errno;
        // The first error is returned, and closing goes on for the rest.
        if (e != 0 && sound) {
            *failed = t->text;
            *err = e;
            sound = false;
        }
    }
    return sound;
}

} // namespace zevrin
