// Decimal arguments: the mode and the length.
#include "zevrin/zevrin.h"

namespace zevrin {

// Only these bytes count as white space, whatever the locale.
static bool is_blank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

std::int32_t parse_decimal(const char *text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (is_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned, so that digits beyond the range wrap modulo 2^32 instead of overflowing.
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    // Two's-complement reading of the 32 bits, without an implementation-defined conversion.
    if (value > 0x7FFFFFFFu) return -static_cast<std::int32_t>(~value) - 1;
    return static_cast<std::int32_t>(value);
}

} // namespace zevrin
