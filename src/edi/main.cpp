#include "edi/edi.h"
#include "platform/platform.h"

#include <cstdio>

// SIGPIPE keeps its default action: a reader that leaves early ends the run quietly.
int main(int argc, char **argv) {
    const zevrin::CommandLine line = zevrin::command_line(argc, argv);
    return zevrin::edi_run(argc, line.args.data(), zevrin::system_platform(), {0, 1}, stdout,
                           stderr);
}
