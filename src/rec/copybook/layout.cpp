// The copybook's tree laid out once: redefinitions and counts resolved, sizes and offsets
// measured, then every field of every occurrence unrolled into a step.
#include "rec/copybook/layout.h"

#include <algorithm>
#include <map>
#include <utility>

namespace zevrin {

namespace {

// Always returns false, so a caller can report and stop in one statement.
bool fail_at(CopybookError *error, std::uint32_t line, std::uint32_t column, std::string reason) {
    error->line = line;
    error->column = column;
    error->reason = std::move(reason);
    return false;
}

// True for a table whose count comes from DEPENDING ON.
bool variable(const Item &item) {
    return !item.depending_on.empty();
}

// Works on one Layout whose book is already parsed. items_ refers into that book, so the book must
// not change while the compiler runs. run() calls the stages in a fixed order, and each stage
// relies on what the one before it filled in.
class Compiler {
  public:
    Compiler(Layout *layout, CopybookError *error)
        : layout_(*layout), items_(layout->book.items), error_(error) {}
    bool run();

  private:
    const Item &item(int i) const { return items_[static_cast<std::size_t>(i)]; }
    ItemPlace &place(int i) { return layout_.places[static_cast<std::size_t>(i)]; }
    bool fail(const Item &at, std::string reason) {
        return fail_at(error_, at.line, at.column, std::move(reason));
    }
    bool resolve();
    bool redefinition(int i);
    bool count_of(int i);
    bool measure();
    void mark_named();
    bool unroll();
    bool visit(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
               std::uint32_t index, std::uint32_t *mask, std::uint32_t *odo_line);
    bool children(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
                  std::uint32_t index, std::uint32_t *mask, std::uint32_t *odo_line);
    bool step(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
              std::uint32_t index, std::uint32_t mask);

    Layout &layout_;
    const std::vector<Item> &items_;
    CopybookError *error_;
    // Chains are collapsed to their base: if C redefines B and B redefines A, C holds A.
    std::vector<int> redefined_; // the item each one redefines, or -1
    // Indexed by area. The next item to join an area takes the current count as its branch.
    std::vector<int> branches_;  // branches of each area so far
    std::uint32_t blocked_ = 0;  // the line of a variable table inside a redefinition just closed
    // Holds only the names written before the item being resolved; a later duplicate replaces an
    // earlier one.
    std::map<std::string, int> by_name_;
    std::map<std::pair<int, std::string>, int> in_group_;
    std::size_t variables_ = 0;
};

bool Compiler::run() {
    layout_.places.assign(items_.size(), ItemPlace());
    redefined_.assign(items_.size(), -1);
    // The comma operator runs mark_named, which returns nothing, and then unroll, and only after
    // measure succeeds.
    return resolve() && measure() && (mark_named(), unroll());
}

// From the innermost items out: which hold a named field, and which children to walk.
void Compiler::mark_named() {
    // Items are visited last to first, so every child is settled before its parent. walked marks a
    // child that must still be visited because it has parts, is a variable table or holds a named
    // field. Subtrees with none of these are left out of parts and produce no steps.
    std::vector<char> walked(items_.size(), 0);
    for (std::size_t k = items_.size(); k-- > 0;) {
        const int i = static_cast<int>(k);
        if (item(i).elementary) place(i).named = !item(i).name.empty();
        for (int c : item(i).children) {
            place(i).named = place(i).named || place(c).named;
            if (place(c).named || variable(item(c)) || walked[static_cast<std::size_t>(c)] != 0)
                place(i).parts.push_back(c);
        }
        walked[k] = place(i).parts.empty() && !variable(item(i)) && !place(i).named ? 0 : 1;
    }
}

bool Compiler::resolve() {
    const auto &records = layout_.book.records;
    if (records.size() > 1) {
        // Records of level 01 share their bytes: each is a record type of its own.
        for (std::size_t k = 0; k < records.size(); ++k) {
            // The records together form area 0, with record k as branch k. Every record after the
            // first counts as a redefinition of the first.
            place(records[k]).area = 0;
            place(records[k]).branch = static_cast<int>(k);
            if (k > 0) redefined_[static_cast<std::size_t>(records[k])] = records[0];
        }
        branches_.push_back(static_cast<int>(records.size()));
    }
    // The names seen so far, so that each lookup is one search, not a walk back.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int n = static_cast<int>(i);
        // A REDEFINES on a record itself is not resolved here, since a record has no parent.
        if (!item(n).redefines.empty() && item(n).parent >= 0 && !redefinition(n)) return false;
        if (variable(item(n)) && !count_of(n)) return false;
        // Names are added only after the lookups above, so REDEFINES and DEPENDING ON can name
        // only items written earlier, and never the item itself.
        if (!item(n).name.empty()) {
            by_name_[item(n).name] = n;
            if (item(n).parent >= 0) in_group_[{item(n).parent, item(n).name}] = n;
        }
    }
    layout_.areas = static_cast<int>(branches_.size());
    return true;
}

// An item that redefines an earlier one of its group shares its bytes and its area.
bool Compiler::redefinition(int i) {
    const Item &it = item(i);
    const auto found = in_group_.find({it.parent, it.redefines});
    int target = found == in_group_.end() ? -1 : found->second;
    if (target < 0)
        return fail_at(error_, it.clause_line, it.clause_column,
                       "REDEFINES " + it.redefines + " names no item before it in its group");
    // Redefining a redefinition joins the base's area, so every branch over the same bytes is
    // numbered in one sequence.
    if (redefined_[static_cast<std::size_t>(target)] >= 0)
        target = redefined_[static_cast<std::size_t>(target)];
    // The first redefinition of a base opens a new area, with a count of 1 that includes the base.
    if (place(target).area < 0) {
        place(target).area = static_cast<int>(branches_.size());
        branches_.push_back(1);
    }
    if (item(i).occurs || item(target).occurs)
        return fail(it, "a REDEFINES of a table or with OCCURS is not supported");
    place(i).area = place(target).area;
    // Example: with A as the base, B REDEFINES A takes branch 1 and C REDEFINES A takes branch 2.
    place(i).branch = branches_[static_cast<std::size_t>(place(target).area)]++;
    redefined_[static_cast<std::size_t>(i)] = target;
    return true;
}

bool within_table(const std::vector<Item> &items, int i) {
    // The walk starts at i itself, so a table counts as within a table. An i of -1 gives false.
    for (; i >= 0; i = items[static_cast<std::size_t>(i)].parent)
        if (items[static_cast<std::size_t>(i)].occurs) return true;
    return false;
}

// The count of OCCURS DEPENDING ON: a number written before the table, outside any table.
bool Compiler::count_of(int i) {
    const Item &it = item(i);
    if (++variables_ > LAYOUT_MAX_VARIABLE_TABLES)
        return fail(it, "more than 32 tables with OCCURS DEPENDING ON");
    const auto found = by_name_.find(it.depending_on);
    const int count = found == by_name_.end() ? -1 : found->second;
    if (count < 0)
        return fail_at(error_, it.clause_line, it.clause_column,
                       "DEPENDING ON " + it.depending_on + " names no item before the table");
    // The count must be a numeric elementary item.
    if (!item(count).elementary || item(count).text)
        return fail_at(error_, it.clause_line, it.clause_column,
                       "DEPENDING ON " + it.depending_on + " names no number");
    if (within_table(items_, count))
        return fail_at(error_, it.clause_line, it.clause_column,
                       "DEPENDING ON " + it.depending_on + " names an item in a table");
    // The check starts at the parent, because the table itself always has OCCURS.
    if (within_table(items_, it.parent))
        return fail(it, "OCCURS DEPENDING ON inside another table is not supported");
    place(i).depending = count;
    return true;
}

// Sizes from the innermost items out, then offsets from the records in.
bool Compiler::measure() {
    // Sizes are computed in reverse order, so each child is sized before its parent.
    for (std::size_t k = items_.size(); k-- > 0;) {
        const int i = static_cast<int>(k);
        const Item &it = item(i);
        if (it.elementary) {
            place(i).size = item_length(it);
            if (place(i).size > LAYOUT_MAX_LENGTH) return fail(it, "an item longer than 1 MiB");
            continue;
        }
        // Children are offset relative to their parent. A redefiner starts at its target, which
        // comes earlier in the same group and so is already placed. A table is counted at its
        // maximum. Example: A at 0 with size 10, then B REDEFINES A with size 14, gives end 14, so
        // the next plain child starts at 14.
        std::uint64_t end = 0;
        for (int c : it.children) {
            const int target = redefined_[static_cast<std::size_t>(c)];
            const std::uint64_t offset = target >= 0 ? place(target).offset : end;
            const std::uint64_t size = place(c).size;
            const std::uint64_t cover = offset + size * item(c).occurs_max;
            // The sum is checked in 64 bits before it is narrowed to 32.
            if (cover > LAYOUT_MAX_LENGTH) return fail(item(c), "a layout longer than 1 MiB");
            place(c).offset = static_cast<std::uint32_t>(offset);
            end = std::max(end, cover);
        }
        place(i).size = static_cast<std::uint32_t>(end);
    }
    // This pass runs forward, so each parent already holds its absolute offset when its children
    // add it to their relative ones.
    for (std::size_t k = 0; k < items_.size(); ++k) {
        const int i = static_cast<int>(k);
        if (item(i).parent >= 0)
            place(i).offset += place(item(i).parent).offset;
        else
            place(i).offset = 0;
        // The layout length is that of the longest record.
        if (item(i).parent < 0) layout_.length = std::max(layout_.length, place(i).size);
    }
    return true;
}

bool Compiler::unroll() {
    for (int r : layout_.book.records) {
        std::uint32_t mask = 0, odo_line = 0;
        // blocked_ is cleared so that a block set in one record does not reach the next.
        blocked_ = 0;
        if (!visit(r, 0, 0, 0, 0, &mask, &odo_line)) return false;
    }
    // If several steps hold the count, the loop keeps the last one.
    for (VariableTable &table : layout_.tables) {
        const int count = place(static_cast<int>(table.item)).depending;
        for (std::size_t s = 0; s < layout_.steps.size(); ++s)
            if (layout_.steps[s].item == static_cast<std::uint32_t>(count))
                table.count_step = static_cast<std::uint32_t>(s);
        const Step &count_step = layout_.steps[table.count_step];
        const std::size_t j = static_cast<std::size_t>(&table - layout_.tables.data());
        // The check fails when no step holds the count, or when the count's offset depends on this
        // table or on any table met after it, that is, when bit j or a higher bit is set in its
        // mask.
        if (count_step.item != static_cast<std::uint32_t>(count) || (count_step.after >> j) != 0)
            return fail(item(static_cast<int>(table.item)),
                        "the count of this table moves with the table");
    }
    return true;
}

// One occurrence of an item at start: a step for a field, its subordinates for a group. The
// recursion is as deep as the copybook's levels, 49 at most.
// NOLINTNEXTLINE(misc-no-recursion)
bool Compiler::visit(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
                     std::uint32_t index, std::uint32_t *mask, std::uint32_t *odo_line) {
    if (item(i).elementary) {
        // A FILLER field produces no step.
        if (item(i).name.empty()) return true;
        return step(i, start, occurrence, table, index, *mask);
    }
    return children(i, start, occurrence, table, index, mask, odo_line);
}

// NOLINTNEXTLINE(misc-no-recursion)
bool Compiler::children(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
                        std::uint32_t index, std::uint32_t *mask, std::uint32_t *odo_line) {
    // area_mask and blocked_before keep the state at the start of the current area, so each
    // redefining branch starts from the same point. union_mask gathers the tables that precede the
    // field across all branches. area_odo holds the line of a variable table found inside the
    // current area.
    std::uint32_t area_mask = *mask, union_mask = *mask, area_odo = 0, blocked_before = blocked_;
    for (int c : place(i).parts) {
        const Item &child = item(c);
        const bool redefiner = redefined_[static_cast<std::size_t>(c)] >= 0;
        // A redefiner overlaps the base rather than following it, so it starts from the area's
        // starting state.
        if (redefiner) {
            *mask = area_mask;
            blocked_ = blocked_before;
        } else {
            // A plain child opens a new area. If the area just closed held a variable table, every
            // later field is blocked.
            if (area_odo != 0) blocked_ = area_odo;
            *mask = area_mask = union_mask;
            blocked_before = blocked_;
            area_odo = 0;
        }
        // This is the child's absolute offset for this occurrence. Example: a parent occurrence at
        // 20, a parent offset of 100 and a child offset of 104 give 24.
        const std::uint32_t first = start + place(c).offset - place(i).offset;
        std::uint32_t inner_odo = 0;
        if (variable(child)) {
            if (layout_.tables.size() == LAYOUT_MAX_VARIABLE_TABLES)
                return fail(child, "more than 32 tables with OCCURS DEPENDING ON");
            VariableTable t;
            t.item = static_cast<std::uint32_t>(c);
            t.min = child.occurs_min;
            t.max = child.occurs_max;
            t.entry = place(c).size;
            layout_.tables.push_back(t);
            // The table number j starts at 1. Steps carry j, and masks use bit j-1.
            const auto j = static_cast<std::uint16_t>(layout_.tables.size());
            for (std::uint32_t k = 0; place(c).named && k < child.occurs_max; ++k) {
                std::uint32_t inner = *mask;
                // Occurrence numbers are mixed-radix. With outer OCCURS 3 and inner OCCURS 4,
                // outer k 2 and inner k 1 give 2*4+1 = 9, which step_path splits back into 2 and
                // 3.
                if (!visit(c, first + k * place(c).size, occurrence * child.occurs_max + k, j, k,
                           &inner, &inner_odo))
                    return false;
            }
            *mask |= 1u << (j - 1);
            inner_odo = child.line;
        } else if (child.occurs) {
            // The occurrences of a fixed table keep the enclosing variable table and index.
            for (std::uint32_t k = 0; k < child.occurs_max; ++k) {
                std::uint32_t inner = *mask;
                if (!visit(c, first + k * place(c).size, occurrence * child.occurs_max + k, table,
                           index, &inner, &inner_odo))
                    return false;
            }
        } else if (!visit(c, first, occurrence, table, index, mask, &inner_odo)) {
            return false;
        }
        union_mask |= *mask;
        if (inner_odo != 0) {
            *odo_line = inner_odo;
            // A variable table found inside an area branch is remembered, so that fields after the
            // area can be blocked.
            if (place(c).area >= 0) area_odo = inner_odo;
        }
    }
    // If the last area of the group held a variable table, fields after the group are blocked too.
    if (area_odo != 0) blocked_ = area_odo;
    *mask = union_mask;
    return true;
}

FieldKind kind_of(const Item &it) {
    switch (it.usage) {
    case Usage::display:
        return it.text ? FieldKind::text : FieldKind::zoned;
    case Usage::packed:
        return FieldKind::packed;
    case Usage::binary:
        return FieldKind::binary;
    case Usage::native:
        return FieldKind::native;
    case Usage::float_short:
        return FieldKind::float_short;
    case Usage::float_long:
        return FieldKind::float_long;
    }
    // Not reached when usage holds one of the listed values; the return after the switch covers
    // any other value.
    return FieldKind::text;
}

bool Compiler::step(int i, std::uint32_t start, std::uint32_t occurrence, std::uint16_t table,
                    std::uint32_t index, std::uint32_t mask) {
    const Item &it = item(i);
    // The field follows a redefinition whose length depends on a count, so its position cannot be
    // known.
    if (blocked_ != 0)
        return fail(it, "an item after a REDEFINES that holds OCCURS DEPENDING ON (line " +
                            std::to_string(blocked_) + ")");
    if (layout_.steps.size() == LAYOUT_MAX_FIELDS) return fail(it, "more than 65536 fields");
    Step s;
    s.offset = start;
    s.length = place(i).size;
    s.kind = kind_of(it);
    s.is_signed = it.is_signed;
    s.sign_leading = it.sign_leading;
    // A separate sign is kept only for a signed field.
    s.sign_separate = it.sign_separate && it.is_signed;
    s.digits = static_cast<std::uint8_t>(it.digits);
    s.scale = static_cast<std::int8_t>(it.scale);
    s.table = table;
    s.index = index;
    // after holds the bits of the variable tables that precede this field.
    s.after = mask;
    s.item = static_cast<std::uint32_t>(i);
    s.occurrence = occurrence;
    // SYNC is accepted only when the field is already aligned. Its offset, the entry size of each
    // preceding variable table and the entry size of each enclosing table must all be multiples of
    // its length. Example: a 4-byte COMP at 6 fails, while one at 8 inside entries of 12 passes.
    if (it.sync && s.kind != FieldKind::text && s.kind != FieldKind::zoned &&
        s.kind != FieldKind::packed) {
        // IBM would put slack bytes before a binary item that is not on its boundary; this
        // reader takes SYNC only where it changes nothing.
        bool aligned = s.offset % s.length == 0;
        for (std::size_t j = 0; j < layout_.tables.size(); ++j)
            if ((mask >> j & 1) != 0 && layout_.tables[j].entry % s.length != 0) aligned = false;
        for (int p = i; p >= 0; p = item(p).parent)
            if (item(p).occurs && place(p).size % s.length != 0) aligned = false;
        if (!aligned) return fail(it, "SYNC would move this item: slack bytes are not supported");
    }
    layout_.steps.push_back(s);
    return true;
}

// Gives the TYPE column, for example "zoned sep-lead" followed by the picture as written. The
// floats show no picture.
std::string type_of(const Item &it) {
    if (!it.elementary) return "group";
    std::string t;
    switch (it.usage) {
    case Usage::display:
        t = it.text ? "text" : "zoned";
        if (!it.text && it.sign_separate && it.is_signed)
            t += it.sign_leading ? " sep-lead" : " sep-trail";
        else if (!it.text && it.sign_leading && it.is_signed)
            t += " lead";
        break;
    case Usage::packed:
        t = "packed";
        break;
    case Usage::binary:
        t = "binary";
        break;
    case Usage::native:
        t = "comp-5";
        break;
    case Usage::float_short:
        return "comp-1";
    case Usage::float_long:
        return "comp-2";
    }
    return t + " " + it.picture;
}

} // namespace

bool compile_layout(const std::string &text, Layout *layout, CopybookError *error) {
    *layout = Layout();
    if (!parse_copybook(text, &layout->book, error)) return false;
    Compiler compiler(layout, error);
    return compiler.run();
}

// Builds the field's path from the field up to just below its record, decoding the innermost
// occurrence first. Example: QTY in LINE OCCURS 5, occurrence 2, with separator '-' gives
// "LINE_3-QTY". The record name appears only when the field is the record itself.
std::string step_path(const Layout &layout, const Step &step, char separator) {
    const auto &items = layout.book.items;
    std::string path;
    std::uint32_t occurrence = step.occurrence;
    for (int i = static_cast<int>(step.item); i >= 0;
         i = items[static_cast<std::size_t>(i)].parent) {
        const Item &it = items[static_cast<std::size_t>(i)];
        if (it.parent < 0 && i != static_cast<int>(step.item)) break;
        std::string part = it.name;
        if (it.occurs) {
            part += "_" + std::to_string(occurrence % it.occurs_max + 1);
            occurrence /= it.occurs_max;
        }
        // A FILLER table still gets a level, named FILLER_n.
        if (it.name.empty() && !it.occurs) continue; // a FILLER group: no level of its own
        if (it.name.empty()) part.insert(0, "FILLER");
        if (!path.empty()) part += separator;
        path.insert(0, part);
    }
    return path;
}

void print_layout(const Layout &layout, std::string *out) {
    const auto &items = layout.book.items;
    std::vector<std::string> names(items.size());
    // Starts at 4 so the NAME heading fits.
    std::size_t width = 4;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t depth = 0;
        for (int p = items[i].parent; p >= 0; p = items[static_cast<std::size_t>(p)].parent)
            ++depth;
        // Names are indented two spaces per level of depth.
        names[i] = std::string(2 * depth, ' ') + (items[i].name.empty() ? "FILLER" : items[i].name);
        width = std::max(width, names[i].size());
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-5s %-*s %7s %7s %-22s %5s %s\n", "LEVEL",
                  static_cast<int>(width), "NAME", "OFFSET", "LENGTH", "TYPE", "SCALE", "OCCURS");
    *out += line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item &it = items[i];
        const ItemPlace &p = layout.places[i];
        std::string occurs;
        if (it.occurs) {
            occurs = std::to_string(it.occurs_max);
            if (variable(it)) {
                occurs.insert(0, std::to_string(it.occurs_min) + " TO ");
                occurs += " DEPENDING ON ";
                occurs += it.depending_on;
            }
        }
        if (!it.redefines.empty())
            occurs += (occurs.empty() ? "" : " ") + ("REDEFINES " + it.redefines);
        const std::string scale =
            it.elementary && !it.text && it.digits != 0 ? std::to_string(it.scale) : "";
        std::snprintf(line, sizeof line, "%02d    %-*s %7u %7u %-22s %5s %s", it.level,
                      static_cast<int>(width), names[i].c_str(), static_cast<unsigned>(p.offset),
                      static_cast<unsigned>(p.size), type_of(it).c_str(), scale.c_str(),
                      occurs.c_str());
        // Trailing padding from empty columns at the end of the row is trimmed.
        std::string row = line;
        while (!row.empty() && row.back() == ' ') row.pop_back();
        *out += row + "\n";
    }
    if (!layout.tables.empty())
        *out += "Offsets after a table with DEPENDING ON are those of its maximum; they move "
                "with its count.\n";
}

} // namespace zevrin
