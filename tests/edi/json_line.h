// A strict reader of the JSON lines zevrin-edi's listing writes: one object whose values are
// strings, non-negative integers or null. Anything else, or anything malformed, is refused, so that
// a test comparing what it reads also proves the line is valid JSON.
#ifndef ZEVRIN_TEST_EDI_JSON_LINE_H
#define ZEVRIN_TEST_EDI_JSON_LINE_H

#include <cstdint>
#include <map>
#include <string>

namespace zevrin_test {

// A value is a string when both flags are false. Only text or number is meaningful, depending on
// the flags.
struct JsonValue {
    bool is_number = false;
    bool is_null = false;
    std::uint64_t number = 0;
    std::string text; // UTF-8
};

using JsonObject = std::map<std::string, JsonValue>;

// Its state is a reference to the line and a read position. It is built only inside parse.
class JsonLine {
  public:
    // Reads one object that fills the whole of line (blanks around tokens allowed, as JSON
    // allows them). Returns false on anything malformed, a repeated key included.
    static bool parse(const std::string &line, JsonObject *object) {
        // p refers to line, so it is used only within this call.
        JsonLine p(line);
        // The object is cleared first, so after a false return it holds only the pairs read before
        // the failure.
        object->clear();
        p.blanks();
        if (!p.eat('{')) return false;
        p.blanks();
        if (p.eat('}')) return p.at_end();
        for (;;) {
            std::string key;
            JsonValue value;
            p.blanks();
            if (!p.string(&key)) return false;
            p.blanks();
            if (!p.eat(':')) return false;
            p.blanks();
            if (!p.value(&value)) return false;
            // emplace does not replace an existing key, so a repeated key makes the whole line
            // fail.
            if (!object->emplace(key, value).second) return false;
            p.blanks();
            if (p.eat('}')) return p.at_end();
            // After a comma the loop needs a key string, so a trailing comma as in "{\"a\":1,}" is
            // refused there.
            if (!p.eat(',')) return false;
        }
    }

  private:
    explicit JsonLine(const std::string &s) : s_(s) {}

    const std::string &s_;
    std::size_t i_ = 0;

    // Past the end this returns 0. A NUL byte inside the line also reads as 0, so callers test
    // more() to tell the two apart.
    unsigned char peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
    bool more() const { return i_ < s_.size(); }
    bool eat(char c) {
        if (!more() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    // Only the four whitespace bytes that JSON allows are skipped.
    void blanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++i_;
    }
    bool at_end() {
        blanks();
        return !more();
    }

    // The kind is chosen by the first byte. Anything that is neither '"' nor 'n' is tried as a
    // number, so true and -1 fail there. For "nulls" the four letters match, and the 's' then
    // fails at the caller, which needs '}' or ','.
    bool value(JsonValue *v) {
        if (peek() == '"') return string(&v->text);
        if (peek() == 'n') {
            v->is_null = true;
            for (const char c : std::string("null"))
                if (!eat(c)) return false;
            return true;
        }
        v->is_number = true;
        return number(&v->number);
    }

    // Digits without a leading zero (but 0 itself), no sign, fraction or exponent; within 64
    // bits.
    bool number(std::uint64_t *n) {
        if (!more() || peek() < '0' || peek() > '9') return false;
        // A leading 0 must stand alone, so "01" is refused.
        if (peek() == '0') {
            ++i_;
            *n = 0;
            return !(more() && peek() >= '0' && peek() <= '9');
        }
        *n = 0;
        while (more() && peek() >= '0' && peek() <= '9') {
            const unsigned digit = peek() - '0';
            // n*10+digit fits in 64 bits exactly when n <= (UINT64_MAX-digit)/10. With n =
            // 1844674407370955161, digit 5 passes and gives the maximum, while digit 6 fails
            // because (UINT64_MAX-6)/10 is 1844674407370955160.
            if (*n > (UINT64_MAX - digit) / 10) return false;
            *n = *n * 10 + digit;
            ++i_;
        }
        return true;
    }

    bool string(std::string *out) {
        if (!eat('"')) return false;
        for (;;) {
            if (!more()) return false;
            const unsigned char c = peek();
            if (c == '"') {
                ++i_;
                return true;
            }
            // A raw byte below 0x20, a tab included, must be escaped, so it is refused here.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (!escape(out)) return false;
            } else if (!utf8(out)) {
                return false;
            }
        }
    }

    bool escape(std::string *out) {
        // Pairs of bytes: the letter after the backslash, then the byte it stands for. The loop
        // steps by two and stops at the NUL.
        const char *const simple = "\"\"\\\\//b\bf\fn\nr\rt\t";
        if (!more()) return false;
        const char c = s_[i_++];
        for (const char *e = simple; *e != 0; e += 2) {
            if (c == e[0]) {
                *out += e[1];
                return true;
            }
        }
        if (c != 'u') return false;
        unsigned code = 0;
        if (!hex4(&code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false; // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!eat('\\') || !eat('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(code, out);
        return true;
    }

    bool hex4(unsigned *code) {
        *code = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = peek();
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (!more() || digit < 0) return false;
            *code = *code * 16 + static_cast<unsigned>(digit);
            ++i_;
        }
        return true;
    }

    static void put_utf8(unsigned code, std::string *out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One character as it stands, which must be valid UTF-8: no overlong form, no surrogate,
    // nothing above U+10FFFF.
    bool utf8(std::string *out) {
        const unsigned char b = peek();
        std::size_t len = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0, C1 and F5 to FF fall through to the refusal, as do continuation bytes in lead
        // position. The narrowed ranges for the second byte shut out overlong forms after E0 and
        // F0, surrogates after ED, and code points above U+10FFFF after F4.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            low = b == 0xE0 ? 0xA0 : low;
            high = b == 0xED ? 0x9F : high;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            low = b == 0xF0 ? 0x90 : low;
            high = b == 0xF4 ? 0x8F : high;
        } else if (b >= 0x80) {
            return false;
        }
        // A sequence cut off by the end of the line is refused.
        if (i_ + len > s_.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s_[i_ + k]);
            // Only the second byte has a narrowed range. The bytes after it only need to be in 80
            // to BF.
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
        }
        // Valid bytes are copied as they stand, not re-encoded.
        out->append(s_, i_, len);
        i_ += len;
        return true;
    }
};

} // namespace zevrin_test

#endif
