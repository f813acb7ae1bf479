// What every executable prints about a path on its one line of diagnostics.
#ifndef ZEVRIN_ENGINE_DIAGNOSTIC_H
#define ZEVRIN_ENGINE_DIAGNOSTIC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zevrin {

// Writes a path for the one line of diagnostics: control bytes as \n, \r, \t or \xHH, so
// that no name can break the line or act on the terminal; other bytes as they are.
void put_escaped(std::FILE *f, const char *path);

// One line of diagnostics, gathered and written with one call: standard error is unbuffered,
// and a line written in pieces would cost a write for each (and could be cut into by another
// process writing to the same terminal). A longer line goes out in parts.
class DiagnosticLine {
  public:
    explicit DiagnosticLine(std::FILE *f) : f_(f) {}
    DiagnosticLine &text(const char *s);
    // A path or any value, escaped as put_escaped does.
    DiagnosticLine &escaped(const char *s);
    DiagnosticLine &number(std::uint64_t n);
    // Ends the line and writes it.
    void write();

  private:
    void put(char c) {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    void flush();
    std::FILE *f_;
    std::size_t n_ = 0;
    char buf_[4096] = {};
};

} // namespace zevrin

#endif
