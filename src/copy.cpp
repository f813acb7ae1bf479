// The copy steps: read a chunk, cut it into records in the output buffer, write.
#include "edi.h"
#include "platform.h"
#include "zevrin.h"

#include <algorithm>
#include <cerrno>

namespace zevrin {
namespace {

// The loop every copy shares. Before every read, whatever a reader downstream may be
// waiting for goes out: after a pipe or a device, every complete record, since the read may
// block; after a regular file, whose reads do not wait, only whole pages, which the kernel
// writes faster; the rest stays at the start of the buffer. A record still open that has
// grown to a page or more goes out in whole pages too, so that the buffer does not grow with
// it. What the cutter holds at the end of the input, or when a read fails, is written as it
// says.
//
// The cutter: cut(in, n, out) turns a read into output and returns its size; open() is how
// many of the output bytes so far belong to the record still open; finish(out) writes what
// the end of the input leaves; done() says that nothing more is to be read.
template <class Cutter>
int copy_records(const Files &files, Buffers &buf, IoFailure *failure, Cutter &cutter) {
    Platform &sys = *files.sys;
    std::size_t used = 0;
    int result = RESULT_OK;
    for (;;) {
        std::size_t ready = used - std::min(cutter.open(), used);
        if (files.in_regular || used - ready >= PAGE_SIZE) ready = used - used % PAGE_SIZE;
        if (ready > 0) {
            if (!write_all(sys, files.out, buf.out, ready)) {
                *failure = {errno, true};
                return RESULT_IO_FAILED;
            }
            used -= ready;
            std::memmove(buf.out, buf.out + ready, used);
        }
        if (cutter.done()) break;
        const std::ptrdiff_t n = read_retry(sys, files.in, buf.in, CHUNK_SIZE);
        if (n < 0) {
            *failure = {errno, false};
            result = RESULT_IO_FAILED;
        }
        if (n <= 0) break;
        used += cutter.cut(buf.in, static_cast<std::size_t>(n), buf.out + used);
    }
    used += cutter.finish(buf.out + used);
    if (used > 0 && !write_all(sys, files.out, buf.out, used)) {
        if (result == RESULT_OK) *failure = {errno, true};
        return RESULT_IO_FAILED;
    }
    return result;
}

// The record cutters of zevrin's two modes: the open record is the one with a length.
template <class Cut>
struct RecordCutter {
    Cut cut_records;
    std::size_t reclen = 0;

    std::size_t cut(const unsigned char *in, std::size_t n, unsigned char *out) {
        return cut_records(in, n, out, &reclen);
    }
    std::size_t open() const { return reclen; }
    bool done() const { return false; }
    std::size_t finish(unsigned char *out) {
        if (reclen == 0) return 0;
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
};

template <class Cut>
int copy_with(const Files &files, Buffers &buf, IoFailure *failure, Cut cut) {
    RecordCutter<Cut> cutter{cut};
    return copy_records(files, buf, failure, cutter);
}

} // namespace

int copy_fixed(const Files &files, Buffers &buf, std::size_t length, IoFailure *failure) {
    return copy_with(
        files, buf, failure,
        [length](const unsigned char *in, std::size_t n, unsigned char *out, std::size_t *reclen) {
            return cut_fixed(in, n, out, reclen, length);
        });
}

int copy_pattern(const Files &files, Buffers &buf, unsigned char pattern, IoFailure *failure,
                 int path) {
    return copy_with(files, buf, failure,
                     [pattern, path](const unsigned char *in, std::size_t n, unsigned char *out,
                                     std::size_t *reclen) {
                         return cut_pattern(in, n, out, reclen, pattern, path);
                     });
}

int copy_edi(const Files &files, Buffers &buf, EdiCutter &cutter, IoFailure *failure) {
    return copy_records(files, buf, failure, cutter);
}

} // namespace zevrin
