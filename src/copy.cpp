// The two copy steps: read a chunk, cut it into records in the output buffer, write.
#include "platform.h"
#include "zevrin.h"

#include <algorithm>
#include <cerrno>

namespace zevrin {
namespace {

// The loop both modes share. Before every read, whatever a reader downstream may be waiting
// for goes out: after a pipe or a device, every complete record, since the read may block;
// after a regular file, whose reads do not wait, only whole pages, which the kernel writes
// faster; the rest stays at the start of the buffer. The record still open at the end of
// the input, or when a read fails, is ended with CR LF like any other.
template <class Cut>
int copy_records(const Files &files, Buffers &buf, IoFailure *failure, Cut cut) {
    Platform &sys = *files.sys;
    std::size_t used = 0;
    std::size_t reclen = 0;
    int result = RESULT_OK;
    for (;;) {
        const std::size_t ready =
            files.in_regular ? used - used % PAGE_SIZE : used - std::min(reclen, used);
        if (ready > 0) {
            if (!write_all(sys, files.out, buf.out, ready)) {
                *failure = {errno, true};
                return RESULT_IO_FAILED;
            }
            used -= ready;
            std::memmove(buf.out, buf.out + ready, used);
        }
        const std::ptrdiff_t n = read_retry(sys, files.in, buf.in, CHUNK_SIZE);
        if (n < 0) {
            *failure = {errno, false};
            result = RESULT_IO_FAILED;
        }
        if (n <= 0) break;
        used += cut(buf.in, static_cast<std::size_t>(n), buf.out + used, &reclen);
    }
    if (reclen > 0) {
        buf.out[used++] = '\r';
        buf.out[used++] = '\n';
    }
    if (used > 0 && !write_all(sys, files.out, buf.out, used)) {
        if (result == RESULT_OK) *failure = {errno, true};
        return RESULT_IO_FAILED;
    }
    return result;
}

} // namespace

int copy_fixed(const Files &files, Buffers &buf, std::size_t length, IoFailure *failure) {
    return copy_records(
        files, buf, failure,
        [length](const unsigned char *in, std::size_t n, unsigned char *out, std::size_t *reclen) {
            return cut_fixed(in, n, out, reclen, length);
        });
}

int copy_pattern(const Files &files, Buffers &buf, unsigned char pattern, IoFailure *failure) {
    return copy_records(
        files, buf, failure,
        [pattern](const unsigned char *in, std::size_t n, unsigned char *out, std::size_t *reclen) {
            return cut_pattern(in, n, out, reclen, pattern);
        });
}

} // namespace zevrin
