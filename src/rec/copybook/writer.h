// Records decoded through a layout written as CSV, TSV or JSON lines.
#ifndef ZEVRIN_REC_COPYBOOK_WRITER_H
#define ZEVRIN_REC_COPYBOOK_WRITER_H

#include "rec/copybook/record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zevrin {

// Where the writer's bytes go: windows of memory it writes into directly.
class OutputSink {
  public:
    // The largest window the writer asks for.
    static constexpr std::size_t MAX_ROOM = std::size_t{64} * 1024;
    virtual ~OutputSink() = default;
    // The bytes of the last window up to end are written. Returns a window of at least n
    // bytes (n <= MAX_ROOM), its end in *limit; with n 0, none (nullptr): the bytes are out
    // of the writer's hands, and the sink may move its memory.
    virtual char *next(char *end, std::size_t n, char **limit) = 0;
};

// The writer's cursor in the sink's window.
class OutBuffer {
  public:
    explicit OutBuffer(OutputSink &sink) : sink_(sink) {}
    // Room for n bytes (at most MAX_ROOM) at the returned place; commit what was used.
    char *room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - cur_) < n) cur_ = sink_.next(cur_, n, &limit_);
        return cur_;
    }
    void commit(std::size_t n) { cur_ += n; }
    void put(const char *p, std::size_t n);
    void put(const std::string &s) { put(s.data(), s.size()); }
    void put(char c) { *room(1) = c, ++cur_; }
    // Hands what was written over to the sink.
    void flush() { cur_ = limit_ = sink_.next(cur_, 0, &limit_); }

  private:
    OutputSink &sink_;
    char *cur_ = nullptr;
    char *limit_ = nullptr;
};

enum class TableFormat { csv, tsv, jsonl };

// Writes records of a layout in one format, any view to any output.
class TableWriter {
  public:
    TableWriter(const Layout &layout, const Views &views, TextField &text, TableFormat format,
                const char *eol);
    // The header row of these columns; nothing for JSON lines.
    void header(OutBuffer &out, const std::vector<std::uint32_t> &columns);
    // The bytes of text fields written as \xHH by the writer itself (the short ones); the
    // decoder counts the others.
    std::uint64_t escaped() const { return escaped_; }
    // The type of the record in reader: the view its type field chooses.
    std::size_t view_of(RecordReader &reader, bool *fault);
    // The first fault of a record in a view, without writing it: false if it has none.
    // *refused tells a byte the control policy refuses from an invalid value; with
    // refusals_only, invalid values are passed over and only such a byte is looked for.
    bool first_fault(RecordReader &reader, std::size_t view, bool refusals_only, std::string *field,
                     const char **why, bool *refused);
    struct Outcome {
        std::size_t faults = 0;
        bool refused = false; // a text byte the control policy refuses: the record is cut short
    };
    // One record of a view in the columns of an output (CSV, TSV) or as one object (JSON),
    // with its faults in _faults; offset is the record's, for them.
    Outcome record(OutBuffer &out, RecordReader &reader, const std::vector<std::uint32_t> &columns,
                   std::size_t view, std::uint64_t offset);

  private:
    struct JsonOp {
        enum Kind : std::uint8_t { text, field, element, array } kind;
        std::uint32_t a; // text: start in the pool; field: step; element, array: table (1-based)
        std::uint32_t b; // text: length; element: index
        std::uint32_t c; // element, array: the op after it
    };
    struct Script {
        std::vector<JsonOp> ops;
        bool members = false;
    };
    void build_script(std::size_t view);
    void members(std::size_t view, int item, bool *first, std::size_t *cursor,
                 std::vector<JsonOp> *ops, std::size_t *included);
    void child(std::size_t view, int item, bool *first, std::size_t *cursor,
               std::vector<JsonOp> *ops, std::size_t *included);
    void occurrence(std::size_t view, int item, std::size_t *cursor, std::vector<JsonOp> *ops,
                    std::size_t *included);
    void literal(std::vector<JsonOp> *ops, const std::string &s);
    // Writes one field's value, escaped for the format.
    RecordReader::Result value(OutBuffer &out, RecordReader &reader, std::uint32_t step,
                               const char **why, bool *refused);
    bool text(OutBuffer &out, const unsigned char *p, std::size_t n);
    void fault(std::uint32_t step, const char *why);
    void table_faults(const RecordReader &reader, std::size_t view);
    void put_faults(OutBuffer &out);

    const Layout &layout_;
    const Views &views_;
    TextField &text_;
    TableFormat format_;
    std::string eol_;
    std::vector<Script> scripts_;
    std::string pool_;
    std::size_t barrier_ = 0;   // a jump lands on this op: no text merges into the one before
    std::vector<char> scratch_; // a converted chunk of a text field
    // A step of each variable table, or UINT32_MAX for a table of FILLER only.
    std::vector<std::uint32_t> first_of_table_;
    // Whether a view holds a table whose first step is this: one of FILLER only, any view.
    bool shown(std::size_t view, std::uint32_t first) const {
        return first == UINT32_MAX || views_.includes(view, first);
    }
    // The bytes whose text needs the format's escaping (quotes in CSV, tabs and line breaks
    // in TSV, quotes, backslashes and controls in JSON), or that the control policy refuses.
    bool special_[256] = {};
    unsigned char special_list_[4] = {}; // the special bytes, when there are at most 4
    std::size_t specials_ = 0;           // how many, or more than 4
    // Short fields skip the decoder: each byte's text (up to 4 bytes, in memory order), its
    // length, and whether it is an escape \xHH, counted as the decoder counts them.
    std::uint32_t text_of_[256] = {};
    std::uint8_t length_of_[256] = {};
    bool escape_[256] = {};
    std::uint64_t escaped_ = 0;
    std::string faults_;
    std::size_t fault_count_ = 0;
    std::uint64_t offset_ = 0;
};

} // namespace zevrin

#endif
