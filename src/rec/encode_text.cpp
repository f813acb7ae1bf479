// Encoding UTF-8 text into a code page: the way back from the decoder. A character the page
// lacks, malformed UTF-8 and a malformed escape are faults, never replaced by anything.
#include "rec/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zevrin {

TextEncoder::TextEncoder(const EncodeOptions &options)
    : page_(options.page), unescape_(options.unescape), path_(resolve_path(options.path)) {
    std::fill(std::begin(latin_), std::end(latin_), static_cast<short>(-1));
    for (unsigned b = 0; b < 256 && page_ != nullptr; ++b) {
        unsigned from = b;
        if (options.swap_nl && (b == 0x15 || b == 0x25)) from = b ^ 0x30;
        const char32_t c = page_->unicode[from];
        if (c == CODEPAGE_UNDEFINED) continue;
        if (c < 0x100)
            latin_[c] = static_cast<short>(b);
        else
            others_[others_count_++] = static_cast<std::uint32_t>(c) << 8 | b;
    }
    std::sort(others_, others_ + others_count_);
    bool is_single[256];
    for (unsigned c = 0; c < 256; ++c) {
        is_single[c] = !(unescape_ && c == '\\');
        if (page_ == nullptr) {
            table_.single[c] = static_cast<unsigned char>(c);
        } else {
            is_single[c] = c < 0x80 && is_single[c] && latin_[c] >= 0;
            table_.single[c] = static_cast<unsigned char>(is_single[c] ? latin_[c] : 0);
        }
    }
    copy_ = !choose_mark(table_, is_single);
}

void TextEncoder::set_fault(EncodeFault::Kind kind, std::uint64_t column, char32_t c) {
    if (fault_.kind != EncodeFault::none) return;
    fault_.kind = kind;
    fault_.column = column;
    fault_.character = c;
}

unsigned char *TextEncoder::encode_char(char32_t c, unsigned char *out) {
    int byte = -1;
    if (c < 0x100) {
        byte = latin_[c];
    } else {
        const std::uint32_t key = static_cast<std::uint32_t>(c) << 8;
        const std::uint32_t *begin = others_;
        const std::uint32_t *end = begin + others_count_;
        const std::uint32_t *at = std::lower_bound(begin, end, key);
        if (at != end && *at >> 8 == c) byte = static_cast<int>(*at & 0xFF);
    }
    if (byte < 0) {
        set_fault(EncodeFault::unmapped, open_column_, c);
        return out;
    }
    *out = static_cast<unsigned char>(byte);
    return out + 1;
}

static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// After a backslash: \\ is a backslash, \xHH the byte HH (either case), \e nothing at all:
// the mark of a record of no bytes, since a line with nothing else in it makes one. Anything
// else is a fault, and the byte that broke the escape is read again on its own (*again).
unsigned char *TextEncoder::feed_escape(unsigned char byte, unsigned char *out, bool *again) {
    const unsigned state = escape_;
    escape_ = 0;
    if (state == 1 && byte == '\\') {
        ++column_;
        return page_ == nullptr ? (*out = '\\', out + 1) : encode_char('\\', out);
    }
    if (state == 1 && byte == 'e') {
        ++column_;
        return out;
    }
    if (state == 1 && byte == 'x') {
        ++column_;
        escape_ = 2;
        return out;
    }
    const int digit = hex_value(byte);
    if (state >= 2 && digit >= 0) {
        ++column_;
        escape_value_ = escape_value_ * 16 + static_cast<unsigned>(digit);
        if (state == 2) {
            escape_ = 3;
            return out;
        }
        *out = static_cast<unsigned char>(escape_value_);
        return out + 1;
    }
    set_fault(EncodeFault::bad_escape, open_column_);
    *again = true;
    return out;
}

// A byte of UTF-8 inside a sequence, or a lead byte. A byte that cannot continue the open
// sequence ends it as a fault and is read again on its own (*again).
unsigned char *TextEncoder::feed_utf8(unsigned char byte, unsigned char *out, bool *again) {
    if (pending_ > 0) {
        if (byte < lower_ || byte > upper_) {
            // The next sequence starts afresh: its range is not this one's.
            pending_ = 0;
            lower_ = 0x80;
            upper_ = 0xBF;
            set_fault(EncodeFault::invalid_utf8, open_column_);
            *again = true;
            return out;
        }
        partial_ = partial_ << 6 | (byte & 0x3F);
        lower_ = 0x80;
        upper_ = 0xBF;
        return --pending_ == 0 ? encode_char(partial_, out) : out;
    }
    open_column_ = ++column_;
    if (byte >= 0xC2 && byte <= 0xDF) {
        pending_ = 1;
        partial_ = byte & 0x1F;
        lower_ = 0x80;
        upper_ = 0xBF;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        pending_ = 2;
        partial_ = byte & 0x0F;
        lower_ = byte == 0xE0 ? 0xA0 : 0x80; // no overlong form
        upper_ = byte == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        pending_ = 3;
        partial_ = byte & 0x07;
        lower_ = byte == 0xF0 ? 0x90 : 0x80; // no overlong form
        upper_ = byte == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else if (byte < 0x80) {
        return encode_char(byte, out);
    } else {
        set_fault(EncodeFault::invalid_utf8, open_column_);
    }
    return out;
}

unsigned char *TextEncoder::feed(unsigned char byte, unsigned char *out) {
    for (bool again = true; again;) {
        again = false;
        if (escape_ != 0) {
            out = feed_escape(byte, out, &again);
        } else if (pending_ == 0 && unescape_ && byte == '\\') {
            open_column_ = ++column_;
            escape_ = 1;
            escape_value_ = 0;
        } else if (page_ == nullptr) {
            ++column_;
            *out++ = byte;
        } else {
            out = feed_utf8(byte, out, &again);
        }
    }
    return out;
}

unsigned char *TextEncoder::encode(const unsigned char *in, std::size_t n, unsigned char *out) {
    if (copy_) {
        if (n > 0) std::memcpy(out, in, n);
        column_ += n;
        return out + n;
    }
    std::size_t i = 0;
    while (i < n) {
        if (escape_ == 0 && pending_ == 0) {
            const std::size_t fast = translate_prefix(table_, path_, in + i, n - i, out);
            i += fast;
            out += fast;
            column_ += fast;
        }
        // As in the decoder: one by one until eight bytes in a row were plain ASCII.
        for (unsigned run = 0; i < n && run < 8; ++i) {
            const unsigned char byte = in[i];
            const bool plain = escape_ == 0 && pending_ == 0 && table_.single[byte] != table_.mark;
            out = feed(byte, out);
            run = plain ? run + 1 : 0;
        }
    }
    return out;
}

EncodeFault TextEncoder::end_line() {
    if (pending_ > 0) set_fault(EncodeFault::invalid_utf8, open_column_);
    if (escape_ != 0) set_fault(EncodeFault::bad_escape, open_column_);
    const EncodeFault line = fault_;
    fault_ = EncodeFault();
    pending_ = 0;
    escape_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
    column_ = 0;
    return line;
}

} // namespace zevrin
