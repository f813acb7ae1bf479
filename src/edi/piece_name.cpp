// Piece names: the template's fields filled in, every value from the data made a plain file
// name of a bounded length.
#include "edi/piece_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zevrin {
namespace {

bool name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

const char *const FIELDS[] = {"base",        "n",      "type",     "reference",
                              "interchange", "sender", "recipient"};
enum Field {
    base_field,
    n_field,
    type_field,
    reference_field,
    interchange_field,
    sender_field,
    recipient_field,
    no_field
};

// The field named from p (just after a {) to its }, and where that } is.
Field field_at(const char *p, const char **close) {
    *close = std::strchr(p, '}');
    if (*close == nullptr) return no_field;
    const auto len = static_cast<std::size_t>(*close - p);
    for (int f = 0; f < no_field; ++f)
        if (std::strlen(FIELDS[f]) == len && std::strncmp(FIELDS[f], p, len) == 0)
            return static_cast<Field>(f);
    return no_field;
}

// Appends n bytes to the path at to, of which *at are used, within PATH_SIZE (its NUL
// included).
void add_text(char *to, std::size_t *at, const char *text, std::size_t n) {
    const std::size_t fit = std::min(n, PATH_SIZE - 1 - *at);
    std::memcpy(to + *at, text, fit);
    *at += fit;
    to[*at] = 0;
}

// A device's name on Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), whole or
// before a dot, whatever its case: a file of that name there is the device, which would take
// the piece's bytes.
bool device_name(const unsigned char *b, std::size_t n) {
    std::size_t stem = 0;
    while (stem < n && b[stem] != '.') ++stem;
    if (stem != 3 && stem != 4) return false;
    char up[5] = {};
    for (std::size_t i = 0; i < stem; ++i)
        up[i] = static_cast<char>(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 'a' + 'A' : b[i]);
    if (stem == 3)
        return std::strcmp(up, "CON") == 0 || std::strcmp(up, "PRN") == 0 ||
               std::strcmp(up, "AUX") == 0 || std::strcmp(up, "NUL") == 0;
    return (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) && up[3] >= '1' &&
           up[3] <= '9';
}

// A value from the data, as a plain name: cut to NAME_FIELD_MAX bytes, any byte but letters,
// digits, ., _ and - written _, and so is a leading . or - (no hidden file, no option to a
// command downstream), . or .. whole, and a value that is empty; a device's name gets a _
// before it.
void add_field(char *to, std::size_t *at, const Value &value) {
    const std::size_t n = std::min(value.size, NAME_FIELD_MAX);
    const bool dots = (n == 1 || n == 2) && value.bytes[0] == '.' && value.bytes[n - 1] == '.';
    if (n == 0 || dots) {
        add_text(to, at, "_", 1);
        return;
    }
    if (device_name(value.bytes, n)) add_text(to, at, "_", 1);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = value.bytes[i];
        const bool leading = i == 0 && (b == '.' || b == '-');
        const char c = name_byte(b) && !leading ? static_cast<char>(b) : '_';
        add_text(to, at, &c, 1);
    }
}

// A folder and the slash after it, unless it ends with one.
void add_folder(char *to, std::size_t *at, const char *dir) {
    const std::size_t len = std::strlen(dir);
    add_text(to, at, dir, len);
    if (len == 0 || dir[len - 1] != '/') add_text(to, at, "/", 1);
}

} // namespace

const char *template_fault(const char *name) {
    if (*name == 0) return "--name takes a file name, not";
    for (const char *p = name; *p != 0; ++p) {
        if (*p == '/' || *p == '\\') return "--name takes a file name, without / or \\";
        if (*p != '{') continue;
        const char *close = nullptr;
        if (field_at(p + 1, &close) == no_field)
            return "--name knows the fields {base}, {n}, {type}, {reference}, {interchange}, "
                   "{sender} and {recipient}; not in";
        p = close;
    }
    return nullptr;
}

void PieceNamer::input(const char *file) {
    const char *last = file;
    for (const char *p = file; *p != 0; ++p) {
#ifdef _WIN32
        // A folder there ends at either slash, or a drive's colon.
        if (*p == '\\' || *p == ':') last = p + 1;
#endif
        if (*p == '/') last = p + 1;
    }
    if (std::strcmp(file, "-") == 0) last = "stdin";
    std::size_t len = 0;
    add_text(base_, &len, last, std::strlen(last));
    char *dot = std::strrchr(base_, '.');
    if (dot != nullptr && dot != base_) *dot = 0;
}

void PieceNamer::make(std::uint64_t n, const NameFields &fields, char *shown, char *opened) const {
    std::size_t shown_len = 0;
    std::size_t opened_len = 0;
    shown[0] = opened[0] = 0;
    if (dir_text_ != nullptr) {
        add_folder(shown, &shown_len, dir_text_);
        add_folder(opened, &opened_len, dir_name_);
    }
    expand(name_text_, n, fields, shown, &shown_len);
    expand(name_name_, n, fields, opened, &opened_len);
}

void PieceNamer::expand(const char *tmpl, std::uint64_t n, const NameFields &fields, char *to,
                        std::size_t *at) const {
    for (const char *p = tmpl; *p != 0; ++p) {
        const char *close = nullptr;
        const Field f = *p == '{' ? field_at(p + 1, &close) : no_field;
        if (f == no_field) {
            add_text(to, at, p, 1);
            continue;
        }
        p = close;
        if (f == base_field) {
            add_text(to, at, base_, std::strlen(base_));
        } else if (f == n_field) {
            char number[24];
            const int len =
                std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(n));
            add_text(to, at, number, static_cast<std::size_t>(len));
        } else {
            const Value *named[] = {&fields.type, &fields.reference, &fields.interchange,
                                    &fields.sender, &fields.recipient};
            add_field(to, at, *named[f - type_field]);
        }
    }
}

} // namespace zevrin
