// The pair reader. The buffer always holds at least `lookahead` bytes past
// the read position (or everything up to the end of the file), so a number
// of up to that many characters is never split by a refill.
#include "pairs.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace spectrel::pairs {

namespace {

constexpr std::size_t bufcap = std::size_t{1} << 20;
constexpr std::size_t lookahead = std::size_t{1} << 16;

char buf[bufcap];
std::size_t pos = 0;     // read position
std::size_t len = 0;     // bytes in buf
bool at_eof = true;      // nothing more to read from src
bool ended = true;       // the data have ended: every further read gives 0
std::FILE* src = nullptr;

inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void refill()
{
    std::memmove(buf, buf + pos, len - pos);
    len -= pos;
    pos = 0;
    while (!at_eof && len < bufcap) {
        const std::size_t got = std::fread(buf + len, 1, bufcap - len, src);
        len += got;
        if (got == 0) at_eof = true;
    }
}

// Skips white space; false at the end of the input.
inline bool skip_space()
{
    for (;;) {
        if (!at_eof && len - pos < lookahead) refill();
        while (pos < len && is_space(buf[pos])) ++pos;
        if (pos < len) {
            if (at_eof || len - pos >= lookahead) return true;
        } else if (at_eof) {
            return false;
        }
    }
}

// For a number from_chars found out of range: the value the C library
// gives, an infinity for a magnitude too large and a zero for one too small.
template <class T>
T out_of_range(const char* p, const char* e)
{
    const bool negative = *p == '-';
    if (negative) ++p;
    // Decimal exponent of the first significant digit.
    long lead = 0;    // significant digits before the point
    long zeros = 0;   // zeros after the point before the first significant digit
    bool point = false;
    bool sig = false;
    for (; p < e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!point) {
            if (sig || *p != '0') {
                sig = true;
                ++lead;
            }
        } else if (!sig) {
            if (*p == '0')
                ++zeros;
            else
                sig = true;
        }
    }
    long mag = lead > 0 ? lead - 1 : -(zeros + 1);
    if (p < e) {   // exponent
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
        long ex = 0;
        for (; p < e && ex < 100000000; ++p) ex = ex * 10 + (*p - '0');
        mag += eneg ? -ex : ex;
    }
    const T v = mag > 0 ? std::numeric_limits<T>::infinity() : T(0);
    return negative ? -v : v;
}

// Converts the number at the read position; false (data end) when there is
// none.
template <class T>
inline bool number(T& v)
{
    const char* p = buf + pos;
    const char* const e = buf + len;
    if (*p == '+') {
        // from_chars takes no plus sign; the C library does, but only one.
        ++p;
        if (p == e || *p == '-' || *p == '+') return false;
    }
    T x;
    const auto r = std::from_chars(p, e, x);
    if (r.ec == std::errc::invalid_argument) return false;
    // A number longer than the look-ahead may run on past the buffer.
    if (r.ptr == e && !at_eof) return false;
    if (r.ec == std::errc::result_out_of_range) x = out_of_range<T>(p, r.ptr);
    v = x;
    pos = static_cast<std::size_t>(r.ptr - buf);
    return true;
}

template <class T>
inline int pair(double& t, T& a)
{
    if (ended) return 0;
    if (!skip_space() || !number(t)) {
        ended = true;
        return 0;
    }
    if (!skip_space() || !number(a)) {
        ended = true;
        return 1;
    }
    return 2;
}

}  // namespace

void start(std::FILE* f)
{
    src = f;
    pos = len = 0;
    at_eof = f == nullptr;
    ended = f == nullptr;
}

int read(double& t, float& a)
{
    return pair(t, a);
}

int read_time(double& t)
{
    double a;
    return pair(t, a);
}

}  // namespace spectrel::pairs
