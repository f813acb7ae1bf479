// A copybook read into its tree of items: levels, pictures, usages, tables and redefinitions.
#ifndef ZEVRIN_REC_COPYBOOK_COPYBOOK_H
#define ZEVRIN_REC_COPYBOOK_COPYBOOK_H

#include "rec/copybook/source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin {

enum class Usage : std::uint8_t {
    display,     // text, or zoned decimal
    packed,      // COMP-3, PACKED-DECIMAL
    binary,      // COMP, COMP-4, BINARY: held to its picture's digits
    native,      // COMP-5: the full range of its bytes
    float_short, // COMP-1: IBM hexadecimal floating point, 4 bytes
    float_long,  // COMP-2: the same, 8 bytes
};

struct Item {
    std::string name; // empty for FILLER
    std::uint32_t line = 0;
    std::uint32_t column = 0; // of the level number
    int level = 0;
    int parent = -1; // -1 for a record, level 01
    std::vector<int> children;

    std::string picture; // as written
    bool elementary = false;
    bool text = false; // PIC X or A: characters, not a number
    std::uint32_t chars = 0;
    unsigned digits = 0; // the 9s of a number
    int scale = 0;       // digits right of the point; negative for Ps at the right
    bool is_signed = false;
    Usage usage = Usage::display;
    bool usage_given = false;
    bool sign_leading = false;
    bool sign_separate = false;
    bool sign_given = false;
    bool sync = false;

    bool occurs = false;
    std::uint32_t occurs_min = 1;
    std::uint32_t occurs_max = 1;
    std::string depending_on; // OCCURS ... DEPENDING ON this name
    std::string redefines;
    std::uint32_t clause_line = 0; // of DEPENDING or REDEFINES, for a fault in their name
    std::uint32_t clause_column = 0;
};

struct Copybook {
    std::vector<Item> items;  // in the order written: a parent before its subordinates
    std::vector<int> records; // the items of level 01, in order
};

// Reads a copybook from its text, at most COPYBOOK_MAX_SIZE bytes. An unknown clause, a
// picture with editing, or an entry that cannot be laid out is an error at its line and
// column. Entries of levels 66 and 88 are skipped; entries before any 01 get one around them.
bool parse_copybook(const std::string &text, Copybook *book, CopybookError *error);

// Bytes an elementary item takes.
std::uint32_t item_length(const Item &item);

} // namespace zevrin

#endif
