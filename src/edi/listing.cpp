// Listing rows: the same columns in two encodings, each value escaped so that a row stays one
// line whatever bytes the interchange and the paths hold.
#include "edi/listing.h"

#include <cstdint>
#include <cstring>

namespace zevrin {
namespace {

const char HEX[] = "0123456789ABCDEF";
const char HEX_LOWER[] = "0123456789abcdef";

// A run of bytes to escape: a value, a fault or a path.
struct Bytes {
    const unsigned char *data;
    std::size_t size;
};

Bytes bytes_of(const Value &v) {
    return {v.bytes, v.size};
}

Bytes bytes_of(const char *text) {
    return {reinterpret_cast<const unsigned char *>(text), std::strlen(text)};
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// A path cut at LISTING_PATH_MAX bytes, before a UTF-8 character that would not fit whole.
Bytes path_of(const char *path) {
    const auto *p = reinterpret_cast<const unsigned char *>(path);
    std::size_t n = 0;
    while (n <= LISTING_PATH_MAX && p[n] != 0) ++n;
    if (n <= LISTING_PATH_MAX) return {p, n};
    n = LISTING_PATH_MAX;
    while (n > 0 && is_continuation(p[n])) --n;
    return {p, n};
}

// Writes at the end of a row.
// Loops over bytes take the end into a local and give it back: a store through a char
// pointer may alias the row itself, which would have the end read from memory at every byte.
class Row {
  public:
    explicit Row(char *out) : start_(out), p_(out) {}

    void put(char c) { *p_++ = c; }
    void put(const char *text) {
        char *p = p_;
        while (*text != 0) *p++ = *text++;
        p_ = p;
    }
    // Two digits at a time, from the end.
    void number(std::uint64_t n) {
        static constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324"
                                        "25262728293031323334353637383940414243444546474849"
                                        "50515253545556575859606162636465666768697071727374"
                                        "75767778798081828384858687888990919293949596979899";
        char digits[20];
        std::size_t k = sizeof digits;
        while (n >= 100) {
            const std::size_t pair = 2 * static_cast<std::size_t>(n % 100);
            n /= 100;
            digits[--k] = PAIRS[pair + 1];
            digits[--k] = PAIRS[pair];
        }
        if (n >= 10) {
            digits[--k] = PAIRS[2 * n + 1];
            digits[--k] = PAIRS[2 * n];
        } else {
            digits[--k] = static_cast<char>('0' + n);
        }
        const std::size_t len = sizeof digits - k;
        std::memcpy(p_, digits + k, len);
        p_ += len;
    }
    char *end() const { return p_; }
    void end_at(char *p) { p_ = p; }
    std::size_t size() const { return static_cast<std::size_t>(p_ - start_); }

  private:
    char *start_;
    char *p_;
};

// Bytes that go into a row as they are, in either encoding: printable ASCII but for the
// backslash and the double quote (which TSV could keep, but which JSON escapes).
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '\\' && c != '"';
    }
};
constexpr PlainBytes PLAIN;

// The bytes a tab-separated value keeps as they are: all but control bytes and the backslash.
struct TsvPlain {
    bool plain[256] = {};
    constexpr TsvPlain() {
        for (int c = 0x20; c < 0x100; ++c) plain[c] = c != '\\' && c != 0x7F;
    }
};
constexpr TsvPlain TSV_PLAIN;

void tsv(Row &row, Bytes b) {
    char *o = row.end();
    for (std::size_t i = 0; i < b.size; ++i) {
        const unsigned char c = b.data[i];
        if (TSV_PLAIN.plain[c]) {
            *o++ = static_cast<char>(c);
            continue;
        }
        *o++ = '\\';
        if (c == '\t') {
            *o++ = 't';
        } else if (c == '\r') {
            *o++ = 'r';
        } else if (c == '\n') {
            *o++ = 'n';
        } else if (c == '\\') {
            *o++ = '\\';
        } else {
            // The other control bytes, below 0x20, and 0x7F.
            *o++ = 'x';
            *o++ = HEX[c >> 4];
            *o++ = HEX[c & 0xF];
        }
    }
    row.end_at(o);
}

// The length of the valid UTF-8 character at p (at most n bytes there), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_length(const unsigned char *p, std::size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    std::size_t len = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (!is_continuation(p[k])) return 0;
    return len;
}

void json_escape(Row &row, unsigned char c) {
    switch (c) {
    case '"':
        row.put("\\\"");
        return;
    case '\\':
        row.put("\\\\");
        return;
    case '\n':
        row.put("\\n");
        return;
    case '\r':
        row.put("\\r");
        return;
    case '\t':
        row.put("\\t");
        return;
    default:
        row.put("\\u00");
        row.put(HEX_LOWER[c >> 4]);
        row.put(HEX_LOWER[c & 0xF]);
    }
}

void json(Row &row, Bytes b) {
    row.put('"');
    for (std::size_t i = 0; i < b.size;) {
        const unsigned char c = b.data[i];
        if (PLAIN.plain[c]) {
            row.put(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
            json_escape(row, c);
            ++i;
            continue;
        }
        const std::size_t len = utf8_length(b.data + i, b.size - i);
        if (len == 0) {
            // Latin-1: the character of the same number, in UTF-8.
            row.put(static_cast<char>(0xC0 | (c >> 6)));
            row.put(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < len; ++k) row.put(static_cast<char>(b.data[i + k]));
        i += len;
    }
    row.put('"');
}

const char *syntax_name(Syntax s) {
    return s == Syntax::x12 ? "X12" : "EDIFACT";
}

// The columns after the file, in order, with their names; each encoding walks them alike.
template <class Put>
void columns(const MessageInfo &m, RowPart part, Put &&put) {
    if (part == RowPart::place || part == RowPart::all) {
        put.number("offset", m.offset);
        put.number("length", m.length);
    }
    if (part == RowPart::envelope || part == RowPart::all) {
        put.text("syntax", bytes_of(syntax_name(m.syntax)));
        put.text("sender", bytes_of(m.sender));
        put.text("recipient", bytes_of(m.recipient));
        put.text("interchange", bytes_of(m.interchange));
        put.text("group", bytes_of(m.group));
    }
    if (part == RowPart::message || part == RowPart::all) {
        put.text("type", bytes_of(m.type));
        put.text("version", bytes_of(m.version));
        put.text("reference", bytes_of(m.reference));
        put.number("segments", m.segments);
        put.number("test", m.test ? 1 : 0);
        put.text("fault", bytes_of(m.fault));
    }
}

struct TsvColumn {
    Row &row;
    void number(const char *, std::uint64_t n) {
        row.put('\t');
        row.number(n);
    }
    void text(const char *, Bytes b) {
        row.put('\t');
        tsv(row, b);
    }
};

struct JsonColumn {
    Row &row;
    void key(const char *name) {
        row.put(",\"");
        row.put(name);
        row.put("\":");
    }
    void number(const char *name, std::uint64_t n) {
        key(name);
        row.number(n);
    }
    void text(const char *name, Bytes b) {
        key(name);
        json(row, b);
    }
};

} // namespace

const char *tsv_header(bool with_piece) {
    static const char header[] = "piece\tfile\toffset\tlength\tsyntax\tsender\trecipient\t"
                                 "interchange\tgroup\ttype\tversion\treference\tsegments\ttest\t"
                                 "fault\n";
    return with_piece ? header : header + std::strlen("piece\t");
}

std::size_t tsv_prefix(const char *file, const char *piece, char *out) {
    Row row(out);
    if (piece != nullptr) {
        tsv(row, path_of(piece));
        row.put('\t');
    }
    tsv(row, path_of(file));
    return row.size();
}

std::size_t tsv_columns(const MessageInfo &m, char *out, RowPart part) {
    Row row(out);
    columns(m, part, TsvColumn{row});
    if (part == RowPart::message || part == RowPart::all) row.put('\n');
    return row.size();
}

std::size_t tsv_row(const MessageInfo &m, const char *file, const char *piece, char *out) {
    const std::size_t n = tsv_prefix(file, piece, out);
    return n + tsv_columns(m, out + n);
}

std::size_t json_prefix(const char *file, const char *piece, char *out) {
    Row row(out);
    row.put('{');
    if (piece != nullptr) {
        row.put("\"piece\":");
        json(row, path_of(piece));
        row.put(',');
    }
    row.put("\"file\":");
    json(row, path_of(file));
    return row.size();
}

std::size_t json_columns(const MessageInfo &m, char *out, RowPart part) {
    Row row(out);
    columns(m, part, JsonColumn{row});
    if (part == RowPart::message || part == RowPart::all) row.put("}\n");
    return row.size();
}

std::size_t json_row(const MessageInfo &m, const char *file, const char *piece, char *out) {
    const std::size_t n = json_prefix(file, piece, out);
    return n + json_columns(m, out + n);
}

const char *tsv_offsets_header() {
    return "\tinterchange_offset\tgroup_offset\n";
}

std::size_t tsv_offsets(const MessageInfo &m, char *out) {
    Row row(out);
    const std::uint64_t offsets[] = {m.interchange_offset, m.group_offset};
    for (const std::uint64_t at : offsets) {
        row.put('\t');
        if (at != NO_OFFSET) row.number(at);
    }
    row.put('\n');
    return row.size();
}

std::size_t json_offsets(const MessageInfo &m, char *out) {
    Row row(out);
    const std::uint64_t offsets[] = {m.interchange_offset, m.group_offset};
    const char *keys[] = {",\"interchange_offset\":", ",\"group_offset\":"};
    for (int k = 0; k < 2; ++k) {
        row.put(keys[k]);
        if (offsets[k] != NO_OFFSET)
            row.number(offsets[k]);
        else
            row.put("null");
    }
    row.put("}\n");
    return row.size();
}

bool type_listed(const char *types, const Value &type) {
    if (types == nullptr) return true;
    for (const char *p = types;;) {
        const char *end = std::strchr(p, ',');
        const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (len == type.size && std::memcmp(p, type.bytes, len) == 0) return true;
        if (end == nullptr) return false;
        p = end + 1;
    }
}

} // namespace zevrin
