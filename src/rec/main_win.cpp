// The Windows entry point takes the command line as UTF-16, so that file names reach the
// tool whole, whatever the ANSI code page.
#include "platform/platform.h"
#include "rec/rec.h"

#include <cstdio>

int wmain(int argc, wchar_t **argv) {
    const zevrin::StandardFds fds = zevrin::reserve_standard_fds();
    zevrin::ignore_file_size_signal();
    const zevrin::CommandLine line = zevrin::command_line(argc, argv);
    return zevrin::rec_run(argc, line.args.data(), zevrin::system_platform(), fds, stdout, stderr);
}
