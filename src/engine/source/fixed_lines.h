// The reading of a line by its layout (line_layout.h). The values are made
// from the same digits, count and exponent as the general scan gathers, and
// converted by the same quick conversions, so they are the same bits.
#pragma once

#include "engine/source/line_layout.h"
#include "engine/source/quick_number.h"

#include <cstdint>

namespace spectrel {
namespace quick {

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
    const int count = f.int_digits + f.frac_digits;
    f.words = 0;
    for (int s0 = 0; s0 < count; s0 += 8) {
        const int w = f.words++;
        f.digits[w] = count - s0 < 8 ? count - s0 : 8;
        if (!f.point || s0 + f.digits[w] <= f.int_digits) {
            f.from[w] = s0;
            f.mask[w] = ~std::uint64_t{0};
        } else if (s0 >= f.int_digits) {
            f.from[w] = s0 + 1;
            f.mask[w] = ~std::uint64_t{0};
        } else {
            f.from[w] = s0;
            f.mask[w] = low_bytes(f.int_digits - s0);
        }
    }
    f.letter_at = f.int_digits + (f.point ? 1 + f.frac_digits : 0);
    f.exp_at = f.letter_at + 1 + (f.exp_sign ? 1 : 0);
    return true;
}

// Reads the number of form f at p (after its '-', if any) into r's digits,
// count and exponent, as scan_plain_padded gathers them; false when the bytes
// do not fit the form (r then holds nothing of use). The buffer must be
// readable nine bytes past the number's end.
inline bool fixed_number(const char* p, const number_form& f, plain& r)
{
    std::uint64_t m = 0;
    bool ok = true;
    for (int w = 0; w < f.words; ++w) {
        const std::uint64_t v = (load8(p + f.from[w]) & f.mask[w]) | (load8(p + f.from[w] + 1) & ~f.mask[w]);
        ok &= all_digits(v, f.digits[w]);
        m = m * pow10_int[f.digits[w]] + digits_value(v, f.digits[w]);
    }
    if (f.point) ok &= p[f.int_digits] == '.';
    int ex = 0;
    if (f.letter) {
        ok &= p[f.letter_at] == f.letter;
        bool negative = false;
        if (f.exp_sign) {
            const char sign = p[f.letter_at + 1];
            ok &= sign == '+' || sign == '-';
            negative = sign == '-';
        }
        const std::uint64_t v = load8(p + f.exp_at);
        ok &= all_digits(v, f.exp_digits);
        // At most four digits when they fit; the mask keeps a line that does
        // not fit from making an exponent that overflows.
        ex = static_cast<int>(digits_value(v, f.exp_digits) & 0xFFFF);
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
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__GNUC__))
    // The words are read first byte lowest, as on a little-endian machine;
    // elsewhere every line is read the general way.
    return false;
#endif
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
