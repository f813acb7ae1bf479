// zevrin-edi --range: where the read of a byte range of a file starts, so that the range sees
// what a read of the whole file sees.
#ifndef ZEVRIN_EDI_RANGE_H
#define ZEVRIN_EDI_RANGE_H

#include <cstdint>

namespace zevrin {

class Platform;

// A byte range of a file, [start, end); an end past the file reaches its end.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = ~std::uint64_t{0};
};

// Where the read of a range that starts at start begins: the last interchange header (UNB or
// ISA, or the UNA right before a UNB) before start that begins a segment, or 0 without one.
// From there on the envelopes are what the whole read makes of them, the separators in force
// included. Headers are found by scanning back from start; one is taken for a segment start
// when the byte before it (blanks aside) is the terminator of the header before it, not
// released (an even run of release characters before it), or when only blanks (and a
// byte-order mark) come before it. Returns false with errno set when a read fails.
bool range_sync(Platform &sys, int fd, bool unwrap, std::uint64_t start, std::uint64_t *sync);

} // namespace zevrin

#endif
