// Real files written on z/OS, through the kernels: each record decodes to the line its text
// twin holds, and each line encodes back to the record. The samples live beside the source
// tree (../shared/samples/mainframe, or where ZEVRIN_SAMPLES points); without them the tests
// are skipped.
#include "rec/model.h"
#include "rec/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ZEVRIN_SAMPLES from the environment overrides the built-in ZEVRIN_SAMPLES path. A missing file
// gives an empty string, which the test takes as a reason to skip.
std::string read_sample(const char *name) {
    const char *dir = std::getenv("ZEVRIN_SAMPLES");
    const std::string path = std::string(dir ? dir : ZEVRIN_SAMPLES) + "/mainframe/" + name;
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Splits at each '\n' and drops any text after the last one, so "a\nb" gives only "a". A '\r'
// stays in its line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

// The records of the fixed file, and of the variable one (big-endian RDWs that count
// themselves, no BDW).
std::vector<std::string> fixed_records(const std::string &data, std::size_t lrecl) {
    // A trailing piece shorter than lrecl is dropped: 250 bytes at lrecl 100 give 2 records.
    std::vector<std::string> records;
    for (std::size_t i = 0; i + lrecl <= data.size(); i += lrecl)
        records.push_back(data.substr(i, lrecl));
    return records;
}

// The first two header bytes are a big-endian length that counts the 4-byte header, and the next
// two are ignored. Header 00 09 gives 5 data bytes. A length below 4 fails the test and stops the
// loop, which would otherwise never advance at length 0.
std::vector<std::string> variable_records(const std::string &data) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i + 4 <= data.size();) {
        const std::size_t length =
            static_cast<unsigned char>(data[i]) << 8 | static_cast<unsigned char>(data[i + 1]);
        EXPECT_GE(length, 4u);
        if (length < 4) break;
        records.push_back(data.substr(i + 4, length - 4));
        i += length;
    }
    return records;
}

// Each record, decoded under escape with no swap, must equal its line. Each line, encoded with no
// unescaping, must give back the record with no fault. Both files hold 7519 records.
TEST(MainframeSamples, RecordsDecodeToTheirTwinAndEncodeBack) {
    const struct {
        const char *data;
        const char *text;
        std::size_t lrecl; // 0: variable
    } files[] = {{"zos-fb100-lcet10.dat", "zos-fb100-lcet10.txt", 100},
                 {"zos-vb-lcet10.rdw", "zos-vb-lcet10.txt", 0}};
    const zevrin::CodePage *page = zevrin::find_codepage("1047");
    for (const auto &f : files) {
        const std::string data = read_sample(f.data);
        const std::string text = read_sample(f.text);
        // GTEST_SKIP returns from the test, so one missing file skips both pairs.
        if (data.empty() || text.empty()) GTEST_SKIP() << "no samples beside the source tree";
        const auto records = f.lrecl ? fixed_records(data, f.lrecl) : variable_records(data);
        const auto lines = lines_of(text);
        ASSERT_EQ(records.size(), 7519u) << f.data;
        ASSERT_EQ(lines.size(), records.size()) << f.data;
        for (const zevrin::TextPath path : zevrin_test::text_paths()) {
            zevrin::TextDecoder decoder({page, zevrin::ControlPolicy::escape, false, path});
            zevrin::TextEncoder encoder({page, false, false, path});
            // The buffer is sized by decode_bound(32760) and is reused for decoding and encoding
            // each record.
            std::vector<unsigned char> out(zevrin::decode_bound(32760));
            for (std::size_t r = 0; r < records.size(); ++r) {
                const std::string &record = records[r];
                const auto *in = reinterpret_cast<const unsigned char *>(record.data());
                const auto got = decoder.decode(in, record.size(), out.data());
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(out.data()),
                                      reinterpret_cast<const char *>(got.end)),
                          lines[r])
                    << f.data << " record " << r + 1;
                const auto *line = reinterpret_cast<const unsigned char *>(lines[r].data());
                const unsigned char *end = encoder.encode(line, lines[r].size(), out.data());
                ASSERT_EQ(encoder.end_line().kind, zevrin::EncodeFault::none);
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(out.data()),
                                      reinterpret_cast<const char *>(end)),
                          record)
                    << f.data << " record " << r + 1;
            }
            // None of the sample bytes needed escaping on any path.
            EXPECT_EQ(decoder.escaped(), 0u);
        }
    }
}

} // namespace
