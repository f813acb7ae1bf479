// The input of the copybook bench: fixed records of 500 bytes that mix text, zoned, packed
// and binary fields, all valid, and the copybook that lays them out.
//   copybook_tool records BYTES FILE   records up to BYTES bytes (whole records only)
//   copybook_tool copybook FILE        the copybook
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The layout that record() fills, field by field, in the same order. Its sizes add up to 500
// bytes: the twelve HISTORY entries take 16 bytes each (8+5+2+1), and each COMP-3 field of d
// digits takes (d+1)/2 bytes, so S9(9)V99 takes 6.
const char COPYBOOK[] = "       01  BENCH-RECORD.\n"
                        "           05  REC-TYPE          PIC X.\n"
                        "           05  CUST-ID           PIC 9(10).\n"
                        "           05  CUST-NAME         PIC X(30).\n"
                        "           05  CUST-ADDRESS      PIC X(60).\n"
                        "           05  BALANCE           PIC S9(9)V99 COMP-3.\n"
                        "           05  CREDIT-LIMIT      PIC S9(7)V99.\n"
                        "           05  OPEN-COUNT        PIC S9(4) COMP.\n"
                        "           05  TOTAL-ORDERS      PIC S9(9) COMP.\n"
                        "           05  HISTORY OCCURS 12 TIMES.\n"
                        "               10  H-DATE        PIC X(8).\n"
                        "               10  H-AMOUNT      PIC S9(7)V99 COMP-3.\n"
                        "               10  H-QUANTITY    PIC S9(4) COMP.\n"
                        "               10  H-FLAG        PIC X.\n"
                        "           05  NOTES             PIC X(100).\n"
                        "           05  REGION-CODE       PIC X(20).\n"
                        "           05  RATE              PIC S9(3)V9(4) COMP-3.\n"
                        "           05  FILLER            PIC X(62).\n";

// A fixed seed, shared by every generator in call order, so the same command always writes the
// same records.
std::mt19937_64 random_bits(500);

// Letters, digits and blanks in code page 037.
void text(std::string &r, std::size_t n) {
    static const unsigned char chars[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                          0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                          0x81, 0x85, 0x89, 0x96, 0xA4, 0x40, 0x40, 0xF1, 0xF5};
    // Each table entry is equally likely, so an entry that appears twice comes out twice as often.
    for (std::size_t i = 0; i < n; ++i) r += static_cast<char>(chars[random_bits() % sizeof chars]);
}

// Each digit goes in the low nibble under zone F0. If the field is signed, its last byte takes
// zone C0 or D0 as the sign, so 3 signed digits give F?, F?, then C? or D?.
void zoned(std::string &r, std::size_t digits, bool is_signed) {
    for (std::size_t i = 0; i < digits; ++i) {
        unsigned zone = 0xF0;
        if (i + 1 == digits && is_signed) zone = random_bits() % 2 ? 0xC0 : 0xD0;
        r += static_cast<char>(zone | static_cast<unsigned>(random_bits() % 10));
    }
}

// Every byte but the last holds two digits, and the last holds one digit and a sign nibble of C or
// D. So n bytes hold 2n-1 digits: 6 bytes give the 11 digits of S9(9)V99.
void packed(std::string &r, std::size_t bytes) {
    for (std::size_t i = 0; i + 1 < bytes; ++i)
        r += static_cast<char>((random_bits() % 10) << 4 | random_bits() % 10);
    r += static_cast<char>((random_bits() % 10) << 4 | (random_bits() % 2 ? 0xC : 0xD));
}

// Picks a value evenly from -limit to limit and writes it in two's complement, most significant
// byte first. The limits fit their widths: 9999 fits in 2 bytes, 999999999 in 4.
void binary(std::string &r, std::size_t bytes, unsigned long long limit) {
    long long v =
        static_cast<long long>(random_bits() % (2 * limit + 1)) - static_cast<long long>(limit);
    for (std::size_t i = bytes; i-- > 0;)
        r += static_cast<char>(static_cast<unsigned long long>(v) >> (8 * i) & 0xFF);
}

std::string record() {
    std::string r;
    text(r, 1);
    zoned(r, 10, false);
    text(r, 30);
    text(r, 60);
    packed(r, 6);
    zoned(r, 9, true);
    binary(r, 2, 9999);
    binary(r, 4, 999999999);
    for (int k = 0; k < 12; ++k) {
        text(r, 8);
        packed(r, 5);
        binary(r, 2, 9999);
        text(r, 1);
    }
    text(r, 100);
    text(r, 20);
    packed(r, 4);
    text(r, 62);
    return r;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "copybook") == 0) {
        std::FILE *f = std::fopen(argv[2], "wb");
        if (f == nullptr || std::fputs(COPYBOOK, f) < 0 || std::fclose(f) != 0) return 1;
        return 0;
    }
    if (argc != 4 || std::strcmp(argv[1], "records") != 0) {
        std::fprintf(stderr, "usage: copybook_tool records BYTES FILE | copybook FILE\n");
        return 2;
    }
    const unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
    std::FILE *f = std::fopen(argv[3], "wb");
    if (f == nullptr) return 1;
    // A pool of distinct records, written round and round: generating each anew would take
    // longer than the runs it feeds.
    std::string pool;
    for (int k = 0; k < 4096; ++k) pool += record();
    // Any field whose size differs from the copybook would break the 500-byte stride, and this
    // check catches it.
    if (pool.size() != 4096u * 500) return 1;
    // The amount is rounded down to whole records, so a count under 500 gives an empty file. For
    // 1,000,250 bytes, the first write is 1,000,000 bytes and the loop stops, since 1,000,500
    // exceeds 1,000,250. Larger counts repeat the pool, and the last write is cut to whole
    // records.
    for (unsigned long long done = 0; done + 500 <= bytes;) {
        const unsigned long long n =
            std::min<unsigned long long>(pool.size(), (bytes - done) / 500 * 500);
        if (std::fwrite(pool.data(), 1, n, f) != n) return 1;
        done += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
