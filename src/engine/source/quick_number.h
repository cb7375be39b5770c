// The quick conversions of a plain decimal number, shared by the readers of
// records and tables: a scan that gathers the digits into an integer, then
// the exact path (one correctly rounded operation) or Eisel-Lemire. Anything
// they do not settle goes to the general conversion (convert() in record.h).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(SPECTREL_HAVE_FAST_FLOAT)
#include <fast_float/fast_float.h>
#endif

namespace spectrel {
namespace quick {

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// A plain decimal number as written: [sign] digits [. digits] [e [sign]
// digits], its digits gathered into an integer. The end is where from_chars
// would stop: an 'e' without digits after it is not part of the number.
struct plain {
    const char* end = nullptr;
    std::uint64_t digits = 0;   // valid when count <= 19
    int count = 0;              // mantissa digits, leading zeros included
    int exp10 = 0;              // value = digits x 10^exp10
    bool negative = false;
};

// The optional exponent after the mantissa's digits at p, and the result.
inline void finish_plain(const char* p, const char* e, std::uint64_t m, int count, int frac, plain& r)
{
    int ex = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool eneg = false;
        if (q < e && (*q == '+' || *q == '-')) eneg = *q++ == '-';
        if (q < e && is_digit(*q)) {
            for (; q < e && is_digit(*q); ++q)
                if (ex < 100000) ex = ex * 10 + (*q - '0');
            if (eneg) ex = -ex;
            p = q;
        }
    }
    r.end = p;
    r.digits = m;
    r.count = count;
    r.exp10 = ex - frac;
}

// False when the text is not of that form (no digit, a word, inf or nan),
// which from_chars then judges.
inline bool scan_plain(const char* p, const char* e, plain& r)
{
    if (*p == '-' || *p == '+') r.negative = *p++ == '-';
    std::uint64_t m = 0;
    int count = 0;
    int frac = 0;
    for (; p < e && is_digit(*p); ++p, ++count) m = m * 10 + static_cast<unsigned>(*p - '0');
    if (p < e && *p == '.') {
        for (++p; p < e && is_digit(*p); ++p, ++count, ++frac) m = m * 10 + static_cast<unsigned>(*p - '0');
    }
    if (count == 0) return false;
    finish_plain(p, e, m, count, frac, r);
    return true;
}

// The same scan over a buffer that holds at least eight readable bytes past
// any position and no digit past its end: the digits are gathered eight at a
// time.
inline std::uint64_t load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The number of digits at the start of the eight bytes v (first byte
// lowest).
inline int digit_run(std::uint64_t v)
{
    const std::uint64_t x = v ^ 0x3030303030303030ULL;   // a digit becomes 0..9
    // Bit 7 of a byte is set when it is 10 or more; a carry out of such a
    // byte only disturbs the bytes after it, which do not count.
    const std::uint64_t big = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
    return big ? __builtin_ctzll(big) >> 3 : 8;
}

// The value of the first k digits (1..8) of v.
inline std::uint64_t digits_value(std::uint64_t v, int k)
{
    // Leading zeros in front of the k digits make eight of them; the bytes
    // after them are shifted out.
    std::uint64_t d = (v - 0x3030303030303030ULL) << (8 * (8 - k));
    d = d * 10 + (d >> 8);
    return (((d & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
            (((d >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
           32;
}

inline constexpr std::uint64_t pow10_int[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Gathers the run of digits at p into m; returns its length.
inline int gather(const char*& p, std::uint64_t& m)
{
    int count = 0;
    for (;;) {
        const std::uint64_t v = load8(p);
        const int k = digit_run(v);
        if (k == 0) return count;
        m = m * pow10_int[k] + digits_value(v, k);
        count += k;
        p += k;
        if (k < 8) return count;
    }
}

inline bool scan_plain_padded(const char* p, const char* e, plain& r)
{
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__GNUC__))
    // Eight bytes at a time needs a little-endian machine; elsewhere the
    // byte-wise scan (the zero bytes past the data stop it as well).
    return scan_plain(p, e, r);
#endif
    if (*p == '-' || *p == '+') r.negative = *p++ == '-';
    std::uint64_t m = 0;
    int count = gather(p, m);
    int frac = 0;
    if (*p == '.') {
        ++p;
        frac = gather(p, m);
        count += frac;
    }
    if (count == 0) return false;
    finish_plain(p, e, m, count, frac, r);
    return true;
}

// Powers of ten that are exact in each type, for the exact fast path: an
// integer mantissa and a power of ten both held exactly give, by one
// correctly rounded multiplication or division, the correctly rounded value.
template <class T>
struct exact;
template <>
struct exact<double> {
    static constexpr std::uint64_t max_digits = std::uint64_t{1} << 53;
    static constexpr int max_pow = 22;
    static constexpr double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct exact<float> {
    static constexpr std::uint64_t max_digits = std::uint64_t{1} << 24;
    static constexpr int max_pow = 10;
    static constexpr float pow10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

template <class T>
inline bool exact_value(const plain& r, T& v)
{
    if (r.count > 19 || r.digits > exact<T>::max_digits || r.exp10 < -exact<T>::max_pow ||
        r.exp10 > exact<T>::max_pow)
        return false;
    T x = static_cast<T>(r.digits);
    x = r.exp10 < 0 ? x / exact<T>::pow10[-r.exp10] : x * exact<T>::pow10[r.exp10];
    v = r.negative ? -x : x;
    return true;
}

// Up to 19 digits, held exactly: the Eisel-Lemire conversion (fast_float's,
// correctly rounded like the C library's) for a result that is a normal
// number; false for anything else (it may be a subnormal, an overflow or a
// case that algorithm cannot settle), which from_chars then converts.
template <class T>
inline bool lemire_value(const plain& r, T& v)
{
#if defined(SPECTREL_HAVE_FAST_FLOAT)
    if (r.count > 19) return false;
    using format = fast_float::binary_format<T>;
    const fast_float::adjusted_mantissa am = fast_float::compute_float<format>(r.exp10, r.digits);
    if (am.power2 <= 0 || am.power2 >= format::infinite_power()) return false;
    fast_float::to_float(r.negative, am, v);
    return true;
#else
    (void)r;
    (void)v;
    return false;
#endif
}

template <class T>
inline bool fast_value(const plain& r, T& v)
{
    return exact_value(r, v) || lemire_value(r, v);
}

}  // namespace quick
}  // namespace spectrel
