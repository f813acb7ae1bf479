// CSV (RFC 4180), TSV and JSON lines from the fields of each record.
#include "rec/copybook/writer.h"

#include <cstring>
#include <map>

namespace zevrin {

namespace {

// Text fields are converted this many bytes at a time: escaped, a chunk's text fits the
// largest window of the sink.
constexpr std::size_t CHUNK = 2048;
static_assert(6 * (CHUNK * TextField::MAX_EXPANSION + TextField::SLACK) <= OutputSink::MAX_ROOM,
              "an escaped chunk fits a window");
// A literal of JSON up to this long is copied as a block of this size.
constexpr std::size_t LITERAL_COPY = 32;
// _faults holds at most this much; the rest is counted but not named.
constexpr std::size_t FAULTS_MAX = 1024;

const char HEX[] = "0123456789ABCDEF";

} // namespace

// room() grants at most MAX_ROOM bytes, so a long block goes in pieces: 150000 bytes go as 65536,
// 65536 and 18928.
void OutBuffer::put(const char *p, std::size_t n) {
    while (n > 0) {
        const std::size_t k = n < OutputSink::MAX_ROOM ? n : OutputSink::MAX_ROOM;
        std::memcpy(room(k), p, k);
        cur_ += k;
        p += k;
        n -= k;
    }
}

TableWriter::TableWriter(const Layout &layout, const Views &views, TextField &text,
                         TableFormat format, const char *eol)
    : layout_(layout), views_(views), text_(text), format_(format), eol_(eol),
      scratch_(CHUNK * TextField::MAX_EXPANSION + TextField::SLACK),
      first_of_table_(layout.tables.size(), UINT32_MAX) {
    // Walking the steps from the end leaves in each slot the lowest step of its table. A step with
    // table 0 is in none, and a table with no step keeps UINT32_MAX.
    for (std::size_t s = layout.steps.size(); s-- > 0;)
        if (layout.steps[s].table != 0)
            first_of_table_[layout.steps[s].table - 1u] = static_cast<std::uint32_t>(s);
    // fault() stops adding once the text reaches FAULTS_MAX, but its last entry and the "; ..."
    // can run past it, so capacity is reserved above the cap.
    faults_.reserve(FAULTS_MAX + 64);
    // Each byte value is converted alone, once, to fill the tables that text() uses for short
    // fields and to decide which bytes force a field through the escaping path.
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::size_t m = text_.convert_unwritten(&byte, 1, scratch_.data());
        // A byte is special when any byte of its converted text is one the format must escape. A
        // refused byte (SIZE_MAX) skips this loop and is caught just below.
        for (std::size_t i = 0; m != SIZE_MAX && i < m; ++i) {
            const auto c = static_cast<unsigned char>(scratch_[i]);
            if (format == TableFormat::csv && (c == ',' || c == '"' || c == '\r' || c == '\n'))
                special_[b] = true;
            if (format == TableFormat::tsv && (c == '\t' || c == '\r' || c == '\n'))
                special_[b] = true;
            if (format == TableFormat::jsonl && (c == '"' || c == '\\' || c < 0x20))
                special_[b] = true;
        }
        // A refused byte, or one whose text is longer than the four bytes of a text_of_ slot, can
        // only take the converter's path, so it is marked special too.
        if (m == SIZE_MAX || m > 4) {
            special_[b] = true;
            continue;
        }
        // The text lands in the low-addressed bytes of the slot. text() copies all four bytes and
        // then advances by length_of_, so bytes past the length are overwritten by what follows.
        std::memcpy(&text_of_[b], scratch_.data(), m);
        length_of_[b] = static_cast<std::uint8_t>(m);
        escape_[b] = m == 4 && scratch_[0] == '\\' && scratch_[1] == 'x';
    }
    // specials_ counts every special byte, but the post-increment stores one only while the count
    // was below the list's size, so just the first four are kept. A count above four tells text()
    // to scan the table instead.
    for (unsigned b = 0; b < 256; ++b)
        if (special_[b] && specials_++ < sizeof special_list_)
            special_list_[specials_ - 1] = static_cast<unsigned char>(b);
    // Only JSON lines uses scripts: one per view, built once here and replayed for every record.
    if (format == TableFormat::jsonl) {
        for (std::size_t v = 0; v < views.size(); ++v) build_script(v);
        pool_.append(LITERAL_COPY, '\0'); // room for the block copy of the last literal
    }
}

// Adjacent literals share one op when the last op is text ending at the pool's end, so "{"
// followed by "\"A\":" becomes one op of five bytes. An op before barrier_ is never grown: a jump
// lands just after it, and any text added to it would be skipped along with it.
void TableWriter::literal(std::vector<JsonOp> *ops, const std::string &s) {
    // An empty string adds nothing, so no text op has length zero.
    if (s.empty()) return;
    if (ops->size() > barrier_ && ops->back().kind == JsonOp::text &&
        ops->back().a + ops->back().b == pool_.size()) {
        ops->back().b += static_cast<std::uint32_t>(s.size());
    } else {
        ops->push_back({JsonOp::text, static_cast<std::uint32_t>(pool_.size()),
                        static_cast<std::uint32_t>(s.size()), 0});
    }
    // The text always goes to the end of the pool, which keeps a merged op's bytes contiguous.
    pool_ += s;
}

// The ops of a view: the fields in the order the layout's steps were made, which is the
// order of the copybook with each table's occurrences in turn.
void TableWriter::build_script(std::size_t view) {
    // Each view's ops start empty, so barrier_ from the previous view no longer applies. cursor
    // walks the steps in their order, one per elementary occurrence, whatever the view includes.
    Script script;
    barrier_ = 0;
    std::size_t cursor = 0, included = 0;
    bool first = true;
    literal(&script.ops, "{");
    for (int r : layout_.book.records) {
        const Item &top = layout_.book.items[static_cast<std::size_t>(r)];
        // A level-01 field or table becomes a member under its own name. A level-01 group gives
        // its members to the top object directly, so its own name is no key. The script opens the
        // top object, and record() closes it after _faults.
        if (top.elementary || top.occurs)
            child(view, r, &first, &cursor, &script.ops, &included);
        else
            members(view, r, &first, &cursor, &script.ops, &included);
    }
    // members is true once any member was kept, so record() knows whether _faults needs a leading
    // comma.
    script.members = !first;
    scripts_.push_back(std::move(script));
}

// NOLINTNEXTLINE(misc-no-recursion): as deep as the copybook's levels, 49 at most
void TableWriter::members(std::size_t view, int item, bool *first, std::size_t *cursor,
                          std::vector<JsonOp> *ops, std::size_t *included) {
    // An unnamed group without OCCURS has no key of its own: its parts join the enclosing object
    // as if they were its members.
    for (int c : layout_.places[static_cast<std::size_t>(item)].parts) {
        const Item &it = layout_.book.items[static_cast<std::size_t>(c)];
        if (it.name.empty() && !it.elementary && !it.occurs)
            members(view, c, first, cursor, ops, included); // a FILLER group: its fields
        else
            child(view, c, first, cursor, ops, included);
    }
}

// One item as a member of its group's object, left out when none of its fields is in view.
// NOLINTNEXTLINE(misc-no-recursion): as deep as the copybook's levels, 49 at most
void TableWriter::child(std::size_t view, int item, bool *first, std::size_t *cursor,
                        std::vector<JsonOp> *ops, std::size_t *included) {
    const Item &it = layout_.book.items[static_cast<std::size_t>(item)];
    // Such an item adds no op and takes no step from the cursor.
    if (!layout_.places[static_cast<std::size_t>(item)].named) return; // bytes only
    // Marks for undoing this item: the op count, the pool size, and the last op's length, which
    // the key may lengthen by merging into it.
    const std::size_t mark = ops->size(), pool_mark = pool_.size();
    const std::uint32_t back_length = ops->empty() ? 0 : ops->back().b;
    std::size_t inner = 0;
    // Every key but the first in its object is preceded by a comma, as in ,"AMOUNT": .
    literal(ops,
            std::string(*first ? "\"" : ",\"") + (it.name.empty() ? "FILLER" : it.name) + "\":");
    if (!it.occurs) {
        occurrence(view, item, cursor, ops, &inner);
    } else {
        // A DEPENDING ON table gets array and element ops, which record() checks against each
        // record. A fixed table is only text and fields.
        const bool variable = !it.depending_on.empty();
        std::uint32_t table = 0;
        // The table's number is 1-based, as the ops hold it; if no table has this item, it stays
        // 0.
        if (variable)
            for (std::size_t j = 0; j < layout_.tables.size(); ++j)
                if (layout_.tables[j].item == static_cast<std::uint32_t>(item))
                    table = static_cast<std::uint32_t>(j + 1);
        const std::size_t array = ops->size();
        // The array op's c is set after the "]". It lets record() write null for an invalid table
        // and jump past all of its ops.
        if (variable) ops->push_back({JsonOp::array, table, 0, 0});
        literal(ops, "[");
        // Ops are made for every possible occurrence, up to occurs_max; an occurrence that a
        // record lacks is skipped through its element op.
        for (std::uint32_t k = 0; k < it.occurs_max; ++k) {
            const std::size_t element = ops->size();
            if (variable) ops->push_back({JsonOp::element, table, k, 0});
            // The comma before an element lies inside that element's ops, so skipping an absent
            // element drops its comma too.
            if (k > 0) literal(ops, ",");
            occurrence(view, item, cursor, ops, &inner);
            // The element's c points past its ops. Setting barrier_ there keeps the next literal
            // from merging into the element's last op, which a jump would skip.
            if (variable) (*ops)[element].c = static_cast<std::uint32_t>(barrier_ = ops->size());
        }
        literal(ops, "]");
        if (variable) (*ops)[array].c = static_cast<std::uint32_t>(barrier_ = ops->size());
    }
    // inner counts the in-view fields anywhere under the item.
    if (inner == 0) {
        // Nothing of it in view: its ops go, and so does what its key added to the op before.
        ops->resize(mark);
        pool_.resize(pool_mark);
        // For example, "{" grown to "{\"A\":" goes back to "{". The cursor keeps its advance,
        // since the steps of the item's fields are spent whether shown or not.
        if (!ops->empty()) ops->back().b = back_length;
        return;
    }
    *included += inner;
    *first = false;
}

// NOLINTNEXTLINE(misc-no-recursion): as deep as the copybook's levels, 49 at most
void TableWriter::occurrence(std::size_t view, int item, std::size_t *cursor,
                             std::vector<JsonOp> *ops, std::size_t *included) {
    const Item &it = layout_.book.items[static_cast<std::size_t>(item)];
    // A field takes the next step from the cursor, and past the last step there is nothing to
    // emit. The cursor advances even when the view leaves the field out, so later fields keep
    // their step numbers.
    if (it.elementary) {
        // The steps were made in this same order, one for each named field.
        if (*cursor >= layout_.steps.size()) return;
        const auto s = static_cast<std::uint32_t>((*cursor)++);
        // Only in-view fields get an op and count toward included.
        if (views_.includes(view, s)) {
            ops->push_back({JsonOp::field, s, 0, 0});
            ++*included;
        }
        return;
    }
    // A group occurrence is a nested object whose members start their own comma count.
    literal(ops, "{");
    bool first = true;
    members(view, item, &first, cursor, ops, included);
    literal(ops, "}");
}

// JSON lines has no header row.
void TableWriter::header(OutBuffer &out, const std::vector<std::uint32_t> &columns) {
    if (format_ == TableFormat::jsonl) return;
    const char separator = format_ == TableFormat::csv ? ',' : '\t';
    std::vector<std::string> paths;
    std::map<std::string, std::size_t> uses;
    // uses counts each path, so a path met twice is known before any column is written.
    for (std::uint32_t s : columns) {
        paths.push_back(step_path(layout_, layout_.steps[s]));
        ++uses[paths.back()];
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // A name that records of level 01 share: each column says its record.
        if (uses[paths[k]] > 1) {
            // The record's name is found by following parent links up to the item with no parent.
            // This gives different column names to two records that hold a field of the same path.
            int top = static_cast<int>(layout_.steps[columns[k]].item);
            while (layout_.book.items[static_cast<std::size_t>(top)].parent >= 0)
                top = layout_.book.items[static_cast<std::size_t>(top)].parent;
            const std::string &name = layout_.book.items[static_cast<std::size_t>(top)].name;
            out.put((name.empty() ? std::string("FILLER") : name) + ".");
        }
        // Every column is followed by a separator, and _faults comes last, matching the rows
        // record() writes.
        out.put(paths[k]);
        out.put(separator);
    }
    out.put("_faults");
    out.put(eol_);
}

// Returns false only when the converter refuses a byte. Only the escaping path quotes a CSV field;
// JSON strings are always quoted, and TSV never is.
bool TableWriter::text(OutBuffer &out, const unsigned char *p, std::size_t n) {
    // Short fields go byte by byte through the table; longer ones, with few bytes to look
    // for, through the decoder's vector path.
    const std::size_t SHORT = specials_ <= sizeof special_list_ ? 16 : 128;
    // With at most four special bytes, the memchr scan below covers longer fields, so the table
    // pass takes fields up to 16 bytes; otherwise it takes fields up to 128 bytes.
    if (n <= SHORT) {
        // Byte by byte from the table, in one pass; a byte to escape leaves it to the rest.
        const bool quoted = format_ == TableFormat::jsonl;
        // Room is asked for the largest short field: 4 bytes for each byte plus two quotes, 16*4+2
        // = 66 bytes. This keeps every 4-byte copy inside it.
        char *start = out.room(SHORT * 4 + 2), *o = start;
        if (quoted) *o++ = '"';
        std::size_t escapes = 0, i = 0;
        for (; i < n && !special_[p[i]]; ++i) {
            std::memcpy(o, &text_of_[p[i]], 4);
            o += length_of_[p[i]];
            escapes += escape_[p[i]] ? 1 : 0;
        }
        // When a special byte stopped the loop, nothing was committed. The bytes are left in
        // uncommitted room for the paths below to overwrite, and no escapes are counted.
        if (i == n) {
            if (quoted) *o++ = '"';
            out.commit(static_cast<std::size_t>(o - start));
            escaped_ += escapes;
            return true;
        }
    }
    bool plain = true;
    if (specials_ <= sizeof special_list_) {
        // A few bytes to look for (a comma and a quote, for CSV): one vector search each.
        for (std::size_t k = 0; k < specials_ && plain; ++k)
            plain = std::memchr(p, special_list_[k], n) == nullptr;
    } else {
        // More than four special bytes: every byte is checked against the table.
        for (std::size_t i = 0; i < n; ++i) plain &= !special_[p[i]];
    }
    if (plain) {
        // Nothing to escape: the text goes straight to the output.
        const bool quoted = format_ == TableFormat::jsonl;
        if (quoted) out.put('"');
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = n - done < CHUNK ? n - done : CHUNK;
            // Room for one chunk at its largest converted size, which the static_assert keeps
            // within MAX_ROOM.
            char *o = out.room(k * TextField::MAX_EXPANSION + TextField::SLACK);
            out.commit(text_.convert(p + done, k, o));
            done += k;
        }
        if (quoted) out.put('"');
        return true;
    }
    char *scratch = scratch_.data();
    // The opening quote only once the first chunk converts: a refused byte there leaves
    // nothing of the field written.
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = n - done < CHUNK ? n - done : CHUNK;
        const std::size_t m = text_.convert(p + done, k, scratch);
        // A refusal in a later chunk comes after earlier chunks and the opening quote were
        // written. value() then reports the field as refused.
        if (m == SIZE_MAX) return false;
        // TSV has no quoting: its special characters are escaped instead.
        if (done == 0 && format_ != TableFormat::tsv) out.put('"');
        done += k;
        char *o = out.room(6 * m);
        for (std::size_t i = 0; i < m; ++i) {
            const char c = scratch[i];
            const auto u = static_cast<unsigned char>(c);
            // CSV doubles each quote: a"b becomes "a""b".
            if (format_ == TableFormat::csv) {
                if (c == '"') *o++ = '"';
                *o++ = c;
            } else if (format_ == TableFormat::tsv) {
                // TSV writes a tab, line feed or carriage return as \xHH: a tab is \x09.
                if (c == '\t' || c == '\n' || c == '\r') {
                    *o++ = '\\';
                    *o++ = 'x';
                    *o++ = HEX[u >> 4];
                    *o++ = HEX[u & 0xF];
                } else {
                    *o++ = c;
                }
            } else if (c == '"' || c == '\\') {
                *o++ = '\\';
                *o++ = c;
            } else if (u < 0x20) {
                *o++ = '\\';
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = HEX[u >> 4];
                *o++ = HEX[u & 0xF];
            } else {
                *o++ = c;
            }
        }
        // room(0) never calls the sink, since any window has room for zero bytes. It returns the
        // cursor, and the difference is what this chunk wrote.
        out.commit(static_cast<std::size_t>(o - out.room(0)));
    }
    if (format_ != TableFormat::tsv) out.put('"');
    return true;
}

// A field the reader does not locate returns the reader's result with nothing written. The caller
// then writes null, leaves the column empty, or records a fault.
RecordReader::Result TableWriter::value(OutBuffer &out, RecordReader &reader, std::uint32_t step,
                                        const char **why, bool *refused) {
    const unsigned char *p = nullptr;
    std::size_t n = 0;
    const RecordReader::Result where = reader.locate(step, &p, &n, why);
    if (where != RecordReader::value) return where;
    const Step &s = layout_.steps[step];
    if (s.kind == FieldKind::text) {
        if (!text(out, p, n)) {
            *refused = true;
            *why = "a byte the control policy refuses";
            // A refused byte becomes a fault with this reason and is flagged through refused.
            return RecordReader::fault;
        }
        return RecordReader::value;
    }
    // Numbers are decoded straight into the output. A result of 0 means decoding failed, and
    // nothing is committed.
    char *o = out.room(NUMBER_TEXT_MAX);
    const std::size_t m = decode_number(s, p, o, why);
    if (m == 0) return RecordReader::fault;
    out.commit(m);
    return RecordReader::value;
}

// Every fault is counted, but the text stops growing at FAULTS_MAX.
void TableWriter::fault(std::uint32_t step, const char *why) {
    ++fault_count_;
    if (faults_.size() >= FAULTS_MAX) return;
    // The first fault starts with the record's offset, and each later one follows "; ", as in
    // "offset 160: X: why; Y: why".
    faults_ += fault_count_ == 1 ? "offset " + std::to_string(offset_) + ": " : "; ";
    // UINT32_MAX stands for a table of FILLER only, which has no step.
    faults_ += step == UINT32_MAX ? std::string("FILLER") : step_path(layout_, layout_.steps[step]);
    faults_ += ": ";
    faults_ += why;
    // Once the cap is passed, "; ..." ends the text and later faults add nothing to it.
    if (faults_.size() >= FAULTS_MAX) faults_ += "; ...";
}

// Each table fault the reader found is reported against the first step of every table of that item
// that the view shows.
void TableWriter::table_faults(const RecordReader &reader, std::size_t view) {
    for (std::size_t k = 0; k < reader.table_faults(); ++k) {
        const auto &f = reader.table_fault(k);
        for (std::size_t j = 0; j < layout_.tables.size(); ++j)
            if (layout_.tables[j].item == f.first && shown(view, first_of_table_[j]))
                fault(first_of_table_[j], f.second);
    }
}

void TableWriter::put_faults(OutBuffer &out) {
    // The text of _faults is the tool's own: no byte of it needs escaping but the quote.
    if (format_ == TableFormat::tsv) {
        // TSV writes the text bare, an empty column when there are no faults. CSV and JSON quote
        // it, and CSV leaves the column empty when there are none.
        out.put(faults_);
    } else if (!faults_.empty()) {
        out.put('"');
        out.put(faults_);
        out.put('"');
    }
}

std::size_t TableWriter::view_of(RecordReader &reader, bool *fault) {
    *fault = false;
    // Without typed views there is only view 0.
    if (!views_.typed()) return 0;
    const std::uint32_t s = views_.type_step();
    const Step &step = layout_.steps[s];
    const unsigned char *p = nullptr;
    std::size_t n = 0;
    const char *why = nullptr;
    // A type field that cannot be located sends the record to the common view, with fault set.
    if (reader.locate(s, &p, &n, &why) != RecordReader::value) {
        *fault = true;
        return views_.common();
    }
    // Up to CHUNK bytes of a text type field are converted, so the buffer is sized like scratch_.
    // A refused byte leaves an empty value to choose the view by.
    char buf[CHUNK * TextField::MAX_EXPANSION + TextField::SLACK];
    std::size_t m = 0;
    if (step.kind == FieldKind::text) {
        m = text_.convert_unwritten(p, n < CHUNK ? n : CHUNK, buf);
        if (m == SIZE_MAX) m = 0;
    } else {
        // A numeric type field chooses by its decoded text. If decoding fails, the value is empty
        // and fault is set.
        m = decode_number(step, p, buf, &why);
        if (m == 0) *fault = true;
    }
    return views_.view_of(buf, m);
}

bool TableWriter::first_fault(RecordReader &reader, std::size_t view, bool refusals_only,
                              std::string *field, const char **why, bool *refused) {
    *refused = false;
    reader.again();
    // Table faults are looked at before fields, as record() also reports them first.
    for (std::size_t k = 0; k < reader.table_faults() && !refusals_only; ++k) {
        const auto &f = reader.table_fault(k);
        for (std::size_t j = 0; j < layout_.tables.size(); ++j)
            if (layout_.tables[j].item == f.first && shown(view, first_of_table_[j])) {
                *field = layout_.book.items[f.first].name;
                // A table fault names the table's item, not a step path.
                if (field->empty()) *field = "FILLER";
                *why = f.second;
                return true;
            }
    }
    char buf[NUMBER_TEXT_MAX];
    for (std::size_t s = 0; s < layout_.steps.size(); ++s) {
        // Steps are checked in order, and only those the view includes.
        if (!views_.includes(view, s)) continue;
        const unsigned char *p = nullptr;
        std::size_t n = 0;
        const Step &step = layout_.steps[s];
        RecordReader::Result r = reader.locate(static_cast<std::uint32_t>(s), &p, &n, why);
        if (r == RecordReader::value) {
            if (step.kind != FieldKind::text) {
                // Numbers are only decoded when invalid values count; with refusals_only they are
                // passed over.
                if (!refusals_only && decode_number(step, p, buf, why) == 0)
                    r = RecordReader::fault;
            } else {
                // A text field is converted chunk by chunk into scratch_, writing nothing, until a
                // chunk is refused or the field ends.
                for (std::size_t done = 0; done < n && r == RecordReader::value; done += CHUNK)
                    if (text_.convert_unwritten(p + done, n - done < CHUNK ? n - done : CHUNK,
                                                scratch_.data()) == SIZE_MAX) {
                        *refused = true;
                        *why = "a byte the control policy refuses";
                        r = RecordReader::fault;
                    }
            }
        }
        // With refusals_only, a field the reader faults is passed over; only a refused byte ends
        // the search.
        if (r == RecordReader::fault && (*refused || !refusals_only)) {
            *field = step_path(layout_, step);
            return true;
        }
    }
    return false;
}

// Faults are kept per record: the text and count start empty, and offset_ labels them.
TableWriter::Outcome TableWriter::record(OutBuffer &out, RecordReader &reader,
                                         const std::vector<std::uint32_t> &columns,
                                         std::size_t view, std::uint64_t offset) {
    Outcome outcome;
    offset_ = offset;
    faults_.clear();
    fault_count_ = 0;
    reader.again();
    // Table faults are added first, so they lead _faults.
    table_faults(reader, view);
    const char *why = nullptr;
    if (format_ == TableFormat::jsonl) {
        const Script &script = scripts_[view];
        for (std::size_t i = 0; i < script.ops.size();) {
            const JsonOp &op = script.ops[i];
            switch (op.kind) {
            case JsonOp::text:
                // Keys are short: a copy of fixed size, from a pool with room after its end.
                if (op.b <= LITERAL_COPY) {
                    // A fixed-size copy from the padded pool, then only the literal's own length
                    // is committed; the extra bytes are overwritten by what follows.
                    std::memcpy(out.room(LITERAL_COPY), pool_.data() + op.a, LITERAL_COPY);
                    out.commit(op.b);
                } else {
                    out.put(pool_.data() + op.a, op.b);
                }
                ++i;
                break;
            case JsonOp::field: {
                const RecordReader::Result r = value(out, reader, op.a, &why, &outcome.refused);
                // A field not located, or faulty, is written as null so its key still has a value.
                if (r != RecordReader::value) out.put("null", 4);
                if (r == RecordReader::fault) fault(op.a, why);
                ++i;
                break;
            }
            case JsonOp::element:
                // A present occurrence is entered; an absent one is jumped over to the op after
                // it, comma included.
                i = reader.present(static_cast<std::uint16_t>(op.a), op.b) ? i + 1 : op.c;
                break;
            case JsonOp::array:
                // An invalid table is written as null in place of its array, and its ops are
                // jumped over.
                if (reader.table_valid(static_cast<std::uint16_t>(op.a))) {
                    ++i;
                } else {
                    out.put("null", 4);
                    i = op.c;
                }
                break;
            }
        }
        if (fault_count_ != 0) {
            // _faults is written only when there are faults. It takes a comma only if the script
            // wrote a member.
            out.put(script.members ? ",\"_faults\":" : "\"_faults\":");
            put_faults(out);
        }
        // Closes the object that the script's first literal opened.
        out.put('}');
    } else {
        const char separator = format_ == TableFormat::csv ? ',' : '\t';
        // row(view) gives a flag per step. A column out of the view is left empty but still gets
        // its separator, so every row of an output has the same columns.
        const char *included = views_.row(view);
        for (std::uint32_t s : columns) {
            if (included[s] != 0) {
                const RecordReader::Result r = value(out, reader, s, &why, &outcome.refused);
                // A field the reader does not locate, without a fault, leaves its column empty.
                if (r == RecordReader::fault) fault(s, why);
            }
            out.put(separator);
        }
        // The _faults column, after the last separator.
        put_faults(out);
    }
    out.put(eol_);
    outcome.faults = fault_count_;
    return outcome;
}

} // namespace zevrin
