// zevrin-rec --encode and --detect on fuzzer-chosen bytes. --detect never crashes, on the
// bytes as a whole file and as the prefix of a larger one. --encode, in every format and
// layout, never crashes, and writes a file that decoding in the same format reads without a
// fault, one record for each line given.
//
// Input layout: byte 0 the format (modulo 6: F FB V VB VS VBS), byte 1 bit 0 little-endian,
// bit 1 length without the header, bit 2 --bdw yes or no against the default, bit 3
// --unescape, bit 4 --codepage none (else 1047), bits 5-6 --long fail, truncate, span;
// byte 2 the record length of F, or the block size less 9 (times 8) of the others; then the
// lines.
#include "rec/detect.h"
#include "rec/rec.h"
#include "support/fake_platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Ran {
    int status;
    std::string output;
};

Ran run(const std::string &input, const std::vector<std::string> &args) {
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    zevrin_test::FakePlatform sys;
    sys.input = input;
    std::FILE *null = std::fopen("/dev/null", "w");
    const int status =
        zevrin::rec_run(static_cast<int>(argv.size()), argv.data(), sys,
                        {zevrin_test::FakePlatform::IN_FD, zevrin_test::FakePlatform::OUT_FD},
                        null, null);
    std::fclose(null);
    return {status, sys.output};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const std::string input(reinterpret_cast<const char *>(data + 3), size - 3);
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    (void)zevrin::describe(zevrin::detect_records(bytes, input.size(), input.size()));
    (void)zevrin::describe(zevrin::detect_records(bytes, input.size(), 2 * input.size() + 1));

    static const char *const FORMATS[] = {"F", "FB", "V", "VB", "VS", "VBS"};
    static const char *const RDWS[] = {"ibm", "le", "ibm-excl", "le-excl"};
    static const char *const LONGS[] = {"fail", "truncate", "span", "fail"};
    const unsigned format = data[0] % 6;
    const unsigned bits = data[1];
    const bool fixed = format < 2;
    const bool blocked = format == 3 || format == 5;
    const std::string length =
        std::to_string(fixed ? std::size_t{data[2]} + 1 : 9 + std::size_t{data[2]} * 8);
    std::vector<std::string> framing = {"zevrin-rec", "--recfm", FORMATS[format]};
    if (fixed) {
        framing.insert(framing.end(), {"--lrecl", length});
    } else {
        const bool bdw = blocked != ((bits & 4) != 0);
        framing.insert(framing.end(), {"--rdw", RDWS[bits & 3], "--bdw", bdw ? "yes" : "no"});
    }
    framing.insert(framing.end(), {"--codepage", (bits & 16) != 0 ? "none" : "1047"});
    std::vector<std::string> encode = framing;
    encode.push_back("--encode");
    if (!fixed) encode.insert(encode.end(), {"--blksize", length});
    if ((bits & 8) != 0) encode.push_back("--unescape");
    const char *long_lines = LONGS[bits >> 5 & 3];
    if (!fixed || std::string(long_lines) != "span")
        encode.insert(encode.end(), {"--long", long_lines});
    const Ran written = run(input, encode);
    if (written.status != 0 && written.status != 1) std::abort();

    // Spanned lines need the spanned formats to be read back.
    std::vector<std::string> decode = framing;
    if (format == 2 || format == 3) decode[2] = format == 2 ? "VS" : "VBS";
    decode.insert(decode.end(), {"--eol", "lf"});
    const Ran read = run(written.output, decode);
    if (read.status != 0) std::abort();
    std::size_t lines = 0, records = 0;
    for (char c : input) lines += c == '\n';
    if (!input.empty() && input.back() != '\n') ++lines;
    for (char c : read.output) records += c == '\n';
    // A record's text may hold a line feed of its own only as \x25 or \x0A: escaped.
    if (records != lines) std::abort();
    return 0;
}
