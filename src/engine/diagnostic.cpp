// Paths on the one line of diagnostics.
#include "engine/diagnostic.h"

namespace zevrin {

DiagnosticLine &DiagnosticLine::text(const char *s) {
    for (; *s != 0; ++s) put(*s);
    return *this;
}

DiagnosticLine &DiagnosticLine::escaped(const char *s) {
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; ++p) {
        // Bytes from 0x20 up pass unchanged except DEL, so bytes 0x80 and above are written as
        // they are.
        if (*p >= 0x20 && *p != 0x7F) {
            put(static_cast<char>(*p));
        } else if (*p == '\n' || *p == '\r' || *p == '\t') {
            put('\\');
            put(*p == '\n' ? 'n' : *p == '\r' ? 'r' : 't');
        } else {
            put('\\');
            put('x');
            // High nibble first, then low: byte 0x1B becomes \x1B.
            put(hex[*p >> 4]);
            put(hex[*p & 0xF]);
        }
    }
    return *this;
}

DiagnosticLine &DiagnosticLine::number(std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so 24 places leave room.
    char digits[24];
    std::size_t k = 0;
    // Digits come out lowest first and the loop below puts them in reverse; the do-while makes 0
    // print as "0".
    do digits[k++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    while (k > 0) put(digits[--k]);
    return *this;
}

void DiagnosticLine::write() {
    // The newline goes through put, so a full buffer is flushed before it.
    put('\n');
    flush();
}

void DiagnosticLine::flush() {
    std::fwrite(buf_, 1, n_, f_);
    n_ = 0;
}

void put_escaped(std::FILE *f, const char *path) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p != 0; ++p) {
        // The same escaping as DiagnosticLine::escaped, but written straight to f one byte at a
        // time.
        if (*p >= 0x20 && *p != 0x7F)
            std::fputc(*p, f);
        else if (*p == '\n')
            std::fputs("\\n", f);
        else if (*p == '\r')
            std::fputs("\\r", f);
        else if (*p == '\t')
            std::fputs("\\t", f);
        else
            std::fprintf(f, "\\x%02X", *p);
    }
}

} // namespace zevrin
