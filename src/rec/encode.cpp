// --encode: each line of each input becomes one record. A line ends at LF or CR LF; a last
// line without an end is a line all the same. Lines are cut at their ends as they arrive, and
// no line is held whole, whatever its length.
#include "rec/encode.h"
#include "engine/diagnostic.h"
#include "engine/io.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace zevrin {
namespace {

// Each input reports this many faulty lines, then how many more there were.
constexpr std::uint64_t REPORTED = 100;

} // namespace

Encoder::Encoder(const EncodeSettings &settings, Output &out, std::FILE *diagnostics)
    : s_(settings), out_(out), bytes_(out), diagnostics_(diagnostics), text_(settings.text),
      writer_(settings.writer, bytes_) {}

Encoder::Outcome Encoder::input(Platform &sys, int fd, bool regular, const char *name) {
    name_ = name;
    line_ = 0;
    faults_ = 0;
    bool written = true;
    bool read = true;
    while (written) {
        out_.before_read(regular);
        if (out_.failed()) return write_failed;
        const std::ptrdiff_t n = read_retry(sys, fd, in_, CHUNK);
        if (n < 0) {
            read_error_ = errno;
            read = false;
        }
        if (n <= 0) break;
        written = feed(in_, static_cast<std::size_t>(n));
    }
    // The last line, without its end, or cut short by a failed read: a record all the same.
    if (written && cr_) {
        cr_ = false;
        const unsigned char cr = '\r';
        written = piece(&cr, 1);
    }
    if (written && open_) written = end_line();
    if (faults_ > REPORTED) summary();
    if (!written) return write_failed;
    if (!read) return read_failed;
    return faults_ > 0 ? faults : sound;
}

bool Encoder::finish() {
    const bool written = writer_.finish();
    out_.mark_line();
    return written;
}

bool Encoder::feed(const unsigned char *data, std::size_t n) {
    while (n > 0) {
        if (cr_) {
            // A CR at the end of the last chunk: the line's end with this LF, else a byte.
            cr_ = false;
            if (data[0] == '\n') {
                if (!end_line()) return false;
                ++data;
                --n;
                continue;
            }
            const unsigned char cr = '\r';
            if (!piece(&cr, 1)) return false;
        }
        const auto *lf = static_cast<const unsigned char *>(std::memchr(data, '\n', n));
        if (lf == nullptr) {
            std::size_t len = n;
            if (data[len - 1] == '\r') {
                --len;
                cr_ = open_ = true;
            }
            return piece(data, len);
        }
        const auto len = static_cast<std::size_t>(lf - data);
        const std::size_t text = len > 0 && data[len - 1] == '\r' ? len - 1 : len;
        if (!piece(data, text) || !end_line()) return false;
        data += len + 1;
        n -= len + 1;
    }
    return true;
}

bool Encoder::piece(const unsigned char *data, std::size_t n) {
    if (n == 0) return true;
    open_ = true;
    const unsigned char *end = text_.encode(data, n, encoded_);
    return writer_.add(encoded_, static_cast<std::size_t>(end - encoded_));
}

bool Encoder::end_line() {
    open_ = false;
    ++line_;
    const EncodeFault fault = text_.end_line();
    if (!writer_.end()) return false;
    // What the writer has given so far is whole blocks, or records.
    out_.mark_line();
    const bool cut = writer_.cut() && s_.long_is_fault;
    if (fault.kind == EncodeFault::none && !cut) return true;
    if (++faults_ > REPORTED) return true;
    if (fault.kind != EncodeFault::none) report(fault);
    if (cut) report_cut();
    return true;
}

void Encoder::report(const EncodeFault &fault) {
    DiagnosticLine line(diagnostics_);
    line.text("zevrin-rec: ").escaped(name_).text(": line ").number(line_);
    line.text(", column ").number(fault.column).text(": ");
    if (fault.kind == EncodeFault::unmapped) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(fault.character));
        line.text(code).text(" is not in code page ");
        line.text(s_.text.page != nullptr ? s_.text.page->id : "none").text(", left out");
    } else if (fault.kind == EncodeFault::invalid_utf8) {
        line.text("not UTF-8, left out");
    } else {
        line.text("a backslash not followed by \\ or xHH, left out");
    }
    line.write();
}

void Encoder::report_cut() {
    DiagnosticLine(diagnostics_)
        .text("zevrin-rec: ")
        .escaped(name_)
        .text(": line ")
        .number(line_)
        .text(": longer than the ")
        .number(writer_.record_limit())
        .text(" bytes a record holds, cut")
        .text(raise_limit())
        .write();
}

// How a longer variable record fits, when a larger block would hold it.
const char *Encoder::raise_limit() const {
    if (s_.writer.format != WriterOptions::variable || s_.writer.blksize >= MAX_BLOCK) return "";
    return " (--blksize 32760 raises the limit to 32752, --long span spans it)";
}

void Encoder::summary() {
    DiagnosticLine(diagnostics_)
        .text("zevrin-rec: ")
        .escaped(name_)
        .text(": ")
        .number(faults_ - REPORTED)
        .text(" more lines with faults")
        .write();
}

} // namespace zevrin
