// The outputs of a run; see outputs.h.
#include "engine/outputs.h"

#include <cerrno>
#include <cstring>

namespace zevrin {

bool is_an_input(Platform &sys, const Inputs &inputs, const FileInfo &out) {
    // Anything but a regular file or a FIFO, such as a terminal, never counts as an input.
    if (!out.regular && !out.fifo) return false;
    for (const Argument &path : inputs.paths) {
        FileInfo in{};
        // "-" is described through standard input's descriptor; with it closed got stays -1, and
        // an input that cannot be described is passed over.
        const int got = std::strcmp(path.text, "-") != 0 ? sys.path_info(path.name, &in)
                        : inputs.standard_in >= 0        ? sys.file_info(inputs.standard_in, &in)
                                                         : -1;
        if (got == 0 && same_file(in, out)) return true;
    }
    return false;
}

int open_named_output(Platform &sys, const Inputs &inputs, const char *path, const FileInfo *taken,
                      const char **reason) {
    static const char INPUT[] = "is one of the inputs";
    FileInfo info{};
    // A path that does not exist yet fails path_info and is compared only after the open creates
    // it.
    if (sys.path_info(path, &info) == 0 && is_an_input(sys, inputs, info)) {
        *reason = INPUT;
        return -1;
    }
    const int fd = sys.open_output(path);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    *reason = sys.file_info(fd, &info) != 0    ? std::strerror(errno)
              : is_an_input(sys, inputs, info) ? INPUT
              : taken != nullptr && (info.regular || info.fifo) && same_file(info, *taken)
                  ? "is the output too"
              : info.regular && sys.truncate(fd) != 0 ? std::strerror(errno)
                                                      : nullptr;
    if (*reason == nullptr) return fd;
    // The descriptor is closed on every failure after the open, including a failed truncation.
    sys.close(fd);
    return -1;
}

int open_standard_output(Platform &sys, const Inputs &inputs, int standard_out,
                         const char **reason) {
    if (standard_out < 0) {
        *reason = std::strerror(EBADF);
        return -1;
    }
    sys.set_binary(standard_out);
    FileInfo info{};
    *reason = sys.file_info(standard_out, &info) != 0 ? std::strerror(errno)
              : is_an_input(sys, inputs, info)        ? "is one of the inputs"
                                                      : nullptr;
    return *reason == nullptr ? standard_out : -1;
}

} // namespace zevrin
