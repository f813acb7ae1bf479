// The copybook's entries read one by one into the tree of items.
#include "rec/copybook/copybook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zevrin {

namespace {

// Reads copybook text into a flat list of items, each linked to its parent by index and to its
// children by a list of indexes. parse_copybook checks the text's size, then Parser::run reads
// tokens from CopybookSource one entry at a time. entry fills an Item from its level, name and
// clauses. place then hangs the item under the nearest open item of a lower level, kept on the
// open_ stack. After the last entry, finish passes usage and sign down to subordinates that give
// none and checks every item. The first fault sets the error's line, column and reason and ends
// the parse.
constexpr unsigned MAX_DIGITS = 38;
constexpr unsigned MAX_BINARY_DIGITS = 18;
// OCCURS counts above MAX_OCCURS are refused in occurs(). MAX_ITEMS is checked in entry() before
// each entry is added.
constexpr std::uint32_t MAX_OCCURS = 1u << 24;
constexpr std::size_t MAX_ITEMS = 1u << 16;

bool is_one_of(const std::string &word, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *w) { return word == w; });
}

bool all_digits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool cobol_name(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A number literal of a VALUE clause: an optional sign, digits, an optional point.
bool numeric_literal(const std::string &s) {
    // -12.5 and 7. pass; a lone + or . fails, since no digit is seen.
    std::size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    bool digit = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] != '.')
            return false;
    }
    return digit;
}

bool usage_word(const std::string &w, Usage *usage) {
    if (is_one_of(w, {"DISPLAY"}))
        *usage = Usage::display;
    else if (is_one_of(w, {"COMP", "COMPUTATIONAL", "COMP-4", "COMPUTATIONAL-4", "BINARY"}))
        *usage = Usage::binary;
    else if (is_one_of(w, {"COMP-3", "COMPUTATIONAL-3", "PACKED-DECIMAL"}))
        *usage = Usage::packed;
    else if (is_one_of(w, {"COMP-5", "COMPUTATIONAL-5"}))
        *usage = Usage::native;
    else if (is_one_of(w, {"COMP-1", "COMPUTATIONAL-1"}))
        *usage = Usage::float_short;
    else if (is_one_of(w, {"COMP-2", "COMPUTATIONAL-2"}))
        *usage = Usage::float_long;
    else
        return false;
    return true;
}

// The words that begin a clause: a list of names (keys, indexes) ends before one of them.
bool clause_word(const std::string &w) {
    // Usage words count as clause words, so a list of index names stops before a bare COMP.
    Usage usage;
    return usage_word(w, &usage) ||
           is_one_of(w, {"REDEFINES", "PIC", "PICTURE", "USAGE", "SIGN", "LEADING", "TRAILING",
                         "OCCURS", "ASCENDING", "DESCENDING", "INDEXED", "VALUE", "VALUES",
                         "JUSTIFIED", "JUST", "BLANK", "SYNC", "SYNCHRONIZED"});
}

class Parser {
  public:
    Parser(const std::string &text, Copybook *book, CopybookError *error)
        : source_(text), book_(book), error_(error) {}
    bool run();

  private:
    bool advance() { return source_.next(&tok_, error_); }
    // Callers return this false straight up, so the first fault ends the whole parse with its
    // token's position.
    bool fail(const Token &at, const std::string &reason) {
        error_->line = at.line;
        error_->column = at.column;
        error_->reason = reason;
        return false;
    }
    bool fail_here(const std::string &reason) { return fail(tok_, reason); }
    bool is(const char *word) const { return tok_.kind == Token::word && tok_.text == word; }
    // Returns true without moving when the word is absent, and consumes it when present; it fails
    // only if the next token can't be read.
    bool skip_optional(const char *word) { return !is(word) || advance(); }
    bool expect_word(const char *what, std::string *out);
    bool expect_count(std::uint32_t *out);
    bool entry();
    bool skip_entry();
    bool place(Item &item);
    bool clause(Item &item);
    bool picture(Item &item);
    bool occurs(Item &item);
    bool names();
    bool value();
    bool finish();

    CopybookSource source_;
    Copybook *book_;
    CopybookError *error_;
    Token tok_;
    std::vector<int> open_; // the items whose subordinates may follow, outermost first
};

bool Parser::expect_word(const char *what, std::string *out) {
    if (tok_.kind != Token::word) return fail_here(std::string(what) + " expected");
    *out = tok_.text;
    return advance();
}

bool Parser::expect_count(std::uint32_t *out) {
    // At most eight digits, so the value is at most 99999999 and fits in uint32 before any range
    // check.
    if (tok_.kind != Token::word || !all_digits(tok_.text) || tok_.text.size() > 8)
        return fail_here("a number expected");
    *out = static_cast<std::uint32_t>(std::strtoul(tok_.text.c_str(), nullptr, 10));
    return advance();
}

bool Parser::run() {
    // Loads the first token: every method expects tok_ to hold the token not yet consumed.
    if (!advance()) return false;
    while (tok_.kind != Token::end)
        if (!entry()) return false;
    return finish();
}

bool Parser::skip_entry() {
    // Consumes up to and including the period. At the end of the text there is no period to
    // consume.
    while (tok_.kind != Token::period && tok_.kind != Token::end)
        if (!advance()) return false;
    return tok_.kind == Token::end || advance();
}

bool Parser::entry() {
    // A level is one or two digits, so 5 and 05 both give level 5.
    if (tok_.kind != Token::word || !all_digits(tok_.text) || tok_.text.size() > 2)
        return fail_here("a level number expected");
    const Token level_token = tok_;
    const int level = static_cast<int>(std::strtol(tok_.text.c_str(), nullptr, 10));
    if (!advance()) return false;
    // Levels 66 and 88 are skipped whole and add no item.
    if (level == 66 || level == 88) return skip_entry();
    if (level < 1 || (level > 49 && level != 77))
        return fail(level_token, "level " + level_token.text + " is not 01 to 49");
    if (book_->items.size() >= MAX_ITEMS) return fail(level_token, "too many entries");
    Item item;
    // Level 77 is stored as 1, so place() makes it a record of its own.
    item.level = level == 77 ? 1 : level;
    item.line = level_token.line;
    item.column = level_token.column;
    // The first word is a name only when it is no clause word, so in 05 PIC X(3) the entry has no
    // name. FILLER is accepted but leaves the name empty.
    if (tok_.kind == Token::word && !clause_word(tok_.text)) {
        // A name is letters, digits and hyphens: it becomes a column, a key, and with
        // {type} part of a file's name, which it must never lead out of its folder.
        if (!cobol_name(tok_.text)) return fail_here("not a name: " + tok_.text);
        if (tok_.text != "FILLER") item.name = tok_.text;
        if (!advance()) return false;
    }
    // Each clause consumes its own words. The loop ends at a period, a literal or the end of the
    // text.
    while (tok_.kind == Token::word)
        if (!clause(item)) return false;
    if (tok_.kind == Token::literal) return fail_here("a literal outside a VALUE clause");
    // The period is consumed when present; at the end of the text the entry is placed without one.
    if (tok_.kind == Token::period && !advance()) return false;
    return place(item);
}

// Puts the item under the innermost open item of a lower level.
bool Parser::place(Item &item) {
    auto &items = book_->items;
    if (item.level == 1) {
        open_.clear();
    } else {
        // Closes every open item of this level or deeper. With 01 A, 05 B and 10 C open, a new 05
        // D pops C and B and goes under A.
        while (!open_.empty() && items[static_cast<std::size_t>(open_.back())].level >= item.level)
            open_.pop_back();
        if (open_.empty()) {
            // Entries without an 01 above them: a record around them, without a name.
            Item record;
            record.level = 1;
            record.line = item.line;
            record.column = item.column;
            items.push_back(record);
            book_->records.push_back(static_cast<int>(items.size() - 1));
            open_.push_back(static_cast<int>(items.size() - 1));
        }
        item.parent = open_.back();
        const Item &parent = items[static_cast<std::size_t>(item.parent)];
        // An item with a PICTURE takes no subordinates. elementary here is as place() set it,
        // before finish() applies inherited usage.
        if (parent.elementary) {
            error_->line = item.line;
            error_->column = item.column;
            error_->reason = "an entry under " + parent.name + ", which has a PICTURE";
            return false;
        }
    }
    // Only the usage written on this entry counts here; an inherited COMP-1 or COMP-2 is applied
    // in finish().
    item.elementary = !item.picture.empty() || item.usage == Usage::float_short ||
                      item.usage == Usage::float_long;
    items.push_back(item);
    const int index = static_cast<int>(items.size() - 1);
    if (item.parent < 0)
        book_->records.push_back(index);
    else
        items[static_cast<std::size_t>(item.parent)].children.push_back(index);
    // Elementary items are pushed too, so an entry one level deeper finds them and fails above.
    open_.push_back(index);
    return true;
}

bool Parser::clause(Item &item) {
    // The clause word is consumed first; at keeps its position for faults about the clause itself.
    const Token at = tok_;
    const std::string w = tok_.text;
    if (!advance()) return false;
    Usage usage;
    if (w == "REDEFINES") {
        // The position of the redefined name is kept in the item, apart from the entry's own.
        item.clause_line = tok_.line;
        item.clause_column = tok_.column;
        return expect_word("a name", &item.redefines);
    }
    if (w == "PIC" || w == "PICTURE") {
        if (!skip_optional("IS")) return false;
        if (tok_.kind != Token::word) return fail_here("a PICTURE string expected");
        // picture() reads tok_ in place, and the string is consumed only once it is accepted.
        return picture(item) && advance();
    }
    if (w == "USAGE") {
        if (!skip_optional("IS")) return false;
        if (tok_.kind != Token::word || !usage_word(tok_.text, &item.usage))
            return fail_here("a usage expected");
        item.usage_given = true;
        return advance();
    }
    if (usage_word(w, &usage)) {
        item.usage = usage;
        item.usage_given = true;
        return true;
    }
    // Takes both SIGN IS LEADING and a bare LEADING or TRAILING; in the bare form, side is the
    // clause word itself.
    if (w == "SIGN" || w == "LEADING" || w == "TRAILING") {
        if (w == "SIGN" && !skip_optional("IS")) return false;
        std::string side = w;
        if (w == "SIGN" && !expect_word("LEADING or TRAILING", &side)) return false;
        if (side != "LEADING" && side != "TRAILING")
            return fail(at, "LEADING or TRAILING expected");
        item.sign_given = true;
        item.sign_leading = side == "LEADING";
        if (is("SEPARATE")) {
            item.sign_separate = true;
            if (!advance() || !skip_optional("CHARACTER")) return false;
        }
        return true;
    }
    if (w == "OCCURS") return occurs(item);
    // Key and index names are read and dropped: they don't change the layout.
    if (w == "ASCENDING" || w == "DESCENDING") {
        if (!skip_optional("KEY") || !skip_optional("IS")) return false;
        return names();
    }
    if (w == "INDEXED") return skip_optional("BY") && names();
    if (w == "VALUE" || w == "VALUES") return value();
    if (w == "JUSTIFIED" || w == "JUST") return skip_optional("RIGHT");
    if (w == "BLANK") {
        if (!skip_optional("WHEN")) return false;
        if (!is("ZERO") && !is("ZEROS") && !is("ZEROES")) return fail_here("ZERO expected");
        return advance();
    }
    if (w == "SYNC" || w == "SYNCHRONIZED") {
        item.sync = true;
        if (is("LEFT") || is("RIGHT")) return advance();
        return true;
    }
    return fail(at, "unknown clause " + w);
}

// Names of keys or indexes: words up to the next clause or the period.
bool Parser::names() {
    // At least one name is required; names run until a clause word or any token that is no word.
    if (tok_.kind != Token::word || clause_word(tok_.text)) return fail_here("a name expected");
    while (tok_.kind == Token::word && !clause_word(tok_.text))
        if (!advance()) return false;
    return true;
}

bool Parser::occurs(Item &item) {
    // OCCURS 5 gives min and max 5; OCCURS 1 TO 10 gives 1 and 10; OCCURS 10 DEPENDING ON N gives
    // 0 and 10.
    item.occurs = true;
    if (!expect_count(&item.occurs_max)) return false;
    item.occurs_min = item.occurs_max;
    const bool to = is("TO");
    if (to && (!advance() || !expect_count(&item.occurs_max))) return false;
    if (!skip_optional("TIMES")) return false;
    if (is("DEPENDING")) {
        if (!advance() || !skip_optional("ON")) return false;
        item.clause_line = tok_.line;
        item.clause_column = tok_.column;
        if (!expect_word("a name", &item.depending_on)) return false;
        // n TIMES DEPENDING ON, without m TO: n is the most, and none the least.
        if (!to) item.occurs_min = 0;
    }
    // Checked after the whole clause, so the fault is placed at the token that follows it.
    if (item.occurs_max == 0 || item.occurs_max > MAX_OCCURS || item.occurs_min > item.occurs_max)
        return fail_here("an OCCURS count out of range");
    return true;
}

// VALUE: literals, numbers and figurative constants, none of which changes the layout.
bool Parser::value() {
    if (!skip_optional("IS") || !skip_optional("ARE")) return false;
    bool any = false;
    for (;;) {
        // Stops at the period, or at any word that is no value, and leaves it for the next clause.
        if (tok_.kind != Token::literal && tok_.kind != Token::word) break;
        if (tok_.kind == Token::literal) {
            // a literal is a value as it is
        } else if (is_one_of(tok_.text, {"X", "N", "G", "Z", "B", "NX"})) {
            // The prefix of a hexadecimal or national literal, which follows it.
            if (!advance()) return false;
            if (tok_.kind != Token::literal) return fail_here("a literal expected");
        } else if (!numeric_literal(tok_.text) &&
                   !is_one_of(tok_.text,
                              {"ZERO", "ZEROS", "ZEROES", "SPACE", "SPACES", "HIGH-VALUE",
                               "HIGH-VALUES", "LOW-VALUE", "LOW-VALUES", "QUOTE", "QUOTES", "NULL",
                               "NULLS", "ALL", "THRU", "THROUGH"})) {
            break;
        }
        any = true;
        if (!advance()) return false;
    }
    return any || fail_here("a value expected");
}

bool Parser::picture(Item &item) {
    const std::string &s = tok_.text;
    item.picture = s;
    // nines counts the 9s and after_v those after V. p_left counts Ps before any 9, p_right Ps
    // after the 9s with no V yet, and count counts all symbols.
    unsigned nines = 0, after_v = 0, p_left = 0, p_right = 0, alpha = 0, count = 0;
    bool v = false, sign = false;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i++];
        std::uint32_t repeat = 1;
        // A symbol may carry a repeat, as in 9(5): up to eight digits and above 0. A repeat with
        // no closing parenthesis is empty and fails as bad.
        if (i < s.size() && s[i] == '(') {
            const std::size_t close = s.find(')', i);
            const std::string n = close == std::string::npos ? "" : s.substr(i + 1, close - i - 1);
            if (!all_digits(n) || n.size() > 8) return fail_here("a bad repeat in PICTURE " + s);
            repeat = static_cast<std::uint32_t>(std::strtoul(n.c_str(), nullptr, 10));
            if (repeat == 0) return fail_here("a repeat of 0 in PICTURE " + s);
            i = close + 1;
        }
        // The symbol total is held to 2^24, so count can't overflow.
        if (count + repeat > (1u << 24)) return fail_here("PICTURE " + s + " is too long");
        count += repeat;
        if (c == 'X' || c == 'A') {
            alpha += repeat;
        } else if (c == '9') {
            if (p_right != 0) return fail_here("9 after P at the right in PICTURE " + s);
            nines += repeat;
            if (v) after_v += repeat;
        } else if (c == 'S' && i == 1 && repeat == 1) {
            sign = true;
        } else if (c == 'V' && !v && repeat == 1) {
            v = true;
        } else if (c == 'P') {
            if (nines == 0)
                p_left += repeat;
            else if (!v)
                p_right += repeat;
            else
                return fail_here("P after the digits right of V in PICTURE " + s);
        } else {
            return fail_here("PICTURE " + s + " holds editing or an unknown symbol");
        }
    }
    if (alpha != 0) {
        if (nines != 0 || sign || v || p_left + p_right != 0)
            return fail_here("PICTURE " + s + " mixes characters and a number");
        item.text = true;
        item.chars = alpha;
        return true;
    }
    if (nines == 0) return fail_here("PICTURE " + s + " has no digit");
    if (nines + p_left + p_right > MAX_DIGITS)
        return fail_here("PICTURE " + s + " has more than 38 digits");
    if (p_right != 0 && v && after_v != 0) return fail_here("PICTURE " + s + " mixes P and V");
    item.digits = nines;
    item.is_signed = sign;
    // 9(3)V99 gives scale 2. 99PP gives -2, the value counted in hundreds. PP99 gives 4, its
    // digits standing after two places of zeros.
    item.scale = p_right != 0  ? -static_cast<int>(p_right)
                 : p_left != 0 ? static_cast<int>(p_left + nines)
                               : static_cast<int>(after_v);
    return true;
}

// Usage and sign go down to the subordinates that give none; then every item is checked.
bool Parser::finish() {
    auto &items = book_->items;
    // A parent is always pushed before its children, so one pass in index order hands usage and
    // sign down through every level.
    for (Item &item : items) {
        if (item.parent >= 0) {
            const Item &parent = items[static_cast<std::size_t>(item.parent)];
            if (!item.usage_given && parent.usage_given) {
                item.usage = parent.usage;
                item.usage_given = true;
            }
            if (!item.sign_given && parent.sign_given) {
                item.sign_given = true;
                item.sign_leading = parent.sign_leading;
                item.sign_separate = parent.sign_separate;
            }
        }
        // A childless group that inherited COMP-1 or COMP-2 becomes elementary here, since place()
        // saw only its own usage.
        if (item.elementary || (item.children.empty() && (item.usage == Usage::float_short ||
                                                          item.usage == Usage::float_long)))
            item.elementary = true;
        const char *fault = nullptr;
        const bool floating = item.usage == Usage::float_short || item.usage == Usage::float_long;
        // The checks run in order, and only the first fault found is reported.
        if (!item.elementary && item.children.empty())
            fault = "an item without PICTURE or subordinates";
        else if (item.parent < 0 && item.occurs)
            fault = "OCCURS on a record of level 01";
        else if (item.elementary && floating && !item.picture.empty())
            fault = "COMP-1 and COMP-2 take no PICTURE";
        else if (item.elementary && item.text && item.usage != Usage::display)
            fault = "a PIC X or A item that is not DISPLAY";
        else if (item.elementary && !item.text && item.digits > MAX_BINARY_DIGITS &&
                 (item.usage == Usage::binary || item.usage == Usage::native))
            fault = "a binary item of more than 18 digits";
        if (fault != nullptr) {
            error_->line = item.line;
            error_->column = item.column;
            error_->reason = fault;
            return false;
        }
    }
    // Text holding only 66 and 88 entries, or no entry, leaves no record.
    if (book_->records.empty()) {
        error_->line = 1;
        error_->column = 1;
        error_->reason = "no entry";
        return false;
    }
    return true;
}

} // namespace

std::uint32_t item_length(const Item &item) {
    // PIC S9(5) with SIGN SEPARATE takes 6 bytes as DISPLAY. 9(5) and 9(4) as packed both take 3
    // bytes, and 9(5) as binary takes 4.
    switch (item.usage) {
    case Usage::display:
        return item.text ? item.chars
                         : item.digits + (item.sign_separate && item.is_signed ? 1 : 0);
    case Usage::packed:
        return item.digits / 2 + 1;
    case Usage::binary:
    case Usage::native:
        return item.digits <= 4 ? 2 : item.digits <= 9 ? 4 : 8;
    case Usage::float_short:
        return 4;
    case Usage::float_long:
        return 8;
    }
    return 0;
}

bool parse_copybook(const std::string &text, Copybook *book, CopybookError *error) {
    *book = Copybook();
    if (text.size() > COPYBOOK_MAX_SIZE) {
        error->line = 1;
        error->column = 1;
        error->reason = "larger than 1 MiB";
        return false;
    }
    Parser parser(text, book, error);
    return parser.run();
}

} // namespace zevrin
