// One line of the PSD file, "%10.4e %10.4e \n" (frequency, PSD), formatted
// with std::to_chars: the same bytes as the C library's printf, which
// std::to_chars is specified to match, without the cost of its general
// formatting machinery (a large segment writes 32768 lines).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>

namespace spectrel {

// Longest line: two fields of at most 12 characters ("-1.2345e+308") and
// three separators.
constexpr std::size_t psdline_cap = 32;

namespace detail {
inline char* put_e10(char* p, double v)
{
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific, 4);
    const auto len = static_cast<std::size_t>(r.ptr - tmp);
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
