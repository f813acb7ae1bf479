// UTF-16 and UTF-8, for the Windows command line: names pass through UTF-8 to reach the
// platform's wide calls unchanged. Plain code, so that it is tested on every platform.
#include "platform/platform.h"

namespace zevrin {
namespace {

bool is_high(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void put_code_point(std::uint32_t c, std::string *out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
        return;
    }
    if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    *out += static_cast<char>(0x80 | (c & 0x3F));
}

// One code point from p, or -1 for a byte sequence that is not the shortest encoding of a
// value up to 0x10FFFF; *p moves past what was read.
long take_code_point(const unsigned char **p) {
    const unsigned char lead = *(*p)++;
    if (lead < 0x80) return lead;
    int more = 0;
    std::uint32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        c = lead & 0x07u;
    } else {
        return -1;
    }
    for (int i = 0; i < more; ++i) {
        const unsigned char next = **p;
        if ((next & 0xC0) != 0x80) return -1;
        c = c << 6 | (next & 0x3Fu);
        ++*p;
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF) return -1;
    return static_cast<long>(c);
}

} // namespace

std::string to_utf8(const std::u16string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10 | (text[++i] - 0xDC00u));
        put_code_point(c, &out);
    }
    return out;
}

bool from_utf8(const char *text, std::u16string *out) {
    out->clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const long c = take_code_point(&p);
        if (c < 0) return false;
        const auto code = static_cast<std::uint32_t>(c);
        // A pair encoded as two separate surrogates would decode to the same text as the
        // code point it stands for: only the code point's own encoding is accepted.
        if (is_low(code) && !out->empty() && is_high(out->back())) return false;
        if (code < 0x10000) {
            *out += static_cast<char16_t>(code);
        } else {
            *out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return true;
}

} // namespace zevrin
