// zevrin-rec: mainframe record files into lines of text, and back; the run over the files.
#ifndef ZEVRIN_REC_REC_H
#define ZEVRIN_REC_REC_H

#include <cstdio>

namespace zevrin {

struct Argument;
class Platform;
struct StandardFds;

// The whole of zevrin-rec: options, the run over the files, diagnostics. Returns the exit
// status. Help, version and the list of code pages go to console. argv holds argc
// arguments, as command_line gives them. A descriptor of std_fds that is -1 was closed:
// reading it or writing to it fails.
int rec_run(int argc, const Argument *argv, Platform &sys, StandardFds std_fds, std::FILE *console,
            std::FILE *diagnostics);

} // namespace zevrin

#endif
