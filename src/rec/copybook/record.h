// One record read through a layout: the counts of its variable tables, where each field
// lies in it, and each field's value or why it has none.
#ifndef ZEVRIN_REC_COPYBOOK_RECORD_H
#define ZEVRIN_REC_COPYBOOK_RECORD_H

#include "rec/copybook/layout.h"
#include "rec/copybook/number.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zevrin {

// The bytes of a text field turned into UTF-8, through the run's code page and control policy.
class TextField {
  public:
    // A converted byte takes at most MAX_EXPANSION bytes (\xHH); a conversion may write up
    // to SLACK bytes past its end.
    static constexpr std::size_t MAX_EXPANSION = 4;
    static constexpr std::size_t SLACK = 64;
    virtual ~TextField() = default;
    // Writes the text of p[0..n) to out, which has room for MAX_EXPANSION * n + SLACK bytes;
    // returns its length, or SIZE_MAX when the policy refuses one of the bytes.
    virtual std::size_t convert(const unsigned char *p, std::size_t n, char *out) = 0;
    // The same, for a look at the text that is not written: not counted among the escapes.
    virtual std::size_t convert_unwritten(const unsigned char *p, std::size_t n, char *out) {
        return convert(p, n, out);
    }
};

// Which REDEFINES branch holds for a record: one view for each group named by --when, and
// one for the records whose type is in no --when (the common fields). Without record types,
// one view: the first definition of each REDEFINES.
class Views {
  public:
    // Groups of --when: each view holds a flag for each step, and each may have an output
    // of its own (a small one: 33 of them stay within 4.5 MiB).
    static constexpr std::size_t MAX_TYPES = 32;
    struct When {
        std::string value;
        std::string group;
    };
    // Finds the type field and the groups; false with *error saying what is wrong.
    bool set(const Layout &layout, const std::string &type_field, const std::vector<When> &when,
             std::string *error);
    std::size_t size() const { return include_.size(); }
    bool includes(std::size_t view, std::size_t step) const { return include_[view][step] != 0; }
    const char *row(std::size_t view) const { return include_[view].data(); }
    // The steps of any view, in order: the columns of one output for all types.
    const std::vector<std::uint32_t> &columns() const { return union_; }
    std::vector<std::uint32_t> columns_of(std::size_t view) const;
    bool typed() const { return type_step_ >= 0; }
    std::uint32_t type_step() const { return static_cast<std::uint32_t>(type_step_); }
    // The view of a type field's value (trimmed of trailing blanks), or common() for none.
    std::size_t view_of(const char *value, std::size_t n) const;
    std::size_t common() const { return include_.size() - 1; }
    // The name of a view for the {type} of an output's name: the group, or _other.
    const std::string &name(std::size_t view) const { return names_[view]; }

  private:
    std::vector<std::vector<char>> include_;
    std::vector<std::string> names_;
    std::vector<std::pair<std::string, std::size_t>> values_;
    std::vector<std::uint32_t> union_;
    int type_step_ = -1;
    bool numeric_type_ = false;
};

// A record's bytes read against the layout.
class RecordReader {
  public:
    RecordReader(const Layout &layout, bool trim, unsigned char blank);
    // A new record: reads the counts of its variable tables.
    void begin(const unsigned char *data, std::size_t size);
    // Another pass over the same record: its field past the end is reported again.
    void again() { past_end_ = false; }
    enum Result { value, empty, fault };
    // Where step s lies in this record: value with its bytes at *p and *n (a text field's
    // trailing blanks dropped under trim); empty when it lies beyond its table's count or
    // after a table whose count is invalid; fault with *why when it runs past the record's
    // end (reported for the first such field of a record only, the others are empty).
    Result locate(std::uint32_t s, const unsigned char **p, std::size_t *n, const char **why);
    // Whether occurrence index of variable table j is present in this record.
    bool present(std::uint16_t table, std::uint32_t index) const {
        return table == 0 || (valid_[table - 1] != 0 && index < count_[table - 1]);
    }
    bool table_valid(std::uint16_t table) const { return table == 0 || valid_[table - 1] != 0; }
    // The faults of the tables' counts in this record: table j's item and why.
    std::size_t table_faults() const { return table_faults_.size(); }
    const std::pair<std::uint32_t, const char *> &table_fault(std::size_t k) const {
        return table_faults_[k];
    }

  private:
    std::uint32_t shift(std::uint32_t after);
    const Layout &layout_;
    bool trim_;
    unsigned char blank_;
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    bool past_end_ = false;
    std::vector<std::uint32_t> count_;
    std::vector<char> valid_;
    std::vector<std::pair<std::uint32_t, const char *>> table_faults_;
    bool cached_ = false;
    std::uint32_t cached_after_ = 0;
    std::uint32_t cached_shift_ = 0;
};

// Inline: it runs once for every field of every record.
inline RecordReader::Result RecordReader::locate(std::uint32_t s, const unsigned char **p,
                                                 std::size_t *n, const char **why) {
    const Step &step = layout_.steps[s];
    if (step.table != 0 && (valid_[step.table - 1] == 0 || step.index >= count_[step.table - 1]))
        return empty;
    if (step.after != 0) {
        for (std::size_t j = 0; j < layout_.tables.size(); ++j)
            if ((step.after >> j & 1) != 0 && valid_[j] == 0) return empty;
    }
    const std::uint32_t at = step.after == 0 ? step.offset : step.offset - shift(step.after);
    if (std::size_t{at} + step.length > size_) {
        if (past_end_) return empty;
        past_end_ = true;
        *why = "past the record's end";
        return fault;
    }
    *p = data_ + at;
    *n = step.length;
    if (trim_ && step.kind == FieldKind::text)
        while (*n > 0 && (*p)[*n - 1] == blank_) --*n;
    return value;
}

} // namespace zevrin

#endif
