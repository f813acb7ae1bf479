// Both copies on fuzzer-chosen input, record length or pattern, and read sizes, through the
// in-memory platform. The output must be the input with CR LF after each record, records
// must end only where the mode allows, the read sizes must not matter, and from a pipe every
// complete record must be out before each read.
//
// Input layout: byte 0 the mode (bit 0: pattern mode, bit 1: input is a pipe, the rest: which
// path of the pattern cutter), bytes 1-2 the record length or (byte 1) the pattern, byte 3 the
// number of read sizes, then that many 2-byte read sizes, then the input. The second copy,
// in one read, takes the tool's own path, so each path is also held to that one.
#include "engine/copy.h"
#include "engine/model.h"
#include "support/fake_platform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

zevrin::Buffers buffers;

// How many output bytes the complete records among the first `consumed` input bytes make.
std::size_t closed_output(const std::string &input, bool pattern_mode, std::size_t arg,
                          std::size_t consumed) {
    std::size_t closed = 0, records = 0, open = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        ++open;
        const bool ends = pattern_mode ? static_cast<unsigned char>(input[i]) == arg ||
                                             open == zevrin::RECORD_BUFFER_SIZE
                                       : open == arg;
        if (ends) {
            closed = i + 1;
            ++records;
            open = 0;
        }
    }
    return closed + 2 * records;
}

std::string copy(const std::string &input, bool pattern_mode, bool pipe, std::size_t arg,
                 const std::vector<std::size_t> &reads, int path) {
    zevrin_test::FakePlatform sys;
    sys.input = input;
    sys.read_sizes = reads;
    sys.input_regular = !pipe;
    const zevrin::Files files{&sys, sys.IN_FD, sys.OUT_FD, !pipe};
    zevrin::IoFailure failure{};
    const bool copied =
        pattern_mode
            ? zevrin::copy_pattern(files, buffers, static_cast<unsigned char>(arg), &failure, path)
            : zevrin::copy_fixed(files, buffers, arg, &failure);
    if (!copied) std::abort();
    // From a pipe, every complete record is out before each read, and nothing more.
    if (pipe)
        for (std::size_t i = 0; i < sys.input_at_read.size(); ++i)
            if (sys.output_at_read[i] !=
                closed_output(input, pattern_mode, arg, sys.input_at_read[i]))
                std::abort();
    return sys.output;
}

// Walks the output record by record; each record must end where the mode says, be followed
// by CR LF, and be non-empty. Returns the data with the CR LF removed.
std::string records(const std::string &out, bool pattern_mode, std::size_t arg) {
    std::string data;
    std::size_t pos = 0;
    while (pos < out.size()) {
        if (out.size() - pos < 3) std::abort(); // a record of at least one byte, and CR LF
        const std::size_t room = out.size() - pos - 2;
        std::size_t len = 0;
        if (pattern_mode) {
            const std::size_t limit = std::min(room, zevrin::RECORD_BUFFER_SIZE);
            while (len < limit && static_cast<unsigned char>(out[pos + len]) != arg) ++len;
            if (len < limit) ++len; // the pattern byte belongs to the record it ends
            // A record without the pattern is full, or the last.
            if (len == limit && static_cast<unsigned char>(out[pos + len - 1]) != arg &&
                len != zevrin::RECORD_BUFFER_SIZE && len != room)
                std::abort();
        } else {
            len = std::min(room, arg);
            if (len != arg && len != room) std::abort();
        }
        if (out.compare(pos + len, 2, "\r\n") != 0) std::abort();
        data.append(out, pos, len);
        pos += len + 2;
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    const bool pattern_mode = data[0] & 1;
    const bool pipe = data[0] & 2;
    static const std::vector<int> paths = zevrin_test::pattern_paths();
    const int path = paths[(data[0] >> 2) % paths.size()];
    const std::size_t arg = pattern_mode ? data[1] : 1 + (data[1] | data[2] << 8) % 1024;
    std::size_t pos = 4;
    std::vector<std::size_t> reads;
    for (unsigned i = 0; i < data[3] % 8 && pos + 2 <= size; ++i, pos += 2)
        reads.push_back(1 + (data[pos] | data[pos + 1] << 8));
    if (reads.empty()) reads.push_back(~std::size_t{0});
    const std::string input(reinterpret_cast<const char *>(data) + pos, size - pos);

    const std::string out = copy(input, pattern_mode, pipe, arg, reads, path);
    if (records(out, pattern_mode, arg) != input) std::abort();
    // The same records when the whole input comes in one read.
    if (copy(input, pattern_mode, false, arg, {~std::size_t{0}}, zevrin::EMIT_AUTO) != out)
        std::abort();
    return 0;
}
