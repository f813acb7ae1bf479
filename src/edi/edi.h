// zevrin-edi: EDIFACT and X12 interchanges cut into one segment per line; the run over the
// files.
#ifndef ZEVRIN_EDI_EDI_H
#define ZEVRIN_EDI_EDI_H

#include "edi/cutter.h"
#include "engine/copy.h"

#include <cstdio>

namespace zevrin {

struct Argument;
class Platform;
struct StandardFds;

// Copies one input to the output through the cutter, on the engine of the record copies.
bool copy_edi(const Files &files, Buffers &buf, EdiCutter &cutter, IoFailure *failure);

// Parses a separator given on the command line: one character, or \n, \r, \t, \xHH.
bool parse_byte(const char *text, unsigned char *byte);

// The whole of zevrin-edi: options, the run over the files, diagnostics. Returns the exit
// status. Help and version go to console. argv holds argc arguments, as command_line gives
// them. A descriptor of std_fds that is -1 was closed: reading it or writing to it fails.
int edi_run(int argc, const Argument *argv, Platform &sys, StandardFds std_fds, std::FILE *console,
            std::FILE *diagnostics);

} // namespace zevrin

#endif
