// Reading envelopes: three levels (interchange, group, message) of units opened and closed by
// service segments, each trailer checked against what was counted and what its opener said.
#include "edi/envelope.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zevrin {

namespace {

// What the faults call each level's segments and values, by syntax and level.
struct Words {
    const char *opener;
    const char *unit;
    const char *count_label; // for a count that is not a number
    const char *says;        // for a count that is wrong
    const char *counted;
    const char *reference_label;
    const char *opener_label;
};

const Words WORDS[2][3] = {
    {
        {"UNB", "interchange", "UNZ count", "UNZ", "messages", "UNZ reference", "UNB"},
        {"UNG", "group", "UNE count", "UNE", "messages", "UNE reference", "UNG"},
        {"UNH", "message", "UNT count", "UNT", "segments", "UNT reference", "UNH"},
    },
    {
        {"ISA", "interchange", "IEA01", "IEA01", "groups", "IEA02", "ISA13"},
        {"GS", "group", "GE01", "GE01", "transaction sets", "GE02", "GS06"},
        {"ST", "transaction set", "SE01", "SE01", "segments", "SE02", "ST02"},
    },
};

const Words &words(Syntax syntax, int level) {
    return WORDS[syntax == Syntax::x12 ? 1 : 0][level];
}

// Trailers give their count in element 1 and repeat the opener's reference in element 2.
constexpr std::size_t TRAILER_COUNT = 1;
constexpr std::size_t TRAILER_REFERENCE = 2;

// The values of an ISA are fixed-width, padded with blanks.
void read_padded(const SegmentFields &f, std::size_t element, Value *v) {
    f.get(element, 0, v);
    while (v->size > 0 && v->bytes[v->size - 1] == ' ') --v->size;
}

void append(Value *to, const Value &from) {
    for (std::size_t i = 0; i < from.size && to->size < VALUE_MAX; ++i)
        to->bytes[to->size++] = from.bytes[i];
}

// A value a message takes from its interchange or group: empty outside one.
void take(Value *to, bool present, const Value &from) {
    to->size = present ? from.size : 0;
    std::memcpy(to->bytes, from.bytes, to->size);
}

bool equal(const Value &a, const Value &b) {
    return a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0;
}

bool is(const Value &v, const char *text) {
    return v.size == std::strlen(text) && std::memcmp(v.bytes, text, v.size) == 0;
}

// Digits only, leading zeros allowed; a number too big for 64 bits stays at the largest,
// which no count reaches.
bool parse_count(const Value &v, std::uint64_t *n) {
    constexpr std::uint64_t BIGGEST = std::numeric_limits<std::uint64_t>::max();
    if (v.size == 0) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < v.size; ++i) {
        const unsigned char b = v.bytes[i];
        if (b < '0' || b > '9') return false;
        const auto digit = static_cast<std::uint64_t>(b - '0');
        value = value > (BIGGEST - digit) / 10 ? BIGGEST : value * 10 + digit;
    }
    *n = value;
    return true;
}

// A fault text under construction, always NUL-terminated and never longer than FAULT_MAX - 1.
class FaultText {
  public:
    // cppcheck-suppress uninitMemberVar
    FaultText() { text_[0] = 0; }

    FaultText &add(const char *text) {
        while (*text != 0) put(*text++);
        return *this;
    }

    FaultText &add(std::uint64_t n) {
        char digits[20];
        std::size_t k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (k > 0) put(digits[--k]);
        return *this;
    }

    FaultText &add(const Value &v) {
        if (v.size == 0) return add("\"\"");
        std::size_t used = 0;
        for (std::size_t i = 0; i < v.size; ++i) {
            const bool nul = v.bytes[i] == 0;
            used += nul ? 4 : 1;
            if (used > FAULT_VALUE_MAX) return add("...");
            if (nul)
                add("\\x00");
            else
                put(static_cast<char>(v.bytes[i]));
        }
        return *this;
    }

    const char *text() const { return text_; }

  private:
    // NUL-terminated as it grows, so that the rest needs no clearing: one is made for every
    // message whether or not it finds a fault.
    char text_[FAULT_MAX];
    std::size_t size_ = 0;

    void put(char c) {
        if (size_ + 1 >= FAULT_MAX) return;
        text_[size_++] = c;
        text_[size_] = 0;
    }
};

// A unit as the faults name it: "message 17 (UNH at offset 4711)".
void add_unit(FaultText &t, Syntax syntax, int level, const Value &reference,
              std::uint64_t offset) {
    const Words &w = words(syntax, level);
    t.add(w.unit).add(" ").add(reference);
    t.add(" (").add(w.opener).add(" at offset ").add(offset).add(")");
}

// S009: the type, then version, release and agency joined by ':' whatever the component
// separator, as far as the segment has them.
void read_edifact_type(const SegmentFields &f, MessageInfo *m, Value *part) {
    f.get(2, 1, &m->type);
    f.get(2, 2, &m->version);
    for (std::size_t component = 3; component <= 4; ++component) {
        if (!f.get(2, component, part)) break;
        if (m->version.size < VALUE_MAX) m->version.bytes[m->version.size++] = ':';
        append(&m->version, *part);
    }
}

} // namespace

bool read_value(const ServiceSegment &s, std::size_t element, std::size_t component, Value *v) {
    const Separators &sep = s.sep;
    v->size = 0;
    std::size_t e = 0;
    std::size_t c = 1;
    bool found = element == 0 && component <= 1;
    bool released = false;
    for (std::size_t i = 0; i < s.size; ++i) {
        const unsigned char b = s.data[i];
        if (!released) {
            if (sep.has_release && b == sep.release) {
                released = true;
                continue;
            }
            if (b == sep.terminator) break;
            if (b == sep.element) {
                ++e;
                c = 1;
                found = found || (e == element && component <= 1);
                continue;
            }
            if (component != 0 && b == sep.component) {
                ++c;
                found = found || (e == element && c == component);
                continue;
            }
        }
        released = false;
        if (e == element && (component == 0 || c == component) && v->size < VALUE_MAX)
            v->bytes[v->size++] = b;
    }
    return found;
}

void SegmentFields::begin(const Separators &sep) {
    const Separators &t = table_of_;
    if (!table_made_ || t.element != sep.element || t.component != sep.component ||
        t.terminator != sep.terminator || t.has_release != sep.has_release ||
        t.release != sep.release) {
        std::fill(special_, special_ + 256, false);
        special_[sep.element] = special_[sep.component] = special_[sep.terminator] = true;
        if (sep.has_release) special_[sep.release] = true;
        table_of_ = sep;
        table_made_ = true;
    }
    element_count_ = 1;
    separators_ = 0;
    terminated_ = false;
    elements_[0] = {0, 0};
    components_[0][1] = {0, 0};
    component_count_[0] = 1;
}

// Without a release character in it, a segment's values are where they are: the pass only
// finds the separators.
void SegmentFields::parse(const ServiceSegment &whole) {
    // Spans and copies hold the bytes a segment keeps, never more.
    ServiceSegment s = whole;
    s.size = std::min(s.size, SEGMENT_KEEP);
    const Separators &sep = s.sep;
    begin(sep);
    if (sep.has_release && std::memchr(s.data, sep.release, s.size) != nullptr) {
        parse_released(s);
        return;
    }
    values_ = s.data;
    std::size_t e = 0;
    std::size_t c = 1;
    std::size_t i = 0;
    for (; i < s.size; ++i) {
        const unsigned char b = s.data[i];
        if (!special_[b]) continue;
        if (b == sep.terminator) {
            terminated_ = true;
            break;
        }
        const auto at = static_cast<std::uint16_t>(i);
        const auto next = static_cast<std::uint16_t>(i + 1);
        if (b == sep.element) {
            if (e < ELEMENTS) {
                elements_[e].to = at;
                if (c <= COMPONENTS) components_[e][c].to = at;
            }
            ++e;
            ++separators_;
            c = 1;
            if (e < ELEMENTS) {
                elements_[e] = {next, next};
                components_[e][1] = elements_[e];
                component_count_[e] = 1;
                element_count_ = e + 1;
            }
        } else if (e < ELEMENTS) { // the component separator
            if (c <= COMPONENTS) components_[e][c].to = at;
            ++c;
            if (c <= COMPONENTS) {
                components_[e][c] = {next, next};
                component_count_[e] = static_cast<std::uint8_t>(c);
            }
        }
    }
    if (e < ELEMENTS) {
        elements_[e].to = static_cast<std::uint16_t>(i);
        if (c <= COMPONENTS) components_[e][c].to = static_cast<std::uint16_t>(i);
    }
}

// With release characters, the values are copied without them.
void SegmentFields::parse_released(const ServiceSegment &s) {
    const Separators &sep = s.sep;
    values_ = bytes_;
    std::size_t n = 0; // bytes kept in bytes_
    std::size_t e = 0;
    std::size_t c = 1;
    bool released = false;
    const auto close = [&]() {
        if (e >= ELEMENTS) return;
        elements_[e].to = static_cast<std::uint16_t>(n);
        if (c <= COMPONENTS) components_[e][c].to = static_cast<std::uint16_t>(n);
    };
    for (std::size_t i = 0; i < s.size; ++i) {
        const unsigned char b = s.data[i];
        if (!special_[b]) {
            released = false;
            if (e < ELEMENTS) bytes_[n++] = b;
            continue;
        }
        if (!released) {
            if (sep.has_release && b == sep.release) {
                released = true;
                continue;
            }
            if (b == sep.terminator) {
                terminated_ = true;
                break;
            }
            if (b == sep.element) {
                close();
                ++e;
                ++separators_;
                c = 1;
                if (e < ELEMENTS) {
                    elements_[e] = {static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n)};
                    components_[e][1] = elements_[e];
                    component_count_[e] = 1;
                    element_count_ = e + 1;
                }
                continue;
            }
            if (b == sep.component && e < ELEMENTS) {
                if (c <= COMPONENTS) components_[e][c].to = static_cast<std::uint16_t>(n);
                ++c;
                if (c <= COMPONENTS) {
                    components_[e][c] = {static_cast<std::uint16_t>(n + 1),
                                         static_cast<std::uint16_t>(n + 1)};
                    component_count_[e] = static_cast<std::uint8_t>(c);
                }
            }
        }
        released = false;
        // Component separators stay in the whole element's value.
        if (e < ELEMENTS) bytes_[n++] = b;
    }
    close();
}

bool SegmentFields::get(std::size_t element, std::size_t component, Value *v) const {
    v->size = 0;
    if (element >= element_count_ || component > COMPONENTS) return false;
    if (component > component_count_[element]) return false;
    const Span span = component == 0 ? elements_[element] : components_[element][component];
    const std::size_t n = std::min<std::size_t>(span.to - span.from, VALUE_MAX);
    std::memcpy(v->bytes, values_ + span.from, n);
    v->size = n;
    return true;
}

bool read_raw(const ServiceSegment &s, std::size_t element, RawValue *v) {
    const Separators &sep = s.sep;
    v->size = 0;
    std::size_t e = 0;
    bool released = false;
    bool full = false;
    for (std::size_t i = 0; i < s.size; ++i) {
        const unsigned char b = s.data[i];
        if (!released && b == sep.terminator) break;
        if (!released && b == sep.element) {
            if (e++ == element) return true;
            continue;
        }
        released = !released && sep.has_release && b == sep.release;
        if (e != element || full) continue;
        // A release character goes in with the byte it releases, or not at all: alone at the
        // end, it would release the terminator of the segment the value is written into.
        full = v->size + (released ? 2 : 1) > RAW_MAX;
        if (!full) v->bytes[v->size++] = b;
    }
    return e >= element;
}

const ServiceTag *find_service_tag(const unsigned char *b, std::size_t n, const Separators &sep,
                                   const Syntax *inside) {
    static const ServiceTag TAGS[] = {
        {"UNB", Syntax::edifact, interchange_level, true, 5},
        {"UNZ", Syntax::edifact, interchange_level, false, 0},
        {"UNG", Syntax::edifact, group_level, true, 5},
        {"UNE", Syntax::edifact, group_level, false, 0},
        {"UNH", Syntax::edifact, message_level, true, 1},
        {"UNT", Syntax::edifact, message_level, false, 0},
        {"ISA", Syntax::x12, interchange_level, true, 13},
        {"IEA", Syntax::x12, interchange_level, false, 0},
        {"GS", Syntax::x12, group_level, true, 6},
        {"GE", Syntax::x12, group_level, false, 0},
        {"ST", Syntax::x12, message_level, true, 2},
        {"SE", Syntax::x12, message_level, false, 0},
    };
    // Compared byte by byte: this runs for every service segment.
    if (n < 3) return nullptr;
    for (const ServiceTag &t : TAGS) {
        const auto *name = reinterpret_cast<const unsigned char *>(t.name);
        if (b[0] != name[0] || b[1] != name[1]) continue;
        const std::size_t len = name[2] == 0 ? 2 : 3;
        if (len == 3 && b[2] != name[2]) continue;
        if (n <= len || (b[len] != sep.element && b[len] != sep.terminator)) return nullptr;
        const bool foreign =
            inside != nullptr && t.syntax != *inside && !(t.opener && t.level == interchange_level);
        return foreign ? nullptr : &t;
    }
    return nullptr;
}

EnvelopeReader::EnvelopeReader(EnvelopeListener &listener) : listener_(listener) {}

void EnvelopeReader::service(const ServiceSegment &s) {
    // A UNA starts the next interchange wherever it comes, as it does for the cutter, which
    // has already taken its separators: whatever is open ends here. Another UNA may take its
    // place; anything else but a UNB leaves it heading nothing.
    if (s.size >= 3 && std::memcmp(s.data, "UNA", 3) == 0) {
        flush_outside();
        leave_open(interchange_level, "UNA", s.offset);
        una_last_ = true;
        una_offset_ = s.offset;
        return;
    }
    Syntax syntax = Syntax::edifact;
    const Tag *tag = find_service_tag(s.data, s.size, s.sep, any_open(&syntax) ? &syntax : nullptr);
    if (una_last_ && (tag == nullptr || tag->syntax != Syntax::edifact || !tag->opener ||
                      tag->level != interchange_level))
        una_heads_nothing();
    una_last_ = false;
    if (tag == nullptr) {
        content(1, s.offset, s.end);
        return;
    }
    fields_.parse(s);
    flush_outside();
    if (tag->opener)
        open(*tag, s);
    else
        close(*tag, s);
}

void EnvelopeReader::plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) {
    if (una_last_) una_heads_nothing();
    una_last_ = false;
    content(count, first, end);
}

void EnvelopeReader::finish() {
    flush_outside();
    if (una_last_) report(una_offset_, "file ends after a UNA, with no interchange after it");
    // A file of nothing, or of no interchange, is never a sound piece.
    if (!interchange_seen_ && !una_last_) report(0, "no interchange in the file");
    const int inner = innermost(interchange_level);
    if (inner < 0) return;
    const Unit &u = units_[inner];
    FaultText t;
    t.add("file ends inside ");
    add_unit(t, u.syntax, inner, u.reference, u.offset);
    report(u.offset, t.text());
    for (int level = inner; level >= interchange_level; --level)
        if (units_[level].open) end_unit(level);
}

void EnvelopeReader::una_heads_nothing() {
    report(una_offset_, "UNA without a UNB after it");
}

int EnvelopeReader::innermost(Level from) const {
    int level = LEVELS - 1;
    while (level >= from && !units_[level].open) --level;
    return level >= from ? level : -1;
}

bool EnvelopeReader::any_open(Syntax *syntax) const {
    const int level = innermost(interchange_level);
    if (level < 0) return false;
    *syntax = units_[level].syntax;
    return true;
}

void EnvelopeReader::content(std::uint64_t count, std::uint64_t first, std::uint64_t end) {
    if (units_[message_level].open) {
        message_.segments += count;
        message_end_ = end;
        return;
    }
    if (outside_count_ == 0) outside_first_ = first;
    outside_count_ += count;
}

// Segments outside a message come as one fault per run, however the cutter split the run.
void EnvelopeReader::flush_outside() {
    if (outside_count_ == 0) return;
    Syntax syntax = Syntax::edifact;
    any_open(&syntax);
    FaultText t;
    t.add(outside_count_).add(outside_count_ == 1 ? " segment" : " segments");
    t.add(" outside a ").add(words(syntax, message_level).unit);
    report(outside_first_, t.text());
    outside_count_ = 0;
}

void EnvelopeReader::open(const Tag &tag, const ServiceSegment &s) {
    leave_open(tag.level, tag.name, s.offset);
    Unit &u = units_[tag.level];
    u.open = true;
    u.syntax = tag.syntax;
    u.offset = s.offset;
    u.messages = 0;
    u.groups = 0;
    if (tag.syntax == Syntax::x12 && tag.level == interchange_level)
        read_padded(fields_, tag.reference, &u.reference);
    else
        fields_.get(tag.reference, 0, &u.reference);
    // Compared whole or not at all: a reference cut to VALUE_MAX is refused.
    u.long_reference = !fields_.whole(tag.reference);
    if (u.long_reference) report_long_reference(tag.name, s.offset);
    if (tag.level == interchange_level)
        open_interchange();
    else if (tag.level == group_level)
        open_group(tag, s);
    else
        open_message(tag, s);
    if (s.cut_short) report_long(tag.name, s.offset);
}

void EnvelopeReader::open_interchange() {
    interchange_seen_ = true;
    Value test;
    if (units_[interchange_level].syntax == Syntax::x12) {
        read_padded(fields_, 6, &sender_);
        read_padded(fields_, 8, &recipient_);
        read_padded(fields_, 15, &test);
        test_ = is(test, "T");
    } else {
        fields_.get(2, 1, &sender_);
        fields_.get(3, 1, &recipient_);
        fields_.get(11, 0, &test);
        test_ = is(test, "1");
    }
}

void EnvelopeReader::open_group(const Tag &tag, const ServiceSegment &s) {
    if (tag.syntax == Syntax::x12)
        fields_.get(8, 0, &group_version_);
    else
        group_version_.size = 0;
    Unit &interchange = units_[interchange_level];
    if (interchange.open) {
        ++interchange.groups;
        return;
    }
    FaultText t;
    report(s.offset, t.add(tag.name).add(" outside an interchange").text());
}

void EnvelopeReader::open_message(const Tag &tag, const ServiceSegment &s) {
    Unit &interchange = units_[interchange_level];
    Unit &group = units_[group_level];
    MessageInfo &m = message_;
    m.offset = s.offset;
    m.length = 0;
    m.syntax = tag.syntax;
    take(&m.sender, interchange.open, sender_);
    take(&m.recipient, interchange.open, recipient_);
    take(&m.interchange, interchange.open, interchange.reference);
    m.test = interchange.open && test_;
    take(&m.group, group.open, group.reference);
    m.interchange_offset = interchange.open ? interchange.offset : NO_OFFSET;
    m.group_offset = group.open ? group.offset : NO_OFFSET;
    take(&m.reference, true, units_[message_level].reference);
    m.segments = 1;
    m.fault[0] = 0;
    message_end_ = s.end;
    if (tag.syntax == Syntax::x12) {
        fields_.get(1, 0, &m.type);
        take(&m.version, group.open, group_version_);
    } else {
        read_edifact_type(fields_, &m, &said_);
    }
    if (interchange.open) ++interchange.messages;
    if (group.open) ++group.messages;
    FaultText t;
    if (!interchange.open)
        report(s.offset, t.add(tag.name).add(" outside an interchange").text());
    else if (tag.syntax == Syntax::x12 && !group.open)
        report(s.offset, t.add(tag.name).add(" outside a group").text());
}

void EnvelopeReader::close(const Tag &tag, const ServiceSegment &s) {
    Unit &u = units_[tag.level];
    if (!u.open) {
        // A stray trailer is a segment like any other of the message it came in.
        if (units_[message_level].open) content(1, s.offset, s.end);
        FaultText t;
        t.add(tag.name).add(" without ").add(words(tag.syntax, tag.level).opener);
        report(s.offset, t.text());
        return;
    }
    leave_open(static_cast<Level>(tag.level + 1), tag.name, s.offset);
    if (tag.level == message_level) content(1, s.offset, s.end);
    // Of a trailer longer than any real one, only what was kept whole is checked.
    if (s.cut_short) report_long(tag.name, s.offset);
    if (fields_.ended(TRAILER_COUNT)) check_count(tag, s);
    if (fields_.ended(TRAILER_REFERENCE)) check_reference(tag, s);
    end_unit(tag.level);
}

void EnvelopeReader::check_count(const Tag &tag, const ServiceSegment &s) {
    const Unit &u = units_[tag.level];
    const Words &w = words(tag.syntax, tag.level);
    const char *noun = w.counted;
    std::uint64_t counted = u.messages;
    if (tag.level == message_level) {
        counted = message_.segments;
    } else if (tag.level == interchange_level && (tag.syntax == Syntax::x12 || u.groups > 0)) {
        counted = u.groups;
        noun = "groups";
    }
    Value &said = said_;
    fields_.get(TRAILER_COUNT, 0, &said);
    std::uint64_t n = 0;
    FaultText t;
    if (!parse_count(said, &n)) {
        report(s.offset, t.add(w.count_label).add(" ").add(said).add(" is not a number").text());
    } else if (n != counted) {
        // Every noun is a plural in s: "1 segment", "2 segments".
        char named[32];
        std::snprintf(named, sizeof named, "%.*s",
                      static_cast<int>(std::strlen(noun) - (n == 1 ? 1 : 0)), noun);
        t.add(w.says).add(" says ").add(said).add(" ").add(named).add(", counted ").add(counted);
        report(s.offset, t.text());
    }
}

void EnvelopeReader::check_reference(const Tag &tag, const ServiceSegment &s) {
    const Unit &u = units_[tag.level];
    if (!fields_.whole(TRAILER_REFERENCE)) {
        report_long_reference(tag.name, s.offset);
        return;
    }
    if (u.long_reference) return;
    Value &said = said_;
    fields_.get(TRAILER_REFERENCE, 0, &said);
    if (equal(said, u.reference)) return;
    const Words &w = words(tag.syntax, tag.level);
    FaultText t;
    t.add(w.reference_label).add(" ").add(said).add(" does not match ");
    report(s.offset, t.add(w.opener_label).add(" ").add(u.reference).text());
}

void EnvelopeReader::report_long(const char *tag, std::uint64_t offset) {
    FaultText t;
    report(
        offset,
        t.add(tag).add(" is longer than ").add(std::uint64_t{SEGMENT_KEEP}).add(" bytes").text());
}

void EnvelopeReader::report_long_reference(const char *tag, std::uint64_t offset) {
    FaultText t;
    t.add("reference longer than ").add(std::uint64_t{VALUE_MAX}).add(" bytes in ").add(tag);
    report(offset, t.text());
}

// An opener, or a trailer of an outer unit, leaves whatever is open from level from on: one
// fault names the innermost of it, and all of it ends there.
void EnvelopeReader::leave_open(Level from, const char *tag, std::uint64_t offset) {
    const int inner = innermost(from);
    if (inner < 0) return;
    const Unit &u = units_[inner];
    FaultText t;
    t.add(tag).add(" while ");
    add_unit(t, u.syntax, inner, u.reference, u.offset);
    report(offset, t.add(" is open").text());
    for (int level = inner; level >= from; --level)
        if (units_[level].open) end_unit(level);
}

void EnvelopeReader::end_unit(int level) {
    units_[level].open = false;
    if (level != message_level) return;
    message_.length = message_end_ - message_.offset;
    listener_.message(message_);
}

// A fault inside a message is also the message's first fault, if it has none yet.
void EnvelopeReader::report(std::uint64_t offset, const char *what) {
    if (units_[message_level].open && message_.fault[0] == 0) {
        const std::size_t n = std::min(std::strlen(what), FAULT_MAX - 1);
        std::memcpy(message_.fault, what, n);
        message_.fault[n] = 0;
    }
    listener_.fault(offset, what);
}

} // namespace zevrin
