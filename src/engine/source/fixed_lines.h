// The reading of a line by its layout (line_layout.h). The values are made
// from the same digits, count and exponent as the general scan gathers, and
// converted by the same quick conversions, so they are the same bits.
#pragma once

#include "engine/source/line_layout.h"
#include "engine/source/quick_number.h"

#include <cstdint>

namespace spectrel {
namespace quick {

inline constexpr std::uint64_t pow10_u64[20] = {1ULL,
                                                10ULL,
                                                100ULL,
                                                1000ULL,
                                                10000ULL,
                                                100000ULL,
                                                1000000ULL,
                                                10000000ULL,
                                                100000000ULL,
                                                1000000000ULL,
                                                10000000000ULL,
                                                100000000000ULL,
                                                1000000000000ULL,
                                                10000000000000ULL,
                                                100000000000000ULL,
                                                1000000000000000ULL,
                                                10000000000000000ULL,
                                                100000000000000000ULL,
                                                1000000000000000000ULL,
                                                10000000000000000000ULL};

// The low k bytes (0..8) of a word.
inline std::uint64_t low_bytes(int k)
{
    return k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1;
}

// Whether the first k bytes (1..8) of v are digits. A byte that is not a
// digit is flagged exactly when every byte before it is a digit (a carry
// out of a byte that is not a digit only disturbs the bytes after it), so
// the first k are all clear exactly when they are all digits.
inline bool all_digits(std::uint64_t v, int k)
{
    const std::uint64_t x = v ^ 0x3030303030303030ULL;
    const std::uint64_t big = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
    return (big & low_bytes(k)) == 0;
}

// The form of the number written in [p, end), as the general scan read it
// (its leading '-' already passed); false when it has no form the fixed
// reading covers: a '+' sign, no integer digit, more than 19 digits, an
// exponent of more than four digits.
inline bool learn_form(const char* p, const char* end, number_form& f)
{
    const char* const from = p;
    f = number_form{};
    while (p < end && is_digit(*p)) ++p;
    f.int_digits = static_cast<int>(p - from);
    if (f.int_digits == 0) return false;
    if (p < end && *p == '.') {
        f.point = true;
        const char* const q = ++p;
        while (p < end && is_digit(*p)) ++p;
        f.frac_digits = static_cast<int>(p - q);
    }
    if (f.int_digits + f.frac_digits > 19) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        f.letter = *p++;
        if (p < end && (*p == '+' || *p == '-')) {
            f.exp_sign = true;
            ++p;
        }
        const char* const q = p;
        while (p < end && is_digit(*p)) ++p;
        f.exp_digits = static_cast<int>(p - q);
        if (f.exp_digits == 0 || f.exp_digits > 4) return false;
    }
    if (p != end) return false;
    f.size = static_cast<int>(end - from);
    return true;
}

// Verifies that the n bytes at p (0 to 19) are digits and gathers their
// value into m. The buffer must be readable eight bytes past p + n.
inline bool fixed_digits(const char* p, int n, std::uint64_t& m)
{
    std::uint64_t v = 0;
    bool ok = true;
    for (; n > 8; n -= 8, p += 8) {
        const std::uint64_t w = load8(p);
        ok &= all_digits(w, 8);
        v = v * 100000000 + digits_value(w, 8);
    }
    if (n > 0) {
        const std::uint64_t w = load8(p);
        ok &= all_digits(w, n);
        v = v * pow10_int[n] + digits_value(w, n);
    }
    m = v;
    return ok;
}

// Reads the number of form f at p (after its '-', if any) into r's digits,
// count and exponent, as scan_plain_padded gathers them; false when the bytes
// do not fit the form (r then holds nothing of use). The buffer must be
// readable eight bytes past the number's end.
inline bool fixed_number(const char* p, const number_form& f, plain& r)
{
    std::uint64_t m = 0;
    bool ok = fixed_digits(p, f.int_digits, m);
    p += f.int_digits;
    if (f.point) {
        ok &= *p == '.';
        ++p;
        std::uint64_t fraction = 0;
        ok &= fixed_digits(p, f.frac_digits, fraction);
        m = m * pow10_u64[f.frac_digits] + fraction;
        p += f.frac_digits;
    }
    int ex = 0;
    if (f.letter) {
        ok &= *p == f.letter;
        ++p;
        bool negative = false;
        if (f.exp_sign) {
            ok &= *p == '+' || *p == '-';
            negative = *p == '-';
            ++p;
        }
        std::uint64_t x = 0;
        ok &= fixed_digits(p, f.exp_digits, x);
        // At most four digits when they fit; the mask keeps a line that does
        // not fit from making an exponent that overflows.
        ex = static_cast<int>(x & 0xFFFF);
        if (negative) ex = -ex;
    }
    r.digits = m;
    r.count = f.int_digits + f.frac_digits;
    r.exp10 = ex - f.frac_digits;
    return ok;
}

// The layout of the line that starts at p, read the general way: the time
// in [time, time_end), the amplitude in [amplitude, amplitude_end), the line
// end at newline. False when the line has no layout the fixed reading covers
// (its parts too long, or a number of another form); the layout is then not
// valid.
inline bool learn_layout(const char* time, const char* time_end, const char* amplitude, const char* amplitude_end,
                         const char* newline, line_layout& l)
{
    l.valid = false;
    const auto separator_size = static_cast<int>(amplitude - time_end);
    if (*time == '-') ++time;
    if (*amplitude == '-') ++amplitude;
    const auto tail_size = static_cast<int>(newline + 1 - amplitude_end);
    if (separator_size < 1 || separator_size > 8 || tail_size < 1 || tail_size > 8) return false;
    if (!learn_form(time, time_end, l.time) || !learn_form(amplitude, amplitude_end, l.amplitude)) return false;
    l.separator_size = separator_size;
    l.separator_mask = low_bytes(separator_size);
    l.separator = load8(time_end) & l.separator_mask;
    l.tail_size = tail_size;
    l.tail_mask = low_bytes(tail_size);
    l.tail = load8(amplitude_end) & l.tail_mask;
    l.size = l.time.size + separator_size + l.amplitude.size + tail_size;
    l.valid = true;
    return true;
}

// A line read by its layout: the time and the amplitude as gathered, where
// the amplitude ends and where the line's '\n' stands.
struct fixed_line {
    plain time;
    plain amplitude;
    const char* amplitude_end = nullptr;
    const char* newline = nullptr;
};

// Reads the line that starts at p by the layout l; false when it does not
// fit. The buffer must be readable l.size + 10 bytes past p.
inline bool read_fixed_line(const char* p, const line_layout& l, fixed_line& x)
{
    const bool time_negative = *p == '-';
    p += time_negative;
    x.time.negative = time_negative;
    bool ok = fixed_number(p, l.time, x.time);
    p += l.time.size;
    ok &= (load8(p) & l.separator_mask) == l.separator;
    p += l.separator_size;
    const bool amplitude_negative = *p == '-';
    p += amplitude_negative;
    x.amplitude.negative = amplitude_negative;
    ok &= fixed_number(p, l.amplitude, x.amplitude);
    p += l.amplitude.size;
    ok &= (load8(p) & l.tail_mask) == l.tail;
    x.amplitude_end = p;
    x.newline = p + l.tail_size - 1;
    return ok;
}

}  // namespace quick
}  // namespace spectrel
