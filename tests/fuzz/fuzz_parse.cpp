// parse_decimal against a slow model that keeps the exact value of the digits in a long
// decimal string and reduces it modulo 2^32 only at the end.
#include "zevrin/zevrin.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The digits as a decimal number modulo 2^32, by long division of the digit string.
std::uint64_t mod_2_32(const std::string &digits) {
    std::string n = digits;
    std::uint64_t result = 0;
    std::uint64_t bit = 1;
    for (int i = 0; i < 32 && !n.empty(); ++i) {
        // n, halved: remainder is the next bit.
        std::string half;
        unsigned carry = 0;
        for (char c : n) {
            const unsigned v = carry * 10 + static_cast<unsigned>(c - '0');
            if (!half.empty() || v / 2) half += static_cast<char>('0' + v / 2);
            carry = v % 2;
        }
        if (carry) result += bit;
        bit <<= 1;
        n = half;
    }
    return result;
}

std::int64_t model(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    std::uint64_t v = mod_2_32(digits);
    if (negative) v = (std::uint64_t{1} << 32) - v;
    v &= 0xFFFFFFFFu;
    return v >= 0x80000000u ? static_cast<std::int64_t>(v) - (std::int64_t{1} << 32)
                            : static_cast<std::int64_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0')); // an argument ends at its NUL
    if (zevrin::parse_decimal(text.c_str()) != model(text)) std::abort();
    return 0;
}
