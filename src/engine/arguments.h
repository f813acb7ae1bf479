// What the front ends share in reading their command lines.
#ifndef ZEVRIN_ENGINE_ARGUMENTS_H
#define ZEVRIN_ENGINE_ARGUMENTS_H

#include "platform/platform.h"

#include <cstddef>
#include <cstring>

namespace zevrin {

struct LongOption {
    const char *name;
    char key; // the short option it stands for, or its own key
    enum Value { none, required, optional } value;
    const char *fallback; // the value of an optional one given without
};

// A long option of the table, by its full name or an unambiguous beginning of it; nullptr
// for none or several.
template <std::size_t N>
const LongOption *find_long(const LongOption (&options)[N], const char *name, std::size_t len) {
    const LongOption *found = nullptr;
    for (const LongOption &o : options) {
        if (std::strncmp(o.name, name, len) != 0) continue;
        if (std::strlen(o.name) == len) return &o;
        if (found != nullptr) return nullptr;
        found = &o;
    }
    return found;
}

// The part of an argument from offset k on; the options are ASCII, so k is the same in both
// forms.
inline Argument suffix(const Argument &arg, std::size_t k) {
    return {arg.text + k, arg.name + k};
}

} // namespace zevrin

#endif
