// Decoding record bytes to UTF-8. Each byte decodes alone, so the decoder is a table of 256
// output sequences, built once from the page and the policy; runs of bytes that become one
// byte each take the vector fast path (translate.cpp), the rest the table one by one.
#include "rec/text.h"

#include <algorithm>
#include <cstring>

namespace zevrin {

// The characters that could break a line or hide in one: C0 and C1 controls and DEL, but
// TAB; and bytes with no character at all.
static bool is_control_char(char32_t c) {
    return c == CODEPAGE_UNDEFINED || (c < 0x20 && c != 0x09) || (c >= 0x7F && c <= 0x9F);
}

static unsigned utf8(char32_t c, unsigned char *out) {
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | c >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// The bytes taken one by one after the fast path stops, at first and at most.
constexpr std::size_t SLOW_SPAN = 16;
constexpr std::size_t SLOW_SPAN_MAX = 256;

TextDecoder::TextDecoder(const TextOptions &options) : path_(resolve_path(options.path)) {
    static const char hex[] = "0123456789ABCDEF";
    const bool all = options.control == ControlPolicy::escape_all;
    bool is_single[256];
    bool fours_escaped = true;
    for (unsigned b = 0; b < 256; ++b) {
        // With no page a byte is itself, and only the ASCII controls are controls.
        unsigned from = b;
        if (options.page != nullptr && options.swap_nl && (b == 0x15 || b == 0x25)) from = b ^ 0x30;
        const char32_t c = options.page != nullptr ? options.page->unicode[from] : b;
        const bool control =
            options.page != nullptr ? is_control_char(c) : is_control_char(c) && c < 0x80;
        unsigned char bytes[4] = {};
        unsigned length = 0;
        unsigned flags = control ? CONTROL : 0;
        if (control && options.control == ControlPolicy::fail) {
            flags |= STOP;
        } else if (control && (c == CODEPAGE_UNDEFINED || options.control != ControlPolicy::keep)) {
            bytes[0] = '\\';
            bytes[1] = 'x';
            bytes[2] = static_cast<unsigned char>(hex[b >> 4]);
            bytes[3] = static_cast<unsigned char>(hex[b & 15]);
            length = 4;
            flags |= ESCAPED;
        } else if (all && c == '\\') {
            bytes[0] = bytes[1] = '\\';
            length = 2;
        } else if (options.page == nullptr) {
            bytes[0] = static_cast<unsigned char>(b);
            length = 1;
        } else {
            length = utf8(c, bytes);
        }
        std::memcpy(&sequence_[b], bytes, 4);
        length_[b] = static_cast<unsigned char>(length | flags);
        is_single[b] = length == 1;
        table_.single[b] = bytes[0];
        for (int k = 0; k < 4; ++k) expand_table_.planes[k][b] = bytes[k];
        expand_table_.lengths[b] = static_cast<unsigned char>(length);
        fours_escaped = fours_escaped && (length == 4) == ((flags & ESCAPED) != 0);
    }
    expand_ = fours_escaped && path_ == TextPath::avx512 && expand_supported();
    copy_ = !choose_mark(table_, is_single);
    stops_ = options.control == ControlPolicy::fail;
}

TextDecoder::Result TextDecoder::decode(const unsigned char *in, std::size_t n,
                                        unsigned char *out) {
    if (copy_) {
        if (n > 0) std::memcpy(out, in, n);
        return {out + n, n};
    }
    // Locals, since every store through out may alias the members.
    std::uint64_t escapes = 0;
    const std::uint32_t *const sequence = sequence_;
    const unsigned char *const lengths = length_;
    std::size_t i = 0;
    std::size_t span = SLOW_SPAN;
    while (i < n) {
        const std::size_t fast = translate_prefix(table_, path_, in + i, n - i, out);
        i += fast;
        out += fast;
        // The bytes the fast path left: a stretch of them one by one, whatever they are, so
        // that text with many of them goes about as fast as the table alone. Where the fast
        // path keeps stopping short, the stretches grow.
        span = fast < SLOW_SPAN ? std::min(span * 2, SLOW_SPAN_MAX) : SLOW_SPAN;
        const std::size_t stretch = i + std::min(n - i, span);
        if (expand_) {
            i += expand_prefix(expand_table_, in + i, stretch - i, &out, &escapes);
            if (i < stretch) break; // a byte to stop at
            continue;
        }
        for (; i < stretch; ++i) {
            const unsigned char b = in[i];
            const unsigned length = lengths[b];
            if (stops_ && (length & STOP) != 0) {
                escaped_ += escapes;
                return {out, i};
            }
            std::memcpy(out, &sequence[b], 4);
            out += length & LENGTH;
            escapes += length >> 5;
        }
    }
    escaped_ += escapes;
    return {out, i};
}

} // namespace zevrin
