// The record copies: the loop of copy.h with the fixed-length and the pattern cutter.
#include "engine/copy.h"

namespace zevrin {
namespace {

// The record cutters: the open record is the one with a length.
template <class Cut>
struct RecordCutter {
    // Cuts one call's input into output, keeping through reclen, across calls, how many output
    // bytes belong to the record still open.
    Cut cut_records;
    std::size_t reclen = 0;
    std::size_t last = 0;

    // Every call takes all n bytes, so copy_records never has to call again with a rest.
    std::size_t cut(const unsigned char *in, std::size_t n, unsigned char *out) {
        last = n;
        return cut_records(in, n, out, &reclen);
    }
    std::size_t taken() const { return last; }
    // copy_records holds back this many of the latest output bytes as the record still open.
    std::size_t open() const { return reclen; }
    // Reading goes on to the end of the input.
    bool done() const { return false; }
    // An open record left at the end of the input is closed with CR LF, the two bytes the output
    // buffer leaves room for after the last record.
    std::size_t finish(unsigned char *out) {
        if (reclen == 0) return 0;
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
};

// Wraps a cut function in a RecordCutter for the shared copy loop; the cutter lives for this one
// copy only.
template <class Cut>
bool copy_with(const Files &files, Buffers &buf, IoFailure *failure, Cut cut) {
    RecordCutter<Cut> cutter{cut};
    return copy_records(files, buf, failure, cutter);
}

} // namespace

bool copy_fixed(const Files &files, Buffers &buf, std::size_t length, IoFailure *failure) {
    return copy_with(
        files, buf, failure,
        [length](const unsigned char *in, std::size_t n, unsigned char *out, std::size_t *reclen) {
            return cut_fixed(in, n, out, reclen, length);
        });
}

bool copy_pattern(const Files &files, Buffers &buf, unsigned char pattern, IoFailure *failure,
                  int path) {
    return copy_with(files, buf, failure,
                     [pattern, path](const unsigned char *in, std::size_t n, unsigned char *out,
                                     std::size_t *reclen) {
                         return cut_pattern(in, n, out, reclen, pattern, path);
                     });
}

} // namespace zevrin
