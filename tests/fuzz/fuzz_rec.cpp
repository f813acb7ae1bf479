// The framing of zevrin-rec on fuzzer-chosen bytes, in every format, layout and blocking,
// fed in chunks of a chosen size: it never crashes, loses no byte (the records' bytes, the
// descriptor words and the rejects make up the input, the rejects being the input's bytes at
// the gaps), and says the same whatever the chunks. The whole run then takes the same bytes
// through the text output, from a pipe.
//
// Input layout: byte 0 the format (modulo 3: fixed, variable, spanned), byte 1 bit 0
// little-endian, bit 1 length without the header, bits 2-3 the blocks (auto, yes, no), bit 4
// --trim; byte 2 the fixed record length less 1; byte 3 the chunk size (0: all at once); then
// the file.
#include "rec/rec.h"
#include "rec/record_files.h"
#include "support/fake_platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool same(const zevrin_test::Framed &a, const zevrin_test::Framed &b) {
    if (a.records.size() != b.records.size() || a.gaps.size() != b.gaps.size() ||
        a.faults.size() != b.faults.size() || a.rejects != b.rejects)
        return false;
    for (std::size_t k = 0; k < a.records.size(); ++k)
        if (!(a.records[k] == b.records[k])) return false;
    for (std::size_t k = 0; k < a.faults.size(); ++k)
        if (a.faults[k].offset != b.faults[k].offset || a.faults[k].what != b.faults[k].what)
            return false;
    return true;
}

void run_tool(const std::string &input, std::uint8_t format, std::uint8_t bits, std::size_t lrecl,
              std::size_t chunk) {
    static const char *const FORMATS[] = {"F", "V", "VS"};
    static const char *const RDWS[] = {"ibm", "le", "ibm-excl", "le-excl"};
    static const char *const BDWS[] = {"auto", "yes", "no", "auto"};
    const std::string lrecl_text = std::to_string(lrecl);
    std::vector<std::string> args = {"zevrin-rec", "--recfm", FORMATS[format]};
    if (format == 0) {
        args.insert(args.end(), {"--lrecl", lrecl_text});
    } else {
        args.insert(args.end(), {"--rdw", RDWS[bits & 3], "--bdw", BDWS[bits >> 2 & 3]});
    }
    if ((bits & 16) != 0) args.push_back("--trim");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    zevrin_test::FakePlatform sys;
    sys.input = input;
    sys.input_regular = false;
    sys.read_sizes = {chunk == 0 ? input.size() + 1 : chunk};
    std::FILE *null = std::fopen("/dev/null", "w");
    const int status = zevrin::rec_run(
        static_cast<int>(argv.size()), argv.data(), sys,
        {zevrin_test::FakePlatform::IN_FD, zevrin_test::FakePlatform::OUT_FD}, null, null);
    std::fclose(null);
    if (status != 0 && status != 1) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t format = data[0] % 3;
    const std::uint8_t bits = data[1];
    const std::size_t lrecl = std::size_t{data[2]} + 1;
    const std::size_t chunk = data[3];
    const std::string input(reinterpret_cast<const char *>(data + 4), size - 4);

    zevrin::FramingOptions o;
    o.format = format == 0   ? zevrin::FramingOptions::fixed
               : format == 1 ? zevrin::FramingOptions::variable
                             : zevrin::FramingOptions::spanned;
    o.lrecl = lrecl;
    o.little_endian = (bits & 1) != 0;
    o.length_inclusive = (bits & 2) == 0;
    const unsigned blocks = bits >> 2 & 3;
    o.blocks = blocks == 1   ? zevrin::FramingOptions::blocks_yes
               : blocks == 2 ? zevrin::FramingOptions::blocks_no
                             : zevrin::FramingOptions::blocks_auto;

    const zevrin_test::Framed whole = zevrin_test::frame(o, input);
    if (!zevrin_test::conserved(whole, input)) std::abort();
    if (chunk != 0 && !same(whole, zevrin_test::frame(o, input, chunk))) std::abort();
    run_tool(input, format, bits, lrecl, chunk);
    return 0;
}
