// The Windows entry point takes the command line as UTF-16, so that no argument passes
// through the ANSI code page before the tool sees it.
#include "platform/platform.h"
#include "zevrin/zevrin.h"

#include <cstdio>

int wmain(int argc, wchar_t **argv) {
    zevrin::ignore_write_signals();
    const zevrin::CommandLine line = zevrin::command_line(argc, argv);
    return zevrin::run(argc, line.args.data(), zevrin::system_platform(), stdout, stderr);
}
