// What the front ends share in reading their command lines.
#ifndef ZEVRIN_ENGINE_ARGUMENTS_H
#define ZEVRIN_ENGINE_ARGUMENTS_H

#include "platform/platform.h"

#include <cstddef>
#include <cstring>
#include <vector>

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

// Options may come before, between and after the files; "--" ends them, "-" is a file. Each
// file goes to files; an option at argv[*i] goes to long_option(i) when it starts with "--"
// and to short_option(i) otherwise, which move *i past any value they take and return a
// status: the first that is not 0 ends the scan and is returned.
template <class Long, class Short>
int scan_arguments(int argc, const Argument *argv, std::vector<Argument> *files, Long &&long_option,
                   Short &&short_option) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i].text;
        int status = 0;
        if (!options || arg[0] != '-' || arg[1] == 0) {
            files->push_back(argv[i]);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (arg[1] == '-') {
            status = long_option(&i);
        } else {
            status = short_option(&i);
        }
        if (status != 0) return status;
    }
    return 0;
}

} // namespace zevrin

#endif
