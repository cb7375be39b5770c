// One line of the PSD file, "%10.4e %10.4e \n" (frequency, PSD): the same
// bytes as the C library's printf. A PSD file of a large segment has 32768
// lines, and a run of eight channels writes eight: the formatting is a
// large part of a short record's run, so the usual value takes a short way
// (five digits from one product with a power of ten) and std::to_chars,
// specified to match printf, takes every value the short way cannot settle.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace spectrel {

// Longest line: two fields of at most 12 characters ("-1.2345e+308") and
// three separators.
constexpr std::size_t psdline_cap = 32;

namespace detail {

// Powers of ten 10^k, k from -pow10_low to pow10_high, each the double
// nearest to it (as strtod gives them).
constexpr int pow10_low = 310;
constexpr int pow10_high = 310;
struct powers_of_ten {
    double v[pow10_low + pow10_high + 1];
    powers_of_ten()
    {
        char text[16];
        for (int k = -pow10_low; k <= pow10_high; ++k) {
            std::snprintf(text, sizeof text, "1e%d", k);
            v[k + pow10_low] = std::strtod(text, nullptr);
        }
    }
};

// "00" to "99", two characters each.
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline double pow10(int k)
{
    static const powers_of_ten table;
    return table.v[k + pow10_low];
}

// "%.4e" of v into p the short way, for a finite v with 1e-300 < |v| <
// 1e300; false (nothing written) when the five digits cannot be settled
// that way: v is then within a hair of a rounding tie.
//
// The digits are those of s = |v| * 10^(4-e), e the decimal exponent of v,
// rounded to an integer. The power of ten and the product are each within
// half an ulp, so s is within 2.3e-16 * s < 3e-11 of |v| * 10^(4-e) exactly:
// when s is further than 1e-6 from a half, the rounding is the same as of
// the exact value, which is printf's.
inline bool put_e4_short(char*& out, double v)
{
    const double a = std::fabs(v);
    if (!(a > 1e-300 && a < 1e300)) return false;
    // a = 1.f * 2^q (a normal double); floor(log10(2^q)) by integers (exact
    // for |q| < 1650): 10^e <= a < 2 * 10^(e+1).
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const int q = static_cast<int>(bits >> 52) - 1023;
    int e = q >= 0 ? (q * 78913) >> 18 : -((-q * 78913 + 262143) >> 18);
    // a may be past 10^(e+1) (a guess that spares a branch which random
    // values would take half the time; s settles it below).
    e += a >= pow10(e + 1) ? 1 : 0;
    double s = a * pow10(4 - e);
    if (s >= 100000.0) {
        ++e;
        s = a * pow10(4 - e);
    }
    // s is below 1e5, so its whole part and fraction are exact.
    const auto whole = static_cast<std::int32_t>(s);
    const double frac = s - static_cast<double>(whole);
    if (std::fabs(frac - 0.5) < 1e-6 || whole < 9999) return false;
    std::int32_t m = whole + (frac > 0.5 ? 1 : 0);
    if (m >= 100000) {
        m /= 10;
        ++e;
    }
    if (m < 10000) return false;
    char* p = out;
    if (std::signbit(v)) *p++ = '-';
    const std::int32_t first = m / 10000;
    const std::int32_t rest = m - first * 10000;
    const std::int32_t hi = rest / 100;
    p[0] = static_cast<char>('0' + first);
    p[1] = '.';
    std::memcpy(p + 2, two_digits + 2 * hi, 2);
    std::memcpy(p + 4, two_digits + 2 * (rest - hi * 100), 2);
    p[6] = 'e';
    p[7] = e < 0 ? '-' : '+';
    p += 8;
    int x = e < 0 ? -e : e;
    if (x >= 100) {
        *p++ = static_cast<char>('0' + x / 100);
        x %= 100;
    }
    std::memcpy(p, two_digits + 2 * x, 2);
    out = p + 2;
    return true;
}

inline char* put_e10(char* p, double v)
{
    // The short way writes ten characters or more: no padding, in place.
    if (put_e4_short(p, v)) return p;
    char tmp[24];
    char* end = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific, 4).ptr;
    const auto len = static_cast<std::size_t>(end - tmp);
    for (std::size_t q = len; q < 10; ++q) *p++ = ' ';
    std::memcpy(p, tmp, len);
    return p + len;
}
}  // namespace detail

// Writes the line into buf (psdline_cap bytes) and returns its length.
inline std::size_t psdline(char* buf, double freq, double value)
{
    char* p = detail::put_e10(buf, freq);
    *p++ = ' ';
    p = detail::put_e10(p, value);
    *p++ = ' ';
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

}  // namespace spectrel
