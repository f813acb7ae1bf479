// Inputs for the benchmark of zevrin-rec: text in code page 1047 as mainframe records.
//   rec_tool fb100 BYTES FILE   records of 100 bytes: words of capitals, small letters and
//                               digits, blank-padded
//   rec_tool vb BYTES FILE      records of 1 to 200 bytes of the same text behind IBM RDWs,
//                               in blocks of at most 27998 bytes behind BDWs
// Both are about BYTES bytes, and end with a whole record (and block).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Letters, digits and punctuation in 1047, the blank weighted as in prose.
const unsigned char TEXT[] = {
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5,
    0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x81, 0x82,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xF0, 0xF1, 0xF2, 0xF3,
    0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x4B, 0x6B, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};

std::string text(std::mt19937_64 &rng, std::size_t n) {
    std::string s(n, '\x40');
    for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>(TEXT[rng() % sizeof TEXT]);
    return s;
}

void put16(std::string &s, std::size_t n) {
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n & 0xFF);
    s += '\0';
    s += '\0';
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rec_tool fb100|vb BYTES FILE\n");
        return 2;
    }
    const bool vb = std::strcmp(argv[1], "vb") == 0;
    unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
    std::FILE *f = std::fopen(argv[3], "wb");
    if (f == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::mt19937_64 rng(42);
    std::string out;
    while (bytes > 0) {
        out.clear();
        if (vb) {
            // One block: records while they fit in 27998 bytes.
            std::string body;
            for (;;) {
                const std::size_t n = 1 + rng() % 200;
                if (4 + body.size() + 4 + n > 27998) break;
                put16(body, 4 + n);
                body += text(rng, n);
            }
            put16(out, 4 + body.size());
            out += body;
        } else {
            for (int k = 0; k < 1000; ++k) {
                const std::size_t n = rng() % 101;
                out += text(rng, n) + std::string(100 - n, '\x40');
            }
        }
        if (out.size() > bytes) {
            if (!vb) out.resize(static_cast<std::size_t>(bytes - bytes % 100));
            bytes = 0;
        } else {
            bytes -= out.size();
        }
        if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
            std::perror(argv[3]);
            return 1;
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
