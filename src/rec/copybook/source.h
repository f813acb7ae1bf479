// The words of a fixed-form COBOL copybook: columns 1 to 6 and 73 on ignored, a * or / in
// column 7 makes a comment line, a - there continues a literal from the line before.
#ifndef ZEVRIN_REC_COPYBOOK_SOURCE_H
#define ZEVRIN_REC_COPYBOOK_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zevrin {

// A copybook is small: a larger text is refused before it is read whole.
constexpr std::size_t COPYBOOK_MAX_SIZE = 1 << 20;

struct Token {
    enum Kind { word, literal, period, end } kind = end;
    std::string text; // a word in upper case; a literal without its quotes
    std::uint32_t line = 0;
    std::uint32_t column = 0; // 1-based, in the line as written
};

// Where and why a copybook cannot be read.
struct CopybookError {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string reason;
};

// Cuts the text into tokens, one at a time. A period is a separator only where a space or
// the end of the line follows it; inside a PICTURE string or a number it is a character.
class CopybookSource {
  public:
    explicit CopybookSource(const std::string &text) : text_(text) { start_line(); }
    // The next token; false with error set for a literal left open.
    bool next(Token *token, CopybookError *error);

  private:
    void start_line();
    bool next_line();
    bool literal(Token *token, CopybookError *error);
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

    const std::string &text_;
    std::size_t line_start_ = 0;
    std::size_t line_end_ = 0; // the end of the area read: column 72 or the line's end
    std::size_t next_start_ = 0;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    bool comment_ = false;
    bool continuation_ = false;
};

} // namespace zevrin

#endif
