#include "platform/platform.h"
#include "rec/rec.h"

#include <cstdio>

// SIGPIPE keeps its default action: a reader that leaves early ends the run quietly. The file
// size limit fails the write that meets it instead, which the run reports as any failed write.
int main(int argc, char **argv) {
    const zevrin::StandardFds fds = zevrin::reserve_standard_fds();
    zevrin::ignore_file_size_signal();
    const zevrin::CommandLine line = zevrin::command_line(argc, argv);
    return zevrin::rec_run(argc, line.args.data(), zevrin::system_platform(), fds, stdout, stderr);
}
