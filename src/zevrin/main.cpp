/*
 * Hands the command line, the system platform and the standard streams to run, after
 * ignore_write_signals.
 */
#include "platform/platform.h"
#include "zevrin/zevrin.h"

#include <cstdio>

int main(int argc, char **argv) {
    zevrin::ignore_write_signals();
    const zevrin::CommandLine line = zevrin::command_line(argc, argv);
    return zevrin::run(argc, line.args.data(), zevrin::system_platform(), stdout, stderr);
}
