// A stdio stream whose text a test reads back: the console and the diagnostics of a run
// made in process.
#ifndef ZEVRIN_TEST_CAPTURED_H
#define ZEVRIN_TEST_CAPTURED_H

#include <cstdio>
#include <string>

namespace zevrin_test {

class Captured {
  public:
    Captured() : f_(std::tmpfile()) {}
    ~Captured() { std::fclose(f_); }
    Captured(const Captured &) = delete;
    Captured &operator=(const Captured &) = delete;
    std::FILE *file() { return f_; }
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string s;
        for (int c; (c = std::fgetc(f_)) != EOF;) s += static_cast<char>(c);
        return s;
    }

  private:
    std::FILE *f_;
};

} // namespace zevrin_test

#endif
