// Numeric fields turned into exact decimal text: zoned, packed, binary and IBM hexadecimal
// floating point. No value passes through a binary floating-point number.
#ifndef ZEVRIN_REC_COPYBOOK_NUMBER_H
#define ZEVRIN_REC_COPYBOOK_NUMBER_H

#include "rec/copybook/layout.h"

#include <cstddef>

namespace zevrin {

// The longest text of a number: 38 digits, as many zeros after a point, a sign.
constexpr std::size_t NUMBER_TEXT_MAX = 96;

// Writes the value of a numeric step held at p (step.length bytes) to out and returns its
// length; returns 0 with *fault saying why when the bytes hold no valid value. Leading zeros
// are dropped, the scale's digits kept, and - comes only before a value below zero.
std::size_t decode_number(const Step &step, const unsigned char *p, char *out, const char **fault);

// digits (n of them, no sign) with scale digits right of the point as text: leading zeros
// dropped, a negative zero written without its sign.
std::size_t format_decimal(const char *digits, std::size_t n, int scale, bool negative, char *out);

// An IBM hexadecimal floating-point value of 4 or 8 bytes as the shortest decimal text that
// converts back to the same value (rounding to nearest); E and an exponent outside 1E-7 to
// 1E21.
std::size_t format_ibm_float(const unsigned char *p, bool is_long, char *out);

} // namespace zevrin

#endif
