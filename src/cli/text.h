// The one way the command line's printers write: text appended to a string,
// formatted as printf formats it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace spectrel::cli {

// (MinGW's C++ library formats as C99 does, %zu and all.)
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void appendf(std::string& out, const char* format, ...)
{
    char b[512];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(b, sizeof b, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof b) {
        out.append(b, static_cast<std::size_t>(n));
        return;
    }
    // Longer than the buffer (a long file name): formatted again in place.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(&out[at], static_cast<std::size_t>(n) + 1, format, args);
    va_end(args);
    out.resize(at + static_cast<std::size_t>(n));
}

}  // namespace spectrel::cli
