// The record cutters: a chunk of input turned into records, each followed by CR LF.
#ifndef ZEVRIN_ENGINE_RECORDS_H
#define ZEVRIN_ENGINE_RECORDS_H

#include "engine/match.h"

#include <cstddef>
#include <cstring>

namespace zevrin {

// No record holds more bytes than this, in either mode.
constexpr std::size_t RECORD_BUFFER_SIZE = 1024;

// The cutters copy in fixed-size blocks and may read and write up to this many bytes past the
// end of the data (see emit_records); every buffer they read or write carries that much slack.
constexpr std::size_t COPY_SLACK = 128;

// Appends one record, the count data bytes and CR LF, at out; returns the end of what it wrote.
// Copies in 32-byte blocks: data and out need COPY_SLACK bytes of slack after them.
inline unsigned char *write_record(unsigned char *out, const unsigned char *data,
                                   std::size_t count) {
    for (std::size_t k = 0; k < count; k += 32) std::memcpy(out + k, data + k, 32);
    out[count] = '\r';
    out[count + 1] = '\n';
    return out + count + 2;
}

// Each cutter turns n input bytes into output at out and returns the number of output bytes.
// *reclen is the length of the record still open when the call starts and ends, so a record
// may span any number of calls; the caller writes the final CR LF when reclen > 0 at the end
// of the input. A record that reaches RECORD_BUFFER_SIZE bytes ends at once, so *reclen is
// always below it. path chooses how the pattern cutter writes (see EMIT_AUTO).
std::size_t cut_fixed(const unsigned char *in, std::size_t n, unsigned char *out,
                      std::size_t *reclen, std::size_t length);
std::size_t cut_pattern(const unsigned char *in, std::size_t n, unsigned char *out,
                        std::size_t *reclen, unsigned char pattern, int path = EMIT_AUTO);

} // namespace zevrin

#endif
