// The outputs of a run, told apart from its inputs: a run that writes into one of its
// inputs reads its own output back without end.
#ifndef ZEVRIN_ENGINE_OUTPUTS_H
#define ZEVRIN_ENGINE_OUTPUTS_H

#include "platform/platform.h"

#include <vector>

namespace zevrin {

// The inputs of a run: the paths as given ("-" is standard input) and standard input's
// descriptor, -1 when it was closed.
struct Inputs {
    const std::vector<Argument> &paths;
    int standard_in;
};

// Whether out is one of the inputs, by identity alone, without opening any input: the open
// and close of a FIFO would take its writer and throw away what it wrote. A file or a pipe
// read while the run writes to it feeds the output back in without end; a device named
// twice (a terminal, /dev/null) has no content to lose. Inputs that cannot be looked at now
// are reported in their turn.
bool is_an_input(Platform &sys, const Inputs &inputs, const FileInfo &out);

// A named output opened for writing. It is compared with the inputs before it is opened,
// since the open of a FIFO would wait for a reader that never comes when the run itself is
// to read it; and again once it is open, since a file that did not exist before may be an
// input of the same name; and with taken, another output of the run, when given. It is
// opened without truncation and cut only then. Returns the descriptor, or -1 with *reason
// saying why (closed again).
int open_named_output(Platform &sys, const Inputs &inputs, const char *path, const FileInfo *taken,
                      const char **reason);

// Standard output as the output, when it is open and none of the inputs. Returns its
// descriptor, or -1 with *reason saying why.
int open_standard_output(Platform &sys, const Inputs &inputs, int standard_out,
                         const char **reason);

// The output of -o: the named file, or standard output where path is nullptr.
inline int open_output(Platform &sys, const Inputs &inputs, const char *path, int standard_out,
                       const char **reason) {
    return path != nullptr ? open_named_output(sys, inputs, path, nullptr, reason)
                           : open_standard_output(sys, inputs, standard_out, reason);
}

} // namespace zevrin

#endif
