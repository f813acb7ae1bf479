// Paths on the one line of diagnostics.
#include "engine/diagnostic.h"

namespace zevrin {

void put_escaped(std::FILE *f, const char *path) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p != 0; ++p) {
        if (*p >= 0x20 && *p != 0x7F)
            std::fputc(*p, f);
        else if (*p == '\n')
            std::fputs("\\n", f);
        else if (*p == '\r')
            std::fputs("\\r", f);
        else if (*p == '\t')
            std::fputs("\\t", f);
        else
            std::fprintf(f, "\\x%02X", *p);
    }
}

} // namespace zevrin
