// What every executable prints about a path on its one line of diagnostics.
#ifndef ZEVRIN_ENGINE_DIAGNOSTIC_H
#define ZEVRIN_ENGINE_DIAGNOSTIC_H

#include <cstdio>

namespace zevrin {

// Writes a path for the one line of diagnostics: control bytes as \n, \r, \t or \xHH, so
// that no name can break the line or act on the terminal; other bytes as they are.
void put_escaped(std::FILE *f, const char *path);

} // namespace zevrin

#endif
