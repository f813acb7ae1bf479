// A copybook compiled into a flat list of field steps: where each field lies in a record,
// how it is decoded, and which tables and redefinitions it belongs to. A record is decoded
// by running the list, never by walking the tree.
#ifndef ZEVRIN_REC_COPYBOOK_LAYOUT_H
#define ZEVRIN_REC_COPYBOOK_LAYOUT_H

#include "rec/copybook/copybook.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zevrin {

// A layout longer than this, or with more fields than this, is refused: the record is held
// whole while its fields are written.
constexpr std::uint32_t LAYOUT_MAX_LENGTH = 1u << 20;
constexpr std::size_t LAYOUT_MAX_FIELDS = 1u << 16;
// Tables with OCCURS DEPENDING ON in one layout.
constexpr std::size_t LAYOUT_MAX_VARIABLE_TABLES = 32;

enum class FieldKind : std::uint8_t {
    text,
    zoned,
    packed,
    binary,
    native,
    float_short,
    float_long
};

struct Step {
    std::uint32_t offset = 0; // with every variable table at its maximum
    std::uint32_t length = 0;
    FieldKind kind = FieldKind::text;
    bool is_signed = false;
    bool sign_leading = false;
    bool sign_separate = false;
    std::uint8_t digits = 0;
    std::int8_t scale = 0;
    std::uint16_t table = 0;      // 1 + the variable table that holds it, or 0
    std::uint32_t index = 0;      // its occurrence in that table
    std::uint32_t after = 0;      // bit j: it follows variable table j, and moves with its count
    std::uint32_t item = 0;       // its entry in the copybook
    std::uint32_t occurrence = 0; // its occurrences in the tables around it, innermost last
};

// A table with OCCURS m TO n DEPENDING ON a count field.
struct VariableTable {
    std::uint32_t item = 0;
    std::uint32_t count_step = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::uint32_t entry = 0; // the bytes of one occurrence
};

// The items that share bytes: an item, those that redefine it, or the records of level 01.
// Branch 0 is the item redefined.
struct ItemPlace {
    std::uint32_t offset = 0; // from the start of the record, of the first occurrence
    std::uint32_t size = 0;   // of one occurrence
    int area = -1;            // the redefinition it takes part in, or -1
    int branch = 0;
    int depending = -1; // the count item of OCCURS DEPENDING ON
    // Whether a named field lies in it (or is it): an item without one is bytes only, and
    // its occurrences are never unrolled.
    bool named = false;
    // Its children that hold a named field or a table with DEPENDING ON: the only ones
    // walked, so that compiling takes time in the steps made, not in the copybook's bytes.
    std::vector<int> parts;
};

struct Layout {
    Copybook book;
    std::vector<ItemPlace> places; // one for each item
    std::vector<Step> steps;
    std::vector<VariableTable> tables;
    int areas = 0;
    std::uint32_t length = 0; // with every table at its maximum
};

bool compile_layout(const std::string &text, Layout *layout, CopybookError *error);

// The name of a step's column: the names from below the record down to the field, each
// with _N after it for its occurrence in a table. FILLER groups give no name, but FILLER
// tables are FILLER_N.
std::string step_path(const Layout &layout, const Step &step, char separator = '.');

// The field table of --layout: level, name, offset, length, type, scale, occurs.
void print_layout(const Layout &layout, std::string *out);

} // namespace zevrin

#endif
