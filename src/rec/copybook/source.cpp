// The copybook's text cut into words, literals and periods, with the line and column of each.
#include "rec/copybook/source.h"

namespace zevrin {

namespace {

constexpr std::size_t SEQUENCE_AREA = 6; // columns 1 to 6
constexpr std::size_t LAST_COLUMN = 72;  // columns 73 to 80 hold an identification

bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

} // namespace

void CopybookSource::start_line() {
    std::size_t eol = line_start_;
    while (eol < text_.size() && text_[eol] != '\n') ++eol;
    next_start_ = eol < text_.size() ? eol + 1 : eol;
    if (eol > line_start_ && text_[eol - 1] == '\r') --eol;
    line_end_ = eol - line_start_ > LAST_COLUMN ? line_start_ + LAST_COLUMN : eol;
    const std::size_t indicator = line_start_ + SEQUENCE_AREA;
    const char c = indicator < line_end_ ? text_[indicator] : ' ';
    comment_ = c == '*' || c == '/';
    continuation_ = c == '-';
    pos_ = indicator + 1 < line_end_ ? indicator + 1 : line_end_;
}

bool CopybookSource::next_line() {
    if (next_start_ >= text_.size()) return false;
    line_start_ = next_start_;
    ++line_;
    start_line();
    return true;
}

bool CopybookSource::next(Token *token, CopybookError *error) {
    for (;;) {
        if (comment_) pos_ = line_end_;
        while (pos_ < line_end_ && blank(at(pos_))) ++pos_;
        if (pos_ == line_end_) {
            if (!next_line()) {
                token->kind = Token::end;
                token->text.clear();
                token->line = line_;
                token->column = 1;
                return true;
            }
            continue;
        }
        const unsigned char c = at(pos_);
        const bool before_space = pos_ + 1 == line_end_ || blank(at(pos_ + 1));
        // A comma or semicolon before a space separates as a space does.
        if ((c == ',' || c == ';') && before_space) {
            ++pos_;
            continue;
        }
        token->line = line_;
        token->column = static_cast<std::uint32_t>(pos_ - line_start_ + 1);
        token->text.clear();
        if (c == '\'' || c == '"') return literal(token, error);
        if (c == '.' && before_space) {
            token->kind = Token::period;
            ++pos_;
            return true;
        }
        token->kind = Token::word;
        while (pos_ < line_end_) {
            const unsigned char d = at(pos_);
            if (blank(d) || d == '\'' || d == '"') break;
            if ((d == '.' || d == ',' || d == ';') &&
                (pos_ + 1 == line_end_ || blank(at(pos_ + 1))))
                break;
            token->text += static_cast<char>(d >= 'a' && d <= 'z' ? d - 'a' + 'A' : d);
            ++pos_;
        }
        return true;
    }
}

// A literal in quotes; a doubled quote stands for one. One not closed on its line goes on
// at the first quote of the next line that carries a - in column 7.
bool CopybookSource::literal(Token *token, CopybookError *error) {
    token->kind = Token::literal;
    const unsigned char quote = at(pos_);
    ++pos_;
    for (;;) {
        while (pos_ < line_end_) {
            const unsigned char d = at(pos_++);
            if (d != quote) {
                token->text += static_cast<char>(d);
                continue;
            }
            if (pos_ < line_end_ && at(pos_) == quote) {
                token->text += static_cast<char>(d);
                ++pos_;
                continue;
            }
            return true;
        }
        do {
            if (!next_line()) break;
        } while (comment_);
        while (pos_ < line_end_ && blank(at(pos_))) ++pos_;
        if (!continuation_ || pos_ == line_end_ || at(pos_) != quote) {
            error->line = token->line;
            error->column = token->column;
            error->reason = "a literal not closed";
            return false;
        }
        ++pos_;
    }
}

} // namespace zevrin
