// The rows of zevrin-edi's listing: one message per line, as tab-separated values or as JSON
// lines, written into the caller's buffer.
#ifndef ZEVRIN_EDI_LISTING_H
#define ZEVRIN_EDI_LISTING_H

#include "edi/envelope.h"

#include <cstddef>

namespace zevrin {

// A path is written in full up to this many bytes; a longer one is cut there (before a UTF-8
// character that would not fit whole).
constexpr std::size_t LISTING_PATH_MAX = 4096;

// The most bytes a row takes in either format: every byte of the two paths, the seven values
// and the fault escaped in the longest way (\u00XX in JSON, six bytes), and the names,
// numbers and punctuation around them.
constexpr std::size_t LISTING_ROW_MAX =
    6 * (2 * LISTING_PATH_MAX + 7 * VALUE_MAX + FAULT_MAX) + 512;

// Whether a message of this type is listed (and split): with types, a comma-separated list
// of them, only those; with none, every one.
bool type_listed(const char *types, const Value &type);

// The header line of the tab-separated form, with the piece column first or without it.
const char *tsv_header(bool with_piece);

// One message as a line of tab-separated values, with the file and, unless piece is null, the
// piece it went to; tab, CR, LF, backslash and other control bytes are written \t, \r, \n,
// \\ and \xHH. Writes at most LISTING_ROW_MAX bytes at out and returns how many.
std::size_t tsv_row(const MessageInfo &m, const char *file, const char *piece, char *out);

// A row in two parts: the paths that start it, the same for many rows, and the columns of the
// message with the end of the row. tsv_row and json_row are the two written one after the
// other.
// The columns come in three parts, all of them by default: where the message is (offset,
// length), its envelope (syntax, sender, recipient, interchange, group: the same for every
// message of a group), and the message itself, which ends the row.
enum class RowPart { all, place, envelope, message };
std::size_t tsv_prefix(const char *file, const char *piece, char *out);
std::size_t tsv_columns(const MessageInfo &m, char *out, RowPart part = RowPart::all);
std::size_t json_prefix(const char *file, const char *piece, char *out);
std::size_t json_columns(const MessageInfo &m, char *out, RowPart part = RowPart::all);

// The last two columns of --list, not of a split's manifest: where the headers of the
// message's interchange and group start, empty in TSV and null in JSON where there is none;
// each writes the end of the row after them. A row written by tsv_columns or json_columns
// takes them in place of its end (TSV_END or JSON_END bytes).
constexpr std::size_t TSV_END = 1;
constexpr std::size_t JSON_END = 2;
const char *tsv_offsets_header();
std::size_t tsv_offsets(const MessageInfo &m, char *out);
std::size_t json_offsets(const MessageInfo &m, char *out);

// The same as one JSON object on a line: counts and offsets as numbers, test as 0 or 1,
// strings JSON-escaped, and a byte that is not part of valid UTF-8 taken for the character
// of the same number (U+0080 to U+00FF). Writes at most LISTING_ROW_MAX bytes at out and
// returns how many.
std::size_t json_row(const MessageInfo &m, const char *file, const char *piece, char *out);

} // namespace zevrin

#endif
