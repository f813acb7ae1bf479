// IBM hexadecimal floating point as the shortest decimal that reads back as the same value.
// The value and its neighbours are held exactly in fixed-size integers, and the digits are
// generated one by one until they fall strictly between the midpoints to the neighbours.
#include "rec/copybook/number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zevrin {

namespace {

// A non-negative integer of up to 32 * 24 bits: room for 2^340 and 10^80 together.
class Big {
  public:
    explicit Big(std::uint64_t v = 0) {
        w_[0] = static_cast<std::uint32_t>(v);
        w_[1] = static_cast<std::uint32_t>(v >> 32);
        n_ = w_[1] != 0 ? 2 : w_[0] != 0 ? 1 : 0;
    }
    void mul(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (int i = 0; i < n_; ++i) {
            const std::uint64_t t = std::uint64_t{w_[i]} * m + carry;
            w_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0 && n_ < WORDS) w_[n_++] = static_cast<std::uint32_t>(carry);
    }
    void shl(int bits) {
        for (; bits >= 16; bits -= 16) mul(1u << 16);
        if (bits > 0) mul(1u << bits);
    }
    void pow10(int k) {
        for (; k > 0; --k) mul(10);
    }
    void add(const Big &b) {
        std::uint64_t carry = 0;
        const int n = n_ > b.n_ ? n_ : b.n_;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t t = std::uint64_t{word(i)} + b.word(i) + carry;
            w_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        n_ = n;
        if (carry != 0 && n_ < WORDS) w_[n_++] = static_cast<std::uint32_t>(carry);
    }
    // this -= b, with this >= b.
    void sub(const Big &b) {
        std::int64_t borrow = 0;
        for (int i = 0; i < n_; ++i) {
            std::int64_t t = std::int64_t{w_[i]} - b.word(i) - borrow;
            borrow = t < 0 ? 1 : 0;
            if (t < 0) t += std::int64_t{1} << 32;
            w_[i] = static_cast<std::uint32_t>(t);
        }
        while (n_ > 0 && w_[n_ - 1] == 0) --n_;
    }
    int cmp(const Big &b) const {
        const int n = n_ > b.n_ ? n_ : b.n_;
        for (int i = n - 1; i >= 0; --i)
            if (word(i) != b.word(i)) return word(i) < b.word(i) ? -1 : 1;
        return 0;
    }

  private:
    static constexpr int WORDS = 24;
    std::uint32_t word(int i) const { return i < n_ ? w_[i] : 0; }
    std::uint32_t w_[WORDS] = {};
    int n_ = 0;
};

Big sum(Big a, const Big &b) {
    a.add(b);
    return a;
}

// The digits of r/s, r < s, one at a time, up to the point where they fall strictly within
// (r - low, r + high) / s. Returns the number of digits.
std::size_t shortest_digits(Big r, Big s, Big high, Big low, char *digits) {
    std::size_t n = 0;
    for (;;) {
        r.mul(10);
        high.mul(10);
        low.mul(10);
        int d = 0;
        while (r.cmp(s) >= 0) {
            r.sub(s);
            ++d;
        }
        const bool below = r.cmp(low) < 0;          // the digits so far are within the low side
        const bool above = sum(r, high).cmp(s) > 0; // one more in this digit is within
        if (!below && !above) {
            digits[n++] = static_cast<char>('0' + d);
            if (n == 40) return n; // cannot happen for 56 bits; a bound all the same
            continue;
        }
        if (below && above) {
            Big twice = r;
            twice.mul(2);
            if (twice.cmp(s) >= 0) ++d;
        } else if (above) {
            ++d;
        }
        digits[n++] = static_cast<char>('0' + d);
        return n;
    }
}

} // namespace

std::size_t format_ibm_float(const unsigned char *p, bool is_long, char *out) {
    const int fraction_bits = is_long ? 56 : 24;
    std::uint64_t fraction = 0;
    for (int i = 1; i < (is_long ? 8 : 4); ++i) fraction = fraction << 8 | p[i];
    const bool negative = (p[0] & 0x80) != 0;
    int exponent = p[0] & 0x7F;
    if (fraction == 0) {
        out[0] = '0';
        return 1;
    }
    // The same value normalised, as a conversion back would give it.
    while ((fraction >> (fraction_bits - 4)) == 0 && exponent > 0) {
        fraction <<= 4;
        --exponent;
    }
    const bool normal = (fraction >> (fraction_bits - 4)) != 0;
    // value = fraction * 2^e2; the neighbour above is one unit 2^e2 away, the one below as
    // much, or a sixteenth of it where the fraction is the smallest normal one.
    const int e2 = 4 * (exponent - 64) - fraction_bits;
    const bool narrow_below =
        normal && fraction == std::uint64_t{1} << (fraction_bits - 4) && exponent > 0;
    // In units of 2^(e2 - 5): value 32f, half a unit 16, half a sixteenth 1.
    Big r(fraction), s(1), high(16), low(narrow_below ? 1 : 16);
    r.shl(5);
    const int t = e2 - 5;
    if (t >= 0) {
        r.shl(t);
        high.shl(t);
        low.shl(t);
    } else {
        s.shl(-t);
    }
    // Scale by 10^-k so that the value lies in [0.1, 1): first from an estimate, then exact.
    const double estimate = std::log10(static_cast<double>(fraction)) + e2 * 0.30102999566398120;
    int k = static_cast<int>(std::ceil(estimate));
    if (k >= 0) {
        s.pow10(k);
    } else {
        r.pow10(-k);
        high.pow10(-k);
        low.pow10(-k);
    }
    while (r.cmp(s) >= 0) {
        s.mul(10);
        ++k;
    }
    for (;;) {
        Big tenth = r;
        tenth.mul(10);
        if (tenth.cmp(s) >= 0) break;
        r = tenth;
        high.mul(10);
        low.mul(10);
        --k;
    }
    char digits[48];
    std::size_t n = shortest_digits(r, s, high, low, digits);
    if (n > 0 && digits[n - 1] == '0' + 10) {
        // A digit rounded up to 10: carry it.
        std::size_t i = n - 1;
        digits[i] = '0';
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            std::memmove(digits + 1, digits, n);
            digits[0] = '1';
            ++n;
            ++k;
        } else {
            ++digits[i - 1];
        }
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    // value = 0.digits * 10^k
    char *o = out;
    if (negative) *o++ = '-';
    if (k > 0 && k <= 21) {
        for (int i = 0; i < k; ++i) *o++ = static_cast<std::size_t>(i) < n ? digits[i] : '0';
        if (n > static_cast<std::size_t>(k)) {
            *o++ = '.';
            for (std::size_t i = static_cast<std::size_t>(k); i < n; ++i) *o++ = digits[i];
        }
    } else if (k <= 0 && k > -7) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -k; ++i) *o++ = '0';
        std::memcpy(o, digits, n);
        o += n;
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, n - 1);
            o += n - 1;
        }
        const int e = k - 1;
        o += std::snprintf(o, 8, "E%+d", e);
    }
    return static_cast<std::size_t>(o - out);
}

} // namespace zevrin
