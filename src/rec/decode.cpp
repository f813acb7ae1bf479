// The read loop of the decoding direction; see decode.h.
#include "rec/decode.h"
#include "engine/copy.h"
#include "engine/diagnostic.h"
#include "engine/io.h"
#include "rec/lines.h"
#include "rec/output.h"

#include <cerrno>

namespace zevrin {

Decoding::Decoding(const Settings &s, const CodePage *page, Output &out, Output *rejects,
                   std::FILE *diagnostics, const char *name)
    : s_(s), page_(page), out_(out), rejects_(rejects), diagnostics_(diagnostics), name_(name) {}

bool Decoding::run(Platform &sys, int fd, bool regular, int *read_error) {
    // The buffer is static, so every Decoding shares it and two runs must not overlap.
    static unsigned char in[CHUNK_SIZE];
    LineWriter lines(s_.line, page_, out_);
    // The framer cuts the chunks into records for the line writer and reports faults, skipped
    // bytes and gaps back to this object's overrides.
    Framer framer(s_.framing, lines, *this);
    *read_error = 0;
    for (;;) {
        // Before a read that may wait, every complete line goes out.
        out_.before_read(regular);
        if (out_.failed()) return false;
        // A negative count keeps errno as the read error before the loop ends; zero is the end of
        // the input.
        const std::ptrdiff_t n = read_retry(sys, fd, in, CHUNK_SIZE);
        if (n < 0) *read_error = errno;
        if (n <= 0) break;
        framer.feed(in, static_cast<std::size_t>(n));
        // The line writer stops only under --control fail, so no further bytes are read after the
        // control byte.
        if (lines.stopped()) break;
    }
    // What was read goes out, after a failed read too.
    if (!lines.stopped()) framer.finish();
    if (lines.stopped()) {
        static const char hex[] = "0123456789ABCDEF";
        // The stopped byte is written as four characters, e.g. 0x07 gives "0x07".
        const char byte[] = {'0', 'x', hex[lines.stop_byte() >> 4], hex[lines.stop_byte() & 15], 0};
        DiagnosticLine(diagnostics_)
            .text("zevrin-rec: ")
            .escaped(name_)
            .text(": offset ")
            .number(lines.stop_offset())
            .text(": the byte ")
            .text(byte)
            .text(" decodes to a control character (--control fail)")
            .write();
        status_ = STATUS_BAD_INPUT;
    } else if (lines.escaped() > 0) {
        DiagnosticLine(diagnostics_)
            .text("zevrin-rec: ")
            .escaped(name_)
            .text(": ")
            .number(lines.lines())
            .text(lines.lines() == 1 ? " record, " : " records, ")
            .number(lines.escaped())
            .text(lines.escaped() == 1 ? " byte written as \\xHH" : " bytes written as \\xHH")
            .write();
    }
    // Faults of the framing only set status_ to STATUS_BAD_INPUT, so the run still returns true
    // after them.
    return !lines.stopped() && !out_.failed();
}

void Decoding::fault(std::uint64_t offset, const unsigned char *header, std::size_t n,
                     const char *what) {
    static const char hex[] = "0123456789ABCDEF";
    // Up to four header bytes are shown, each as two hex digits and a space, the last followed by
    // a 0; e.g. 00 2A gives "00 2A".
    char bytes[16] = {};
    for (std::size_t k = 0; k < n && k < 4; ++k) {
        bytes[3 * k] = hex[header[k] >> 4];
        bytes[3 * k + 1] = hex[header[k] & 15];
        bytes[3 * k + 2] = k + 1 < n ? ' ' : 0;
    }
    DiagnosticLine line(diagnostics_);
    line.text("zevrin-rec: ").escaped(name_).text(": offset ").number(offset).text(": ").text(what);
    // With no header bytes, the line ends at what.
    if (n > 0) line.text(" (header ").text(bytes).text(")");
    line.write();
    status_ = STATUS_BAD_INPUT;
}

void Decoding::rejected(const unsigned char *p, std::size_t n) {
    // Without a rejects output, the skipped bytes are dropped.
    if (rejects_ != nullptr) rejects_->put(p, n);
}

void Decoding::gap(std::uint64_t offset, std::uint64_t length) {
    DiagnosticLine(diagnostics_)
        .text("zevrin-rec: ")
        .escaped(name_)
        .text(": offset ")
        .number(offset)
        .text(": ")
        .number(length)
        .text(length == 1 ? " byte skipped" : " bytes skipped")
        .text(rejects_ != nullptr ? " (to the rejects)" : "")
        .write();
    // A skipped range marks the input as bad even though the run goes on.
    status_ = STATUS_BAD_INPUT;
}

} // namespace zevrin
