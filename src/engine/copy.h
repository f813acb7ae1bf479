// The read-cut-write loop that every executable runs its cutter in, and its buffers.
#ifndef ZEVRIN_ENGINE_COPY_H
#define ZEVRIN_ENGINE_COPY_H

#include "engine/io.h"
#include "engine/records.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zevrin {

class Platform;

// Input is read in chunks of this size.
constexpr std::size_t CHUNK_SIZE = std::size_t{128} * 1024;
// Writes of whole pages are cheaper for the kernel; see copy_records.
constexpr std::size_t PAGE_SIZE = 4096;
// A cutter may write at most this many bytes more than its input asks for in one call: input
// held back from an earlier call while it decided what it was, or written again once it knew.
// The output buffer has room for three output bytes for each of them.
constexpr std::size_t HOLD_LIMIT = 1024;
// Worst case per chunk: every byte a record of its own (three output bytes per input byte,
// the held-back bytes included), plus less than a page kept back from the previous chunk,
// plus the end of line written after the last record.
constexpr std::size_t OUTPUT_SIZE = 3 * (CHUNK_SIZE + HOLD_LIMIT) + PAGE_SIZE + 2 + COPY_SLACK;

// The two buffers a copy works in, owned by the caller for the whole run.
struct Buffers {
    unsigned char in[CHUNK_SIZE + COPY_SLACK];
    unsigned char out[OUTPUT_SIZE];
};

// The open files that a copy borrows.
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

// The loop every copy shares. Before every read, whatever a reader downstream may be
// waiting for goes out: after a pipe or a device, every complete record, since the read may
// block; after a regular file, whose reads do not wait, only whole pages, which the kernel
// writes faster; the rest stays at the start of the buffer. A record still open that has
// grown to a page or more goes out in whole pages too, so that the buffer does not grow with
// it. What the cutter holds at the end of the input, or when a read fails, is written as it
// says.
//
// The cutter: cut(in, n, out) turns input into output and returns its size; taken() is how
// many of the n bytes it used, all of them but when it had more to write than one call may
// (it is then called again with the rest, the output written out in between); one call
// writes at most 3 * (taken() + HOLD_LIMIT) + 2 bytes. open() is how many of the output bytes
// so far belong to the record still open; finish(out) writes what the end of the input
// leaves, at most 3 * HOLD_LIMIT + 2 bytes; done() says that nothing more is to be read.
//
// Returns true when the whole input reached the output; otherwise false with *failure filled
// in, after writing the records read before a read failure all the same.
template <class Cutter>
bool copy_records(const Files &files, Buffers &buf, IoFailure *failure, Cutter &cutter) {
    Platform &sys = *files.sys;
    std::size_t used = 0;
    std::size_t at = 0; // of the bytes read, those the cutter has taken
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        std::size_t ready = used - std::min(cutter.open(), used);
        if (files.in_regular || used - ready >= PAGE_SIZE) ready = used - used % PAGE_SIZE;
        if (ready > 0) {
            if (!write_all(sys, files.out, buf.out, ready)) {
                *failure = {errno, true};
                return false;
            }
            used -= ready;
            std::memmove(buf.out, buf.out + ready, used);
        }
        if (cutter.done()) break;
        if (at == got) {
            const std::ptrdiff_t n = read_retry(sys, files.in, buf.in, CHUNK_SIZE);
            if (n < 0) {
                *failure = {errno, false};
                ok = false;
            }
            if (n <= 0) break;
            at = 0;
            got = static_cast<std::size_t>(n);
        }
        used += cutter.cut(buf.in + at, got - at, buf.out + used);
        at += cutter.taken();
    }
    used += cutter.finish(buf.out + used);
    if (used > 0 && !write_all(sys, files.out, buf.out, used)) {
        if (ok) *failure = {errno, true};
        return false;
    }
    return ok;
}

// The read-cut loop of a cutter whose output goes somewhere other than one file. Each chunk
// read is cut until the cutter has taken all of it, and each call's output, at buf.out where
// the next call writes over it, goes to take(n). Once a chunk is cut and before the next read,
// between() may make what is complete go out. Either returns false to stop the loop at once:
// it then returns false, without the end. Otherwise the end of the input, or a failed read
// (its errno in *read_error, 0 when none), ends the loop: finish's output goes to take too,
// and it returns true.
template <class Cutter, class Take, class Between>
bool cut_input(Platform &sys, int fd, Buffers &buf, Cutter &cutter, Take &&take, Between &&between,
               int *read_error) {
    *read_error = 0;
    for (;;) {
        const std::ptrdiff_t n = read_retry(sys, fd, buf.in, CHUNK_SIZE);
        if (n < 0) *read_error = errno;
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        for (std::size_t at = 0; at < got && !cutter.done(); at += cutter.taken())
            if (!take(cutter.cut(buf.in + at, got - at, buf.out))) return false;
        if (cutter.done()) break;
        if (!between()) return false;
    }
    return take(cutter.finish(buf.out));
}

// The whole input to the output in records of length bytes, or ending after each pattern
// byte; see copy_records for the result.
bool copy_fixed(const Files &files, Buffers &buf, std::size_t length, IoFailure *failure);
bool copy_pattern(const Files &files, Buffers &buf, unsigned char pattern, IoFailure *failure,
                  int path = EMIT_AUTO);

} // namespace zevrin

#endif
