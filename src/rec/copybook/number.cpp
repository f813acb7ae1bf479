// Zoned, packed and binary fields as exact decimal text.
#include "rec/copybook/number.h"

#include <cstdint>
#include <cstring>

namespace zevrin {

namespace {

// Turns a numeric field's bytes into exact decimal text. decode_number picks a decoder by the
// step's kind. zoned and packed check every byte and gather the digits as ASCII characters; binary
// builds a big-endian integer and writes its digits. All three then pass the digits to
// format_decimal, which drops leading zeros, places the point by the scale and writes the sign. A
// fault returns 0 and points *fault at a fixed message. The message names blanks when an EBCDIC
// blank byte is in the field.
constexpr unsigned char EBCDIC_PLUS = 0x4E;
constexpr unsigned char EBCDIC_MINUS = 0x60;
constexpr unsigned char EBCDIC_BLANK = 0x40;

// The sign nibble as IBM reads it: A, C, E and F positive, B and D negative. An unsigned
// field takes F, and C from the writers that put one there.
enum SignNibble { sign_plus, sign_minus, sign_none };

// Nibbles 0 to 9 give sign_none, so a zoned sign byte with zone F counts as plus, while a packed
// byte whose low nibble is 5 has no sign.
SignNibble sign_of(unsigned nibble) {
    if (nibble == 0xB || nibble == 0xD) return sign_minus;
    return nibble >= 0xA ? sign_plus : sign_none;
}

const char BAD_SIGN[] = "no valid sign";
const char NEGATIVE_UNSIGNED[] = "a negative sign in an unsigned field";

// Only chooses a fault's wording: if a blank byte is anywhere in the field, the fault is reported
// as blanks rather than as a bad digit or sign.
bool has_blank(const unsigned char *p, std::size_t n) {
    return std::memchr(p, EBCDIC_BLANK, n) != nullptr;
}

// Eight bytes that are all zoned digits F0 to F9, as the characters 0 to 9; false otherwise.
bool eight_digits(const unsigned char *p, char *digits) {
    std::uint64_t x;
    // memcpy loads the eight bytes with no alignment needed, so all eight are tested at once
    // instead of one by one.
    std::memcpy(&x, p, 8);
    constexpr std::uint64_t HIGH = 0xF0F0F0F0F0F0F0F0u, LOW = 0x0F0F0F0F0F0F0F0Fu;
    // A low nibble above 9 carries into its high nibble when 6 is added.
    if ((x & HIGH) != HIGH || (((x & LOW) + 0x0606060606060606u) & HIGH) != 0) return false;
    // Keeping each low nibble and putting 3 in each high nibble turns digit d into the ASCII
    // character '0' + d, so F7 becomes '7'.
    x = (x & LOW) | 0x3030303030303030u;
    std::memcpy(digits, &x, 8);
    return true;
}

std::size_t zoned(const Step &s, const unsigned char *p, char *out, const char **fault) {
    char digits[64];
    std::size_t n = s.length;
    bool negative = false;
    const unsigned char *d = p;
    // Without a separate sign, the sign sits in the zone of the first or last byte, and sign_at
    // marks that byte.
    std::size_t sign_at = s.sign_leading ? 0 : n - 1;
    if (s.sign_separate) {
        // A separate sign is a byte of its own, EBCDIC + or -, at the same end. Moving d past a
        // leading one and shortening n leaves only digits.
        const unsigned char sign = p[sign_at];
        if (sign != EBCDIC_PLUS && sign != EBCDIC_MINUS) {
            *fault = has_blank(p, n) ? "blanks in a number" : BAD_SIGN;
            return 0;
        }
        negative = sign == EBCDIC_MINUS;
        if (s.sign_leading) ++d;
        --n;
        sign_at = n; // no digit carries the sign
    }
    // With a trailing sign byte, sign_at is n - 1, so the fast path stops before it: 10 bytes take
    // bytes 0 to 7 at once and bytes 8 and 9 in the loop. A leading sign byte skips the fast path.
    std::size_t i = 0;
    // The digits before the sign's, eight at a time; a byte that is no digit is looked at
    // below, one by one.
    if (sign_at + 1 >= n) // the sign last, or apart: the digits before it are plain
        while (i + 8 <= (sign_at < n ? sign_at : n) && eight_digits(d + i, digits + i)) i += 8;
    for (; i < n; ++i) {
        const unsigned zone = d[i] >> 4, digit = d[i] & 0xF;
        if (digit > 9) {
            *fault = has_blank(p, s.length) ? "blanks in a number" : "not a zoned decimal";
            return 0;
        }
        // The sign byte's zone gives the sign, but its low nibble is still a digit.
        if (i == sign_at) {
            const SignNibble sign = sign_of(zone);
            if (sign == sign_none) {
                *fault = has_blank(p, s.length) ? "blanks in a number" : BAD_SIGN;
                return 0;
            }
            // An unsigned field takes only zones F and C here. D gives the negative-sign fault; A
            // or E gives "not a zoned decimal".
            if (!s.is_signed && zone != 0xF && zone != 0xC) {
                *fault = sign == sign_minus ? NEGATIVE_UNSIGNED : "not a zoned decimal";
                return 0;
            }
            negative = sign == sign_minus;
        } else if (zone != 0xF) {
            *fault = has_blank(p, s.length) ? "blanks in a number" : "not a zoned decimal";
            return 0;
        }
        digits[i] = static_cast<char>('0' + digit);
    }
    return format_decimal(digits, n, s.scale, negative, out);
}

std::size_t packed(const Step &s, const unsigned char *p, char *out, const char **fault) {
    char digits[80];
    const std::size_t n = s.length;
    // Each byte gives its high nibble as a digit and, except the last, its low nibble too. The
    // last low nibble is the sign, so n bytes give k = 2n - 1 digits.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned high = p[i] >> 4, low = p[i] & 0xF;
        // A blank byte has nibbles 4 and 0, both digits, so an all-blank field passes this loop
        // and is caught at the sign check below, with its blanks message.
        if (high > 9 || (i + 1 < n && low > 9)) {
            *fault = has_blank(p, n) ? "blanks in a number" : "a bad digit in a packed field";
            return 0;
        }
        digits[k++] = static_cast<char>('0' + high);
        if (i + 1 < n) digits[k++] = static_cast<char>('0' + low);
    }
    const SignNibble sign = sign_of(p[n - 1] & 0xF);
    if (sign == sign_none) {
        *fault = p[n - 1] == EBCDIC_BLANK ? "blanks in a number" : BAD_SIGN;
        return 0;
    }
    if (!s.is_signed && (p[n - 1] & 0xF) != 0xF && (p[n - 1] & 0xF) != 0xC) {
        *fault = sign == sign_minus ? NEGATIVE_UNSIGNED : BAD_SIGN;
        return 0;
    }
    // An even number of digits leaves a first nibble that the picture has no place for.
    for (std::size_t i = 0; i + s.digits < k; ++i)
        if (digits[i] != '0') {
            *fault = "a value beyond its PICTURE";
            return 0;
        }
    return format_decimal(digits, k, s.scale, sign == sign_minus, out);
}

// The digits of v, written from the end of digits[24], two at a time; returns where they
// start.
char *unsigned_digits(std::uint64_t v, char *end) {
    // Writes backwards from end, two digits per division by 100; the 20 digits of the largest
    // uint64 fit in the 24-byte buffer. For 1234, "34" is written, then "12".
    static const char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (v >= 100) {
        const std::size_t pair = 2 * static_cast<std::size_t>(v % 100);
        v /= 100;
        *--end = PAIRS[pair + 1];
        *--end = PAIRS[pair];
    }
    if (v >= 10) {
        *--end = PAIRS[2 * v + 1];
        *--end = PAIRS[2 * v];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

std::size_t binary(const Step &s, const unsigned char *p, char *out, const char **fault) {
    std::uint64_t v = 0;
    // Big-endian: the first byte ends up most significant.
    for (std::size_t i = 0; i < s.length; ++i) v = v << 8 | p[i];
    bool negative = false;
    if (s.is_signed && (p[0] & 0x80) != 0) {
        negative = true;
        // Two's complement: the magnitude is 2^(8 x length) - v. Two bytes FF FE give v = 65534
        // and 65536 - 65534 = 2, written as -2. For 8 bytes span is 0, and unsigned wraparound
        // gives 2^64 - v.
        const std::uint64_t span = s.length == 8 ? 0 : std::uint64_t{1} << (8 * s.length);
        v = span - v; // the magnitude, modulo 2^64 for 8 bytes
    }
    // Only binary is held to its PICTURE's digits; native keeps the whole range of its bytes.
    if (s.kind == FieldKind::binary) {
        // The largest value of 1 to 18 digits.
        static const std::uint64_t LARGEST[19] = {0,
                                                  9,
                                                  99,
                                                  999,
                                                  9999,
                                                  99999,
                                                  999999,
                                                  9999999,
                                                  99999999,
                                                  999999999,
                                                  9999999999,
                                                  99999999999,
                                                  999999999999,
                                                  9999999999999,
                                                  99999999999999,
                                                  999999999999999,
                                                  9999999999999999,
                                                  99999999999999999,
                                                  999999999999999999};
        // Indexed by s.digits. A PIC 9(4) COMP field of 2 bytes could hold 65535, but any value
        // above 9999 is refused.
        if (v > LARGEST[s.digits]) {
            *fault = "a value beyond its PICTURE";
            return 0;
        }
    }
    char digits[24];
    // The digits are not terminated, so their count comes from the pointer difference.
    const char *first = unsigned_digits(v, digits + sizeof digits);
    return format_decimal(first, static_cast<std::size_t>(digits + sizeof digits - first), s.scale,
                          negative, out);
}

} // namespace

std::size_t format_decimal(const char *digits, std::size_t n, int scale, bool negative, char *out) {
    // All zeros leave n at 0, which stands for the value zero below.
    while (n != 0 && *digits == '0') {
        ++digits;
        --n;
    }
    char *o = out;
    // A zero value gets no sign, since n is 0 by now.
    if (negative && n != 0) *o++ = '-';
    // A scale of 0 or below writes the digits, then -scale zeros: 123 with scale -2 gives 12300.
    // Zero gives a single 0, with no zeros after it.
    if (scale <= 0) {
        if (n == 0) {
            *o++ = '0';
            return static_cast<std::size_t>(o - out);
        }
        std::memcpy(o, digits, n);
        o += n;
        for (int i = 0; i < -scale; ++i) *o++ = '0';
        return static_cast<std::size_t>(o - out);
    }
    const auto fraction = static_cast<std::size_t>(scale);
    // Fewer digits than the scale pad with zeros after the point: 5 with scale 3 gives 0.005, and
    // zero with scale 2 gives 0.00.
    if (n <= fraction) {
        *o++ = '0';
        *o++ = '.';
        for (std::size_t i = n; i < fraction; ++i) *o++ = '0';
        std::memcpy(o, digits, n);
        o += n;
    } else {
        // Otherwise the point splits the digits: 12345 with scale 2 gives 123.45.
        std::memcpy(o, digits, n - fraction);
        o += n - fraction;
        *o++ = '.';
        std::memcpy(o, digits + n - fraction, fraction);
        o += fraction;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t decode_number(const Step &step, const unsigned char *p, char *out, const char **fault) {
    // binary and native share one decoder, which checks the picture only for binary. Text falls
    // through to the fault.
    switch (step.kind) {
    case FieldKind::zoned:
        return zoned(step, p, out, fault);
    case FieldKind::packed:
        return packed(step, p, out, fault);
    case FieldKind::binary:
    case FieldKind::native:
        return binary(step, p, out, fault);
    case FieldKind::float_short:
        return format_ibm_float(p, false, out);
    case FieldKind::float_long:
        return format_ibm_float(p, true, out);
    case FieldKind::text:
        break;
    }
    *fault = "not a number";
    return 0;
}

} // namespace zevrin
