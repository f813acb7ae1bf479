// zevrin-edi --range on fuzzer-chosen input and cuts: the ranges' outputs joined must be the
// whole file's output, rows and faults, with the same status.
//
// Input layout: byte 0 the mode (bit 0 --check instead of --list=json, bit 1 --unwrap, bits
// 2-4 the number of cuts), then that many 2-byte cut offsets, then the file.
#include "edi/range_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const std::size_t cut_count = (mode >> 2) & 7;
    if (size < 1 + 2 * cut_count) return 0;
    const std::string file(reinterpret_cast<const char *>(data) + 1 + 2 * cut_count,
                           size - 1 - 2 * cut_count);
    std::vector<std::uint64_t> cuts = {0};
    for (std::size_t k = 0; k < cut_count; ++k) {
        const unsigned at = data[1 + 2 * k] | static_cast<unsigned>(data[2 + 2 * k]) << 8;
        cuts.push_back(at % (file.size() + 2));
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> args = {(mode & 1) != 0 ? "--check" : "--list=json"};
    if ((mode & 2) != 0) args.emplace_back("--unwrap");
    const std::string mismatch = zevrin_test::range_mismatch(file, cuts, args);
    if (mismatch.empty()) return 0;
    std::fprintf(stderr, "%s\n", mismatch.c_str());
    std::abort();
}
