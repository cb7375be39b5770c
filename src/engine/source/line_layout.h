// The reading of lines that keep one layout. A record written by printf or
// numpy.savetxt writes every line the same way for long runs: the same count
// of integer and fraction digits in each number, the same separator, the
// same exponent width and the same line end. Once a line has been read the
// general way, its layout predicts where every part of the next line stands,
// so the position of each line no longer waits on the scan of the one before
// it. Every line is verified against the layout (digits where digits must
// be, the fixed characters at their places, nothing else on the line) before
// anything of it is used; a line that does not fit goes the general way.
//
// A leading '-' of either number and the sign of an exponent vary from line
// to line within one layout. The reading itself is in fixed_lines.h; this
// header holds only the layout, which text_pairs keeps between its reads.
#pragma once

#include <cstdint>

namespace spectrel {
namespace quick {

// The written form of a plain number after its optional '-': int_digits
// digits, an optional point and frac_digits digits after it, and an optional
// exponent (its letter, a sign if the form has one, exp_digits digits).
struct number_form {
    int int_digits = 0;
    int frac_digits = 0;
    bool point = false;
    char letter = 0;          // 'e' or 'E'; 0 for no exponent
    bool exp_sign = false;    // the exponent has a sign, '+' or '-'
    int exp_digits = 0;
    int size = 0;             // bytes, the leading '-' not counted
    // The mantissa's digits (the integer's, then the fraction's) in words of
    // up to eight: word w is (load8(p + from[w]) & mask[w]) | (load8(p +
    // from[w] + 1) & ~mask[w]) (the bytes before the point from the first
    // load, those after it from the second), its first digits[w] bytes.
    int words = 0;
    int from[3] = {};
    std::uint64_t mask[3] = {};
    int digits[3] = {};
    int letter_at = 0;        // the exponent's letter
    int exp_at = 0;           // the exponent's first digit
};

// A line: the time, the separator, the amplitude, then the tail (blanks, tabs
// or a '\r', and the '\n').
struct line_layout {
    number_form time;
    number_form amplitude;
    std::uint64_t separator = 0;   // its bytes (1 to 8), first byte lowest
    std::uint64_t separator_mask = 0;
    int separator_size = 0;
    std::uint64_t tail = 0;        // its bytes (1 to 8) with the '\n'
    std::uint64_t tail_mask = 0;
    int tail_size = 0;
    int size = 0;                  // the line's bytes without the '-' signs
    bool valid = false;
};

}  // namespace quick
}  // namespace spectrel
