// zevrin-rec's run: the options, the output, each input in turn in the mode chosen, the
// statuses.
#include "engine/diagnostic.h"
#include "platform/platform.h"
#include "rec/codepage.h"
#include "rec/decode.h"
#include "rec/options.h"
#include "rec/output.h"
#include "rec/rec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#ifndef ZEVRIN_VERSION
#define ZEVRIN_VERSION "unknown"
#endif

namespace zevrin {
namespace {

const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";

void diagnose(std::FILE *diagnostics, const char *path, const char *reason) {
    DiagnosticLine(diagnostics).text("zevrin-rec: ").escaped(path).text(": ").text(reason).write();
}

// Text on standard output: help, version, the code pages. A closed one has the null device
// in its place, which would take the text without a word.
int print(const char *text, bool console_open, std::FILE *console, std::FILE *diagnostics) {
    int err = EBADF;
    if (console_open) {
        errno = 0;
        std::fputs(text, console);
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
        text.append(page.id[3] == 0 ? 3 : 2, ' ');
        text += page.title;
        text += '\n';
    }
    text += "none   the bytes as they are\n";
    return print(text.c_str(), console_open, console, diagnostics);
}

class Run {
  public:
    Run(Platform &sys, StandardFds fds, const Settings &s, const CodePage *page,
        std::FILE *diagnostics)
        : sys_(sys), fds_(fds), s_(s), page_(page), diagnostics_(diagnostics) {}

    int all() {
        if (!open_output()) return status_;
        out_ = std::make_unique<Output>(sys_, out_fd_);
        if (s_.rejects.name != nullptr && !open_rejects()) {
            sys_.close(out_fd_);
            return status_;
        }
        inputs();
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
    int status_ = STATUS_OK;
    bool output_said_ = false;

    // The output failed: said once, however many places meet it.
    void output_failed(int err) {
        if (!output_said_) fail(STATUS_IO, out_name(), std::strerror(err));
        output_said_ = true;
    }

    // Each input in turn, until one after which nothing more can go out.
    void inputs() {
        bool going = true;
        for (std::size_t k = 0; going && k < s_.files.size(); ++k) going = input(s_.files[k]);
    }

    bool named_output() const { return s_.output.name != nullptr; }
    const char *out_name() const { return named_output() ? s_.output.text : STDOUT_NAME; }
    static bool is_standard(const Argument &path) { return std::strcmp(path.text, "-") == 0; }

    void fail(int status, const char *path, const char *reason) {
        diagnose(diagnostics_, path, reason);
        status_ = std::max(status_, status);
    }

    // A named file to write, compared with the inputs before it is opened, since the open of
    // a FIFO would wait for a reader that never comes when the run itself is to read it; and
    // again once it is open, since a file that did not exist before may be an input of the
    // same name. It is opened without truncation and cut only then. -1 when it failed, said.
    int open_named(const Argument &path, const FileInfo *other) {
        FileInfo info{};
        if (sys_.path_info(path.name, &info) == 0 && is_an_input(info)) {
            fail(STATUS_IO, path.text, "is one of the inputs");
            return -1;
        }
        const int fd = sys_.open_output(path.name);
        if (fd < 0) {
            fail(STATUS_IO, path.text, std::strerror(errno));
            return -1;
        }
        const char *fault =
            sys_.file_info(fd, &info) != 0 ? std::strerror(errno)
            : is_an_input(info)            ? "is one of the inputs"
            : other != nullptr && (info.regular || info.fifo) && same_file(info, *other)
                ? "is the output too"
            : info.regular && sys_.truncate(fd) != 0 ? std::strerror(errno)
                                                     : nullptr;
        if (fault == nullptr) return fd;
        fail(STATUS_IO, path.text, fault);
        sys_.close(fd);
        return -1;
    }

    bool open_output() {
        if (named_output()) return (out_fd_ = open_named(s_.output, nullptr)) >= 0;
        if (fds_.out < 0) {
            fail(STATUS_IO, STDOUT_NAME, std::strerror(EBADF));
            return false;
        }
        out_fd_ = fds_.out;
        sys_.set_binary(out_fd_);
        FileInfo info{};
        if (sys_.file_info(out_fd_, &info) != 0) {
            fail(STATUS_IO, STDOUT_NAME, std::strerror(errno));
            return false;
        }
        if (!is_an_input(info)) return true;
        fail(STATUS_IO, STDOUT_NAME, "is one of the inputs");
        return false;
    }

    bool open_rejects() {
        FileInfo out{};
        const bool known = sys_.file_info(out_fd_, &out) == 0;
        rejects_fd_ = open_named(s_.rejects, known ? &out : nullptr);
        if (rejects_fd_ < 0) return false;
        rejects_ = std::make_unique<Output>(sys_, rejects_fd_);
        return true;
    }

    void close_rejects() {
        const bool written = rejects_->flush();
        if (!written) fail(STATUS_IO, s_.rejects.text, std::strerror(rejects_->error()));
        if (sys_.close(rejects_fd_) != 0 && written)
            fail(STATUS_IO, s_.rejects.text, std::strerror(errno));
    }

    // By identity alone, without opening any input: the open and close of a FIFO would take
    // its writer and throw away what it wrote. A file or a pipe read while the run writes to
    // it feeds the output back in without end; a device named twice (a terminal, /dev/null)
    // has no content to lose. Inputs that cannot be looked at now are reported in their turn.
    bool is_an_input(const FileInfo &out) {
        if (!out.regular && !out.fifo) return false;
        for (const Argument &path : s_.files) {
            FileInfo in{};
            const int got = !is_standard(path) ? sys_.path_info(path.name, &in)
                            : fds_.in >= 0     ? sys_.file_info(fds_.in, &in)
                                               : -1;
            if (got == 0 && same_file(in, out)) return true;
        }
        return false;
    }

    // One input, in the mode chosen. Returns false when nothing more is to be written.
    bool input(const Argument &path) {
        const bool standard = is_standard(path);
        const char *name = standard ? STDIN_NAME : path.text;
        const int fd = standard ? fds_.in : sys_.open_input(path.name);
        if (standard && fd < 0) errno = EBADF; // closed at the start
        if (fd < 0) {
            fail(STATUS_IO, name, std::strerror(errno));
            return true;
        }
        if (standard) sys_.set_binary(fd);
        bool going = true;
        FileInfo info{};
        if (sys_.file_info(fd, &info) != 0) {
            fail(STATUS_IO, name, std::strerror(errno));
        } else if (info.directory) {
            fail(STATUS_IO, name, std::strerror(EISDIR));
        } else {
            going = decode(fd, info.regular, name);
        }
        if (!standard) sys_.close(fd);
        return going;
    }

    bool decode(int fd, bool regular, const char *name) {
        Decoding decoding(s_, page_, *out_, rejects_.get(), diagnostics_, name);
        int read_error = 0;
        const bool going = decoding.run(sys_, fd, regular, &read_error);
        status_ = std::max(status_, decoding.status());
        if (read_error != 0) fail(STATUS_IO, name, std::strerror(read_error));
        if (out_->failed()) output_failed(out_->error());
        if (rejects_ != nullptr && rejects_->failed()) {
            fail(STATUS_IO, s_.rejects.text, std::strerror(rejects_->error()));
            return false;
        }
        return going;
    }
};

} // namespace

int rec_run(int argc, const Argument *argv, Platform &sys, StandardFds std_fds, std::FILE *console,
            std::FILE *diagnostics) {
    Settings s;
    const int parsed = parse_args(argc, argv, &s, diagnostics);
    if (parsed != STATUS_OK) return parsed;
    if (s.help || s.version)
        return print(s.help ? REC_HELP : "zevrin-rec " ZEVRIN_VERSION "\n", std_fds.out >= 0,
                     console, diagnostics);
    if (s.mode == Settings::codepages)
        return list_codepages(std_fds.out >= 0, console, diagnostics);
    const CodePage *page = nullptr;
    if (std::strcmp(s.line.codepage, "none") != 0 &&
        (page = find_codepage(s.line.codepage)) == nullptr)
        return usage_error(diagnostics, "unknown code page (zevrin-rec --codepages lists them)",
                           s.line.codepage);
    if (s.files.empty()) s.files.push_back({"-", "-"});
    Run job(sys, std_fds, s, page, diagnostics);
    return job.all();
}

} // namespace zevrin
