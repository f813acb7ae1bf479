// zevrin: cut a file without line structure into records, each written with CR LF after it.
#ifndef ZEVRIN_H
#define ZEVRIN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "match.h"

namespace zevrin {

class Platform;
struct Argument;

// The run is one loop over these step numbers; a step that wants another to follow sets the
// number to one less, since the loop increments it.
constexpr int STEP_OPEN_INPUT = 0;
constexpr int STEP_OPEN_OUTPUT = 1;
constexpr int STEP_CHOOSE_MODE = 2;
constexpr int STEP_COPY_FIXED = 6;
constexpr int STEP_COPY_PATTERN = 16;
constexpr int STEP_LIMIT = 20;
constexpr int STEP_DONE = 100;

constexpr std::int32_t MODE_PATTERN = 3;
constexpr std::int32_t DEFAULT_LENGTH = 255;

// No record holds more bytes than this, in either mode.
constexpr std::size_t RECORD_BUFFER_SIZE = 1024;

constexpr int RESULT_OK = 0;
constexpr int RESULT_USAGE = -1;
constexpr int RESULT_OPEN_FAILED = -2;
constexpr int RESULT_IO_FAILED = -3;

// Input is read in chunks of this size.
constexpr std::size_t CHUNK_SIZE = std::size_t{128} * 1024;
// Writes of whole pages are cheaper for the kernel; see copy.cpp.
constexpr std::size_t PAGE_SIZE = 4096;
// The record cutters copy in fixed-size blocks and may read and write up to this many bytes
// past the end of the data (see emit_records); both buffers carry that much slack.
constexpr std::size_t COPY_SLACK = 128;
// zevrin-edi holds back at most this many input bytes while it decides what they start (an
// interchange header, an end-of-file mark); they go out with a later chunk.
constexpr std::size_t EDI_HOLD_SIZE = 512;
// Worst case per chunk: every byte a record of its own (three output bytes per input byte,
// the held-back bytes included), plus less than a page kept back from the previous chunk,
// plus the end of line written after the last record.
constexpr std::size_t OUTPUT_SIZE = 3 * (CHUNK_SIZE + EDI_HOLD_SIZE) + PAGE_SIZE + 2 + COPY_SLACK;

// The two buffers a copy works in, owned by the driver for the whole run.
struct Buffers {
    unsigned char in[CHUNK_SIZE + COPY_SLACK];
    unsigned char out[OUTPUT_SIZE];
};

// The open files that a copy step borrows.
struct Files {
    Platform *sys;
    int in;
    int out;
    // Reads of a regular file never wait, so output may be held back to whole pages;
    // for a pipe or a device every complete record goes out before the next read.
    bool in_regular;
};

// Why a copy stopped early: the errno value and which of the two files failed.
struct IoFailure {
    int err;
    bool on_output;
};

// Writes a path for the one line of diagnostics: control bytes as \n, \r, \t or \xHH, so
// that no name can break the line or act on the terminal; other bytes as they are.
void put_escaped(std::FILE *f, const char *path);

// Decimal text to number: leading white space, one optional sign, digits; wraps modulo 2^32.
std::int32_t parse_decimal(const char *text);

// Appends one record, the count data bytes and CR LF, at out; returns the end of what it wrote.
// Copies in 32-byte blocks: data and out need COPY_SLACK bytes of slack after them.
inline unsigned char *write_record(unsigned char *out, const unsigned char *data,
                                   std::size_t count) {
    for (std::size_t k = 0; k < count; k += 32) std::memcpy(out + k, data + k, 32);
    out[count] = '\r';
    out[count + 1] = '\n';
    return out + count + 2;
}

// Record cutters. Each turns n input bytes into output at out and returns the number of output
// bytes. *reclen is the length of the record still open when the call starts and ends, so a
// record may span any number of calls; the caller writes the final CR LF when reclen > 0 at
// the end of the input. A record that reaches RECORD_BUFFER_SIZE bytes ends at once, so
// *reclen is always below it. path chooses how the pattern cutter writes (see EMIT_AUTO).
std::size_t cut_fixed(const unsigned char *in, std::size_t n, unsigned char *out,
                      std::size_t *reclen, std::size_t length);
std::size_t cut_pattern(const unsigned char *in, std::size_t n, unsigned char *out,
                        std::size_t *reclen, unsigned char pattern, int path = EMIT_AUTO);

// The two copy steps: the whole input to the output. Return RESULT_OK, or RESULT_IO_FAILED
// with *failure filled in; the records read before a read failure are written all the same.
int copy_fixed(const Files &files, Buffers &buf, std::size_t length, IoFailure *failure);
int copy_pattern(const Files &files, Buffers &buf, unsigned char pattern, IoFailure *failure,
                 int path = EMIT_AUTO);

// Writes all count bytes, retrying interrupted and short writes. Returns false with errno set.
bool write_all(Platform &sys, int fd, const void *data, std::size_t count);
// One read, retried while interrupted: bytes read, 0 at the end, -1 with errno set.
std::ptrdiff_t read_retry(Platform &sys, int fd, void *data, std::size_t count);

// The whole tool: banner, arguments, step sequence, report. Returns the exit status.
int run(int argc, const Argument *argv, Platform &sys, std::FILE *console, std::FILE *diagnostics);

} // namespace zevrin

#endif
