// zevrin-rec's run: the options, the output, each input in turn in the mode chosen, the
// statuses.
#include "engine/diagnostic.h"
#include "engine/io.h"
#include "engine/outputs.h"
#include "platform/platform.h"
#include "rec/codepage.h"
#include "rec/copybook_run.h"
#include "rec/decode.h"
#include "rec/detect.h"
#include "rec/encode.h"
#include "rec/options.h"
#include "rec/output.h"
#include "rec/rec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef ZEVRIN_VERSION
// A build that does not define it prints "zevrin-rec unknown" for --version.
#define ZEVRIN_VERSION "unknown"
#endif

namespace zevrin {
namespace {

const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";

// One diagnostic line: "zevrin-rec: ", the path escaped, ": ", the reason.
void diagnose(std::FILE *diagnostics, const char *path, const char *reason) {
    DiagnosticLine(diagnostics).text("zevrin-rec: ").escaped(path).text(": ").text(reason).write();
}

// Text on standard output: help, version, the code pages. A closed one has the null device
// in its place, which would take the text without a word.
int print(const char *text, bool console_open, std::FILE *console, std::FILE *diagnostics) {
    // Starts as EBADF so that a closed standard output is reported as a bad descriptor.
    int err = EBADF;
    if (console_open) {
        // Cleared so that a failure which leaves errno untouched is reported as EIO, not as some
        // earlier error.
        errno = 0;
        std::fputs(text, console);
        // fputs may only buffer the text, so a write error shows up only in fflush or ferror.
        if (std::fflush(console) == 0 && std::ferror(console) == 0) return STATUS_OK;
        err = errno != 0 ? errno : EIO;
    }
    diagnose(diagnostics, STDOUT_NAME, std::strerror(err));
    return STATUS_IO;
}

// --codepages: one line each, the name and what it is.
int list_codepages(bool console_open, std::FILE *console, std::FILE *diagnostics) {
    std::string text;
    for (std::size_t k = 0; k < CODEPAGE_COUNT; ++k) {
        const CodePage &page = CODEPAGES[k];
        text += page.id;
        // A three-character id gets three spaces and a longer one two, so that three- and
        // four-character ids reach the same column.
        text.append(page.id[3] == 0 ? 3 : 2, ' ');
        text += page.title;
        text += '\n';
    }
    // "none" is not in the table, but rec_run accepts it and then uses no code page.
    text += "none   the bytes as they are\n";
    return print(text.c_str(), console_open, console, diagnostics);
}

// What the options say the encoder writes.
EncodeSettings encode_settings(const Settings &s, const CodePage *page) {
    // The record format chooses the framing. F and FB are fixed. VB and VBS put several records in
    // a block. VS and VBS span every record that outgrows its block. For example, V with --long
    // span is variable, one record to a block, and spans only a record longer than any block.
    EncodeSettings e;
    WriterOptions &w = e.writer;
    const bool fixed = s.recfm == Settings::F || s.recfm == Settings::FB;
    w.format = fixed ? WriterOptions::fixed : WriterOptions::variable;
    w.lrecl = static_cast<std::size_t>(s.lrecl);
    w.blocked = s.recfm == Settings::VB || s.recfm == Settings::VBS;
    w.spanned_format = s.recfm == Settings::VS || s.recfm == Settings::VBS;
    w.spanned = w.spanned_format || s.long_lines == Settings::long_span;
    // With blocks_auto, block descriptor words follow blocking: VB writes them and V does not.
    // Otherwise the option decides.
    w.bdw = s.framing.blocks == FramingOptions::blocks_auto
                ? w.blocked
                : s.framing.blocks == FramingOptions::blocks_yes;
    w.little_endian = s.framing.little_endian;
    // The writer's exclusive flag is the opposite of the framing's length_inclusive.
    w.exclusive = !s.framing.length_inclusive;
    w.blksize = static_cast<std::size_t>(s.blksize);
    w.pad = static_cast<unsigned char>(codepage_byte(page, ' '));
    e.text.page = page;
    e.text.swap_nl = s.line.swap_nl;
    e.text.unescape = s.unescape;
    // Only --long fail makes a long line a fault. Truncate and span do not.
    e.long_is_fault = s.long_lines == Settings::long_fail;
    return e;
}

// Holds one run's state. status_ only rises, through std::max, so the worst status seen is the
// exit status: STATUS_IO (3) outranks STATUS_BAD_INPUT (1).
class Run {
  public:
    Run(Platform &sys, StandardFds fds, const Settings &s, const CodePage *page,
        std::FILE *diagnostics)
        : sys_(sys), fds_(fds), s_(s), page_(page), diagnostics_(diagnostics) {}

    // The copybook loads first because a per-type job opens its own outputs and never reaches
    // open_output. The output is opened before the rejects because open_rejects compares against
    // it. The encoder is created after out_ because it writes into it.
    int all() {
        if (s_.copybook.name != nullptr) {
            copybook_ = CopybookJob::load(sys_, s_, page_, diagnostics_, &status_);
            if (copybook_ == nullptr) return status_;
            if (copybook_->per_type() && !s_.layout) return per_type();
        }
        if (!open_output()) return status_;
        out_ = std::make_unique<Output>(sys_, out_fd_);
        if (s_.rejects.name != nullptr && !open_rejects()) {
            // Without its rejects file the run does not start, and the output opened for it is
            // closed.
            sys_.close(out_fd_);
            return status_;
        }
        if (s_.mode == Settings::encode) {
            encode_ = encode_settings(s_, page_);
            encoder_ = std::make_unique<Encoder>(encode_, *out_, diagnostics_);
        }
        if (copybook_ != nullptr && s_.layout) {
            // --layout writes the field table and reads no input.
            copybook_->layout(*out_);
        } else {
            if (copybook_ != nullptr) copybook_->start(out_.get(), nullptr);
            inputs();
        }
        // The last block goes out after the last input.
        if (encoder_ != nullptr && !encoder_->finish()) output_failed(out_->error());
        if (!out_->flush()) output_failed(out_->error());
        if (rejects_ != nullptr) close_rejects();
        // Data that did not reach the file may show only here.
        if (sys_.close(out_fd_) != 0 && !output_said_)
            fail(STATUS_IO, out_name(), std::strerror(errno));
        return status_;
    }

  private:
    Platform &sys_;
    StandardFds fds_;
    const Settings &s_;
    const CodePage *page_;
    std::FILE *diagnostics_;
    int out_fd_ = -1;
    int rejects_fd_ = -1;
    std::unique_ptr<Output> out_;
    std::unique_ptr<Output> rejects_;
    // Set after the first rejects failure, so it is reported only once.
    bool rejects_said_ = false;
    std::unique_ptr<CopybookJob> copybook_;
    EncodeSettings encode_;
    std::unique_ptr<Encoder> encoder_;
    int status_ = STATUS_OK;
    bool output_said_ = false;

    // The output failed: said once, however many places meet it.
    void output_failed(int err) {
        // The status still rises on each call, but the message appears once.
        if (!output_said_) fail(STATUS_IO, out_name(), std::strerror(err));
        output_said_ = true;
    }

    // --copybook with {type} in -o: an output for each record type, opened by the job.
    int per_type() {
        // Per type there is no main output; out_ stays null and only the rejects are opened here.
        if (s_.rejects.name != nullptr && !open_rejects()) return status_;
        // The job calls this for each output it needs. A failed open is reported under the path's
        // text and returns a negative descriptor to the job.
        copybook_->start(nullptr, [this](const Argument &path) {
            const char *reason = nullptr;
            const int fd = open_named_output(sys_, input_set(), path.name, nullptr, &reason);
            if (fd < 0) fail(STATUS_IO, path.text, reason);
            return fd;
        });
        inputs();
        std::string failed;
        int err = 0;
        // finish names the output that failed and its errno.
        if (!copybook_->finish(sys_, &failed, &err))
            fail(STATUS_IO, failed.c_str(), std::strerror(err));
        status_ = std::max(status_, copybook_->status());
        if (rejects_ != nullptr) close_rejects();
        return status_;
    }

    // One input through the copybook.
    bool copybook_input(int fd, bool regular, const char *name) {
        // read_error stays 0 unless the input could not be read.
        int read_error = 0;
        const bool going = copybook_->input(sys_, fd, regular, name, rejects_.get(), &read_error);
        status_ = std::max(status_, copybook_->status());
        if (read_error != 0) fail(STATUS_IO, name, std::strerror(read_error));
        int err = 0;
        const char *failed = copybook_->failed_output(&err);
        if (failed != nullptr) fail(STATUS_IO, failed, std::strerror(err));
        // out_ is null when the job writes per type.
        if (out_ != nullptr && out_->failed()) output_failed(out_->error());
        if (rejects_ != nullptr && rejects_->failed()) {
            // A rejects failure stops the remaining inputs.
            rejects_failed();
            return false;
        }
        return going;
    }

    // Each input in turn, until one after which nothing more can go out.
    void inputs() {
        // An input that returns false stops the rest. An input that could not be opened returns
        // true, so the others still run.
        bool going = true;
        for (std::size_t k = 0; going && k < s_.files.size(); ++k) going = input(s_.files[k]);
    }

    bool named_output() const { return s_.output.name != nullptr; }
    const char *out_name() const { return named_output() ? s_.output.text : STDOUT_NAME; }
    // "-" names standard input.
    static bool is_standard(const Argument &path) { return std::strcmp(path.text, "-") == 0; }

    void fail(int status, const char *path, const char *reason) {
        diagnose(diagnostics_, path, reason);
        status_ = std::max(status_, status);
    }

    // The input files and the standard input descriptor, handed to every open so that the output
    // can be compared against them.
    Inputs input_set() const { return {s_.files, fds_.in}; }

    bool open_output() {
        const char *reason = nullptr;
        // With no -o name, standard output's descriptor is the one used.
        out_fd_ = zevrin::open_output(sys_, input_set(), s_.output.name, fds_.out, &reason);
        if (out_fd_ >= 0) return true;
        fail(STATUS_IO, out_name(), reason);
        return false;
    }

    // A failed write to the rejects, said once: after it nothing more is written there.
    void rejects_failed() {
        if (rejects_said_) return;
        rejects_said_ = true;
        fail(STATUS_IO, s_.rejects.text, std::strerror(rejects_->error()));
    }

    // The rejects may be neither an input nor the output.
    bool open_rejects() {
        FileInfo out{};
        // When the output's file information cannot be read, the rejects are checked against the
        // inputs only.
        const bool known = sys_.file_info(out_fd_, &out) == 0;
        const char *reason = nullptr;
        rejects_fd_ =
            open_named_output(sys_, input_set(), s_.rejects.name, known ? &out : nullptr, &reason);
        if (rejects_fd_ < 0) {
            fail(STATUS_IO, s_.rejects.text, reason);
            return false;
        }
        rejects_ = std::make_unique<Output>(sys_, rejects_fd_);
        return true;
    }

    void close_rejects() {
        const bool written = rejects_->flush();
        if (!written) rejects_failed();
        // A close error is reported only after a successful flush; a failed flush has been
        // reported already.
        if (sys_.close(rejects_fd_) != 0 && written)
            fail(STATUS_IO, s_.rejects.text, std::strerror(errno));
    }

    // One input, in the mode chosen. Returns false when nothing more is to be written.
    bool input(const Argument &path) {
        const bool standard = is_standard(path);
        const char *name = standard ? STDIN_NAME : path.text;
        const int fd = standard ? fds_.in : sys_.open_input(path.name);
        // A closed standard input arrives as -1 with errno untouched. EBADF makes the message say
        // why.
        if (standard && fd < 0) errno = EBADF; // closed at the start
        if (fd < 0) {
            fail(STATUS_IO, name, std::strerror(errno));
            return true;
        }
        // Standard input is switched to binary so that its bytes come through unchanged.
        if (standard) sys_.set_binary(fd);
        bool going = true;
        FileInfo info{};
        // A directory is refused before any mode runs. The modes then take precedence in order:
        // encode, detect, copybook, plain decode.
        if (sys_.file_info(fd, &info) != 0) {
            fail(STATUS_IO, name, std::strerror(errno));
        } else if (info.directory) {
            fail(STATUS_IO, name, std::strerror(EISDIR));
        } else if (s_.mode == Settings::encode) {
            going = encode(fd, info.regular, name);
        } else if (s_.mode == Settings::detect) {
            going = detect(fd, info, name);
        } else if (copybook_ != nullptr) {
            going = copybook_input(fd, info.regular, name);
        } else {
            going = decode(fd, info.regular, name);
        }
        // Standard input stays open; it belongs to the process.
        if (!standard) sys_.close(fd);
        return going;
    }

    // The lines of one input, into the dataset that all inputs make.
    bool encode(int fd, bool regular, const char *name) {
        const Encoder::Outcome outcome = encoder_->input(sys_, fd, regular, name);
        // A faulty line raises the status but does not stop the run. Only a failed write stops the
        // remaining inputs.
        if (encoder_->faulty()) status_ = std::max(status_, STATUS_BAD_INPUT);
        if (outcome == Encoder::read_failed)
            fail(STATUS_IO, name, std::strerror(encoder_->read_error()));
        if (outcome != Encoder::write_failed) return true;
        output_failed(out_->error());
        return false;
    }

    // What one input is, from its first bytes and its size: one line. A file that more than
    // one reading fits, or none, is a fault: the line says which.
    bool detect(int fd, const FileInfo &info, const char *name) {
        // Static, so the buffer stays off the stack; each input reuses it.
        static unsigned char prefix[DETECT_PREFIX];
        std::size_t n = 0;
        std::ptrdiff_t got = 1;
        // got keeps the last read's result. 0 means the input ended inside the prefix, a negative
        // value means a read error, and a positive one means the prefix filled.
        while (n < sizeof prefix && (got = read_retry(sys_, fd, prefix + n, sizeof prefix - n)) > 0)
            n += static_cast<std::size_t>(got);
        if (got < 0) {
            fail(STATUS_IO, name, std::strerror(errno));
            return true;
        }
        // A pipe's size is what it held, when it ended within the prefix; otherwise unknown.
        const std::uint64_t size = info.regular ? info.size : got == 0 ? n : 0;
        const Detection d = detect_records(prefix, n, size);
        const std::string line = std::string(name) + ": " + describe(d) + "\n";
        // The report line goes to the output first; the fault, if any, goes to diagnostics after
        // it.
        out_->put(reinterpret_cast<const unsigned char *>(line.data()), line.size());
        out_->mark_line();
        if (out_->failed()) {
            output_failed(out_->error());
            return false;
        }
        if (d.kind == Detection::text)
            fail(STATUS_BAD_INPUT, name, "lines of text already, not records");
        else if (d.kind == Detection::unknown)
            fail(STATUS_BAD_INPUT, name, "no reading of records holds");
        else if (d.ambiguous())
            fail(STATUS_BAD_INPUT, name, "more than one reading holds");
        else if (d.kind == Detection::variable && d.readings[0].start != 0)
            damaged_first_block(name, d.readings[0]);
        return true;
    }

    // The blocked reading holds from the second block on: the first is a fault, as it is
    // when the file is read.
    void damaged_first_block(const char *name, const VariableReading &r) {
        // Room for the text and two 20-digit offsets, about 100 characters.
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "offset %llu: the first block does not chain; read from offset %llu on",
                      static_cast<unsigned long long>(r.fault),
                      static_cast<unsigned long long>(r.start));
        fail(STATUS_BAD_INPUT, name, reason);
    }

    bool decode(int fd, bool regular, const char *name) {
        // A fresh Decoding for each input, writing into the output and rejects that all inputs
        // share.
        Decoding decoding(s_, page_, *out_, rejects_.get(), diagnostics_, name);
        int read_error = 0;
        const bool going = decoding.run(sys_, fd, regular, &read_error);
        status_ = std::max(status_, decoding.status());
        if (read_error != 0) fail(STATUS_IO, name, std::strerror(read_error));
        if (out_->failed()) output_failed(out_->error());
        if (rejects_ != nullptr && rejects_->failed()) {
            rejects_failed();
            return false;
        }
        return going;
    }
};

} // namespace

int rec_run(int argc, const Argument *argv, Platform &sys, StandardFds std_fds, std::FILE *console,
            std::FILE *diagnostics) {
    Settings s;
    // parse_args has already reported a usage error.
    const int parsed = parse_args(argc, argv, &s, diagnostics);
    if (parsed != STATUS_OK) return parsed;
    // Help and version come before any code page or file is looked at. If both are given, help
    // wins.
    if (s.help || s.version)
        return print(s.help ? REC_HELP : "zevrin-rec " ZEVRIN_VERSION "\n", std_fds.out >= 0,
                     console, diagnostics);
    if (s.mode == Settings::codepages)
        return list_codepages(std_fds.out >= 0, console, diagnostics);
    const CodePage *page = nullptr;
    // "none" leaves page null: the bytes pass through as they are.
    if (std::strcmp(s.line.codepage, "none") != 0 &&
        (page = find_codepage(s.line.codepage)) == nullptr)
        return usage_error(diagnostics, "unknown code page (zevrin-rec --codepages lists them)",
                           s.line.codepage);
    // With no files named, standard input is read.
    if (s.files.empty()) s.files.push_back({"-", "-"});
    Run job(sys, std_fds, s, page, diagnostics);
    return job.all();
}

} // namespace zevrin
