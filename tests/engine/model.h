// The obvious, byte-at-a-time statement of the output format, that the fast code is checked
// against.
#ifndef ZEVRIN_TEST_ENGINE_MODEL_H
#define ZEVRIN_TEST_ENGINE_MODEL_H

#include "engine/copy.h"

#include <string>
#include <vector>

namespace zevrin_test {

// Records of exactly length bytes, but the last; each followed by CR LF.
inline std::string model_fixed(const std::string &in, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += length) out += in.substr(i, length) + "\r\n";
    return out;
}

// A record ends after each pattern byte and at the latest after RECORD_BUFFER_SIZE bytes.
inline std::string model_pattern(const std::string &in, unsigned char pattern) {
    std::string out;
    std::string record;
    for (char c : in) {
        record += c;
        if (static_cast<unsigned char>(c) == pattern ||
            record.size() == zevrin::RECORD_BUFFER_SIZE) {
            out += record + "\r\n";
            record.clear();
        }
    }
    if (!record.empty()) out += record + "\r\n";
    return out;
}

// Every way through the pattern cutter that this processor runs: the tool's own choice, the
// portable code, the code for processors without the vector variants, the AVX2 variant where
// AVX-512 would be chosen, each number of ends written without a branch, and the byte
// shuffles.
inline std::vector<int> pattern_paths() {
    std::vector<int> paths = {zevrin::EMIT_AUTO, zevrin::EMIT_PORTABLE, zevrin::EMIT_BASELINE,
                              zevrin::EMIT_AVX2};
    for (int k = 0; k <= zevrin::EMIT_MAX_K; ++k) paths.push_back(k);
    if (zevrin::shuffle_supported()) paths.push_back(zevrin::EMIT_SHUFFLE);
    return paths;
}

} // namespace zevrin_test

#endif
