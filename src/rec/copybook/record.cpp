// The record's tables counted, its fields located, and the views of its record types.
#include "rec/copybook/record.h"

#include <algorithm>

namespace zevrin {

namespace {

// Only trailing spaces are dropped; leading ones stay, so " A" and "A" remain different values.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A value written with leading zeros or a + matches the number it stands for.
std::string number_key(const std::string &s) {
    // A leading + is skipped, then each zero that is followed by a character other than a period.
    // So "+007" gives "7", "0.50" stays "0.50", and "000" keeps its last zero as "0".
    std::size_t i = s[0] == '+' ? 1 : 0;
    while (i + 1 < s.size() && s[i] == '0' && s[i + 1] != '.') ++i;
    return s.substr(i);
}

// Walks from item i up through its parents until a negative parent ends the walk. It returns true
// if the item itself or any group holding it has occurs set.
bool within_table(const Copybook &book, int i) {
    for (; i >= 0; i = book.items[static_cast<std::size_t>(i)].parent)
        if (book.items[static_cast<std::size_t>(i)].occurs) return true;
    return false;
}

// The item of a name: -1 for none, -2 when more than one has it.
int find_item(const Copybook &book, const std::string &name) {
    int found = -1;
    for (std::size_t i = 0; i < book.items.size(); ++i)
        if (book.items[i].name == name) found = found == -1 ? static_cast<int>(i) : -2;
    return found;
}

// Two steps that read the same bytes the same way: a type field written in each record.
bool same_field(const Step &a, const Step &b) {
    // The after mask is compared as well, so both steps are shifted by the same tables' counts.
    return a.offset == b.offset && a.length == b.length && a.kind == b.kind &&
           a.is_signed == b.is_signed && a.sign_leading == b.sign_leading &&
           a.sign_separate == b.sign_separate && a.digits == b.digits && a.scale == b.scale &&
           a.after == b.after;
}

} // namespace

// Works in stages. It resolves each --when group and marks the REDEFINES areas above it as typed,
// then builds one branch choice per group view and the common view last. Next it flags which steps
// each view holds, collects their union, and only then finds and checks the type field.
bool Views::set(const Layout &layout, const std::string &type_field, const std::vector<When> &when,
                std::string *error) {
    const auto &items = layout.book.items;
    const std::size_t n_steps = layout.steps.size();
    std::vector<int> groups; // the item of each view's group
    std::vector<char> typed_area(static_cast<std::size_t>(layout.areas), 0);
    for (const When &w : when) {
        const int g = find_item(layout.book, w.group);
        if (g < 0) {
            *error = (g == -1 ? "--when names no item of the copybook: "
                              : "--when names an item that more than one has: ") +
                     w.group;
            return false;
        }
        bool in_area = false;
        // Every area on the way to the root is marked, so a group nested in several REDEFINES
        // makes each of them typed.
        for (int p = g; p >= 0; p = items[static_cast<std::size_t>(p)].parent)
            if (layout.places[static_cast<std::size_t>(p)].area >= 0) {
                typed_area[static_cast<std::size_t>(
                    layout.places[static_cast<std::size_t>(p)].area)] = 1;
                in_area = true;
            }
        if (!in_area) {
            *error = "--when names " + w.group + ", which is neither redefined nor a REDEFINES";
            return false;
        }
        // Several values naming one group share one view; view is that group's index in groups,
        // whether found or newly added.
        std::size_t view = std::find(groups.begin(), groups.end(), g) - groups.begin();
        if (view == groups.size()) groups.push_back(g);
        // The check follows the push, so it limits the number of distinct groups, not the number
        // of values.
        if (groups.size() > MAX_TYPES) {
            *error = "--when names more than " + std::to_string(MAX_TYPES) + " groups";
            return false;
        }
        values_.emplace_back(trimmed(w.value), view);
    }
    // Each view chooses one branch of each area; -1 leaves the area out.
    std::vector<std::vector<int>> chosen;
    for (int g : groups) {
        // Untyped areas take branch 0, their first definition. Typed areas start left out, and
        // only the branches on this group's own path are chosen.
        std::vector<int> branch(static_cast<std::size_t>(layout.areas), 0);
        for (std::size_t a = 0; a < typed_area.size(); ++a)
            if (typed_area[a] != 0) branch[a] = -1;
        for (int p = g; p >= 0; p = items[static_cast<std::size_t>(p)].parent) {
            const ItemPlace &place = layout.places[static_cast<std::size_t>(p)];
            if (place.area >= 0) branch[static_cast<std::size_t>(place.area)] = place.branch;
        }
        chosen.push_back(branch);
        names_.push_back(items[static_cast<std::size_t>(g)].name);
    }
    // The common view comes last, so common() is include_.size() - 1. It keeps the first
    // definition of untyped areas and chooses no branch of typed ones.
    std::vector<int> others(static_cast<std::size_t>(layout.areas), 0);
    for (std::size_t a = 0; a < typed_area.size(); ++a)
        if (typed_area[a] != 0) others[a] = -1;
    chosen.push_back(others);
    names_.emplace_back("_other");
    include_.assign(chosen.size(), std::vector<char>(n_steps, 0));
    for (std::size_t v = 0; v < chosen.size(); ++v)
        for (std::size_t s = 0; s < n_steps; ++s) {
            bool in = true;
            // A step belongs to a view only if each area on its item's path to the root has the
            // branch that view chose.
            for (int p = static_cast<int>(layout.steps[s].item); p >= 0 && in;
                 p = items[static_cast<std::size_t>(p)].parent) {
                const ItemPlace &place = layout.places[static_cast<std::size_t>(p)];
                if (place.area >= 0 &&
                    chosen[v][static_cast<std::size_t>(place.area)] != place.branch)
                    in = false;
            }
            include_[v][s] = in ? 1 : 0;
        }
    // Steps are visited in ascending index, so union_ keeps layout order and holds each step once.
    for (std::size_t s = 0; s < n_steps; ++s)
        for (std::size_t v = 0; v < chosen.size(); ++v)
            if (include_[v][s] != 0) {
                union_.push_back(static_cast<std::uint32_t>(s));
                break;
            }
    // With no --when, there is a single view, _other, which holds the first definition of every
    // area.
    if (type_field.empty()) {
        if (!when.empty()) {
            *error = "--when without --record-type";
            return false;
        }
        return true;
    }
    if (when.empty()) {
        *error = "--record-type without --when";
        return false;
    }
    bool ambiguous = false;
    for (std::size_t s = 0; s < n_steps; ++s) {
        const Step &step = layout.steps[s];
        // A field matches by its item's name or by its path. Several steps may match, as when one
        // type field is written in each redefined record.
        if (items[step.item].name != type_field && step_path(layout, step) != type_field) continue;
        // The first match becomes the type step; every later match must read the same bytes the
        // same way.
        if (type_step_ < 0)
            type_step_ = static_cast<int>(s);
        else if (!same_field(step, layout.steps[static_cast<std::size_t>(type_step_)]))
            ambiguous = true;
    }
    if (type_step_ < 0 || ambiguous) {
        *error = (ambiguous ? "--record-type names fields that lie apart: "
                            : "--record-type names no field of the copybook: ") +
                 type_field;
        return false;
    }
    const Step &type = layout.steps[static_cast<std::size_t>(type_step_)];
    // The type field's place must not depend on a count: it may be neither a variable table's step
    // nor under any OCCURS item.
    if (type.table != 0 || within_table(layout.book, static_cast<int>(type.item))) {
        *error = "--record-type " + type_field + " is a field of a table";
        return false;
    }
    // For a numeric type field, the --when values are kept in number_key form, so "+01" and "1"
    // name the same type.
    numeric_type_ = type.kind != FieldKind::text;
    if (numeric_type_)
        for (auto &v : values_) v.first = number_key(v.first);
    return true;
}

// The steps of one view, in ascending order.
std::vector<std::uint32_t> Views::columns_of(std::size_t view) const {
    std::vector<std::uint32_t> steps;
    for (std::size_t s = 0; s < include_[view].size(); ++s)
        if (include_[view][s] != 0) steps.push_back(static_cast<std::uint32_t>(s));
    return steps;
}

// A value "A1  " with n 4 is cut to n 2 and compared with "A1". The first stored value that
// matches wins, and no match gives common().
std::size_t Views::view_of(const char *value, std::size_t n) const {
    while (n > 0 && value[n - 1] == ' ') --n;
    const auto found = std::find_if(values_.begin(), values_.end(), [&](const auto &v) {
        return v.first.size() == n && v.first.compare(0, n, value, n) == 0;
    });
    return found != values_.end() ? found->second : common();
}

// count_ and valid_ hold one slot per variable table; begin fills them for each record.
RecordReader::RecordReader(const Layout &layout, bool trim, unsigned char blank)
    : layout_(layout), trim_(trim), blank_(blank), count_(layout.tables.size(), 0),
      valid_(layout.tables.size(), 0) {}

// Bit j of after is set for each variable table j that the step lies after. Each such table short
// of its max moves the step earlier by (max - count) * entry bytes; for example, max 10, count 4
// and entry 20 give 120.
std::uint32_t RecordReader::shift(std::uint32_t after) {
    // Only the last mask is cached, and the result depends on count_, so begin clears the cache
    // whenever a count changes.
    if (cached_ && after == cached_after_) return cached_shift_;
    std::uint32_t total = 0;
    for (std::size_t j = 0; j < layout_.tables.size(); ++j)
        if ((after >> j & 1) != 0)
            total += (layout_.tables[j].max - count_[j]) * layout_.tables[j].entry;
    cached_ = true;
    cached_after_ = after;
    cached_shift_ = total;
    return total;
}

void RecordReader::begin(const unsigned char *data, std::size_t size) {
    data_ = data;
    size_ = size;
    past_end_ = false;
    table_faults_.clear();
    cached_ = false;
    // Tables are read in order, so the counts of the tables before j are known when j's count
    // field is placed.
    for (std::size_t j = 0; j < layout_.tables.size(); ++j) {
        const VariableTable &t = layout_.tables[j];
        valid_[j] = 0;
        // An unread or faulty table keeps count max, so it adds nothing to any shift; valid_ marks
        // it absent.
        count_[j] = t.max;
        const Step &step = layout_.steps[t.count_step];
        bool after_valid = true;
        for (std::size_t k = 0; k < j; ++k)
            if ((step.after >> k & 1) != 0 && valid_[k] == 0) after_valid = false;
        if (!after_valid) continue; // its place is unknown: no fault of its own
        // The count field may itself lie after earlier tables, so its offset is reduced by their
        // shortfall.
        const std::uint32_t at = step.offset - shift(step.after);
        const char *why = nullptr;
        char text[NUMBER_TEXT_MAX] = {};
        std::size_t n = 0;
        if (std::size_t{at} + step.length > size_)
            why = "its count lies past the record's end";
        else if ((n = decode_number(step, data_ + at, text, &why)) == 0)
            why = "its count is not a number";
        std::uint64_t count = 0;
        for (std::size_t i = 0; why == nullptr && i < n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                why = "its count is not a whole number";
                break;
            }
            count = count * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Stopping once count passes max keeps it from overflowing. With max 10, the text "12"
            // stops at 12 and is reported out of range, even if a non-digit follows.
            if (count > t.max) break;
        }
        if (why == nullptr && (count < t.min || count > t.max)) why = "its count is out of range";
        if (why != nullptr) {
            table_faults_.emplace_back(t.item, why);
            continue;
        }
        count_[j] = static_cast<std::uint32_t>(count);
        valid_[j] = 1;
        cached_ = false; // the shifts change with the count
    }
}

} // namespace zevrin
