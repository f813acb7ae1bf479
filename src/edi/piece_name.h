// The names of the pieces of zevrin-edi --split: a template with fields from the input's
// name, the piece's number and the values of its first message.
#ifndef ZEVRIN_EDI_PIECE_NAME_H
#define ZEVRIN_EDI_PIECE_NAME_H

#include "edi/envelope.h"

#include <cstddef>
#include <cstdint>

namespace zevrin {

// A piece's path; a longer one is cut (and its create then fails).
constexpr std::size_t PATH_SIZE = 8192;
// Of a value in a piece's name, at most this many bytes.
constexpr std::size_t NAME_FIELD_MAX = 64;

// Why a template of piece names cannot be used, or null: a / (or \) in it, a { without its },
// or a field that is none of {base}, {n}, {type}, {reference}, {interchange}, {sender},
// {recipient}.
const char *template_fault(const char *name);

// The values of a piece's first message that its name may take.
struct NameFields {
    Value type;
    Value reference;
    Value interchange;
    Value sender;
    Value recipient;
};

// Makes the paths of the pieces of one run: the folder, then the template expanded.
class PieceNamer {
  public:
    // The folder and the template, each in the two forms of an argument (shown, opened);
    // dir null: the current folder.
    PieceNamer(const char *dir_text, const char *dir_name, const char *name_text,
               const char *name_name)
        : dir_text_(dir_text), dir_name_(dir_name), name_text_(name_text), name_name_(name_name) {}

    // {base} from now on: the input's file name without its folder and last extension,
    // "stdin" for "-".
    void input(const char *file);
    // The path of piece number n as diagnostics and the manifest show it, and as it is
    // opened; each of PATH_SIZE bytes.
    void make(std::uint64_t n, const NameFields &fields, char *shown, char *opened) const;

  private:
    const char *dir_text_;
    const char *dir_name_;
    const char *name_text_;
    const char *name_name_;
    char base_[PATH_SIZE] = {};

    void expand(const char *tmpl, std::uint64_t n, const NameFields &fields, char *to,
                std::size_t *at) const;
};

} // namespace zevrin

#endif
