// The interchange cutter on fuzzer-chosen input, options and read sizes, against the
// byte-at-a-time model, through the copy engine and the in-memory platform.
//
// Input layout: byte 0 the options (bits 0-1 the end of line, bit 2 --unwrap, bit 3 -t,
// bit 4 -r, bit 5 input is a pipe, bits 6-7 how the block scan finds its bytes), byte 1 the
// -t byte, byte 2 the -r byte, byte 3 the number of read sizes, then that many 2-byte read
// sizes, then the input.
#include "edi/edi.h"
#include "edi/model.h"
#include "support/fake_platform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

zevrin::Buffers buffers;

zevrin_test::EdiResult copy(const std::string &input, const zevrin::EdiOptions &opt, bool pipe,
                            const std::vector<std::size_t> &reads) {
    zevrin_test::FakePlatform sys;
    sys.input = input;
    sys.read_sizes = reads;
    sys.input_regular = !pipe;
    const zevrin::Files files{&sys, sys.IN_FD, sys.OUT_FD, !pipe};
    zevrin::IoFailure failure{};
    zevrin::EdiCutter cutter(opt);
    if (!zevrin::copy_edi(files, buffers, cutter, &failure)) std::abort();
    return {sys.output, cutter.problem().kind, cutter.problem().offset};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    zevrin::EdiOptions opt;
    opt.eol = static_cast<zevrin::EdiOptions::Eol>(data[0] % 3);
    opt.unwrap = data[0] & 4;
    opt.fixed = data[0] & 8;
    opt.terminator = opt.fixed ? data[1] : '\'';
    opt.has_release = opt.fixed && (data[0] & 16);
    opt.release = opt.has_release ? data[2] : 0;
    const bool pipe = data[0] & 32;
    opt.scan = static_cast<zevrin::EdiOptions::Scan>(data[0] >> 6);
    std::size_t pos = 4;
    std::vector<std::size_t> reads;
    for (unsigned i = 0; i < data[3] % 8 && pos + 2 <= size; ++i, pos += 2)
        reads.push_back(1 + (data[pos] | data[pos + 1] << 8));
    if (reads.empty()) reads.push_back(~std::size_t{0});
    const std::string input(reinterpret_cast<const char *>(data) + pos, size - pos);

    const zevrin_test::EdiResult got = copy(input, opt, pipe, reads);
    const zevrin_test::EdiResult want = zevrin_test::model_edi(input, opt);
    if (got.out != want.out || got.problem != want.problem || got.offset != want.offset)
        std::abort();
    return 0;
}
