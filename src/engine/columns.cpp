// The column reader.
#include "columns.h"

#include <cstring>

namespace spectrel {

namespace {

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_separator(char c)
{
    return c == ',' || c == ';';
}

// Finds field `col` (1-based) of the line [b, e): blanks around a field are
// not part of it; a comma or a semicolon ends a field, and so does a run of
// blanks. False when the line has fewer fields.
bool field(const char* b, const char* e, int col, const char*& fb, const char*& fe)
{
    const char* p = b;
    for (int c = 1;; ++c) {
        while (p < e && is_blank(*p)) ++p;
        const char* s = p;
        while (p < e && !is_blank(*p) && !is_separator(*p)) ++p;
        const char* t = p;
        while (p < e && is_blank(*p)) ++p;
        if (c == col) {
            if (s == t && (p == e && s == e)) return false;
            fb = s;
            fe = t;
            return true;
        }
        if (p < e && is_separator(*p))
            ++p;
        else if (p == e)
            return false;
    }
}

template <class T>
bool field_number(const char* b, const char* e, int col, T& v)
{
    const char* fb;
    const char* fe;
    if (!field(b, e, col, fb, fe) || fb == fe) return false;
    T x;
    const char* end = convert(fb, fe, x);
    if (end != fe) return false;
    v = x;
    return true;
}

}  // namespace

void column_pairs::start(std::FILE* f, int tcol, int acol, double rate)
{
    src_ = f;
    pos_ = len_ = 0;
    consumed_ = 0;
    at_eof_ = f == nullptr;
    ended_ = f == nullptr;
    started_ = false;
    tcol_ = tcol;
    acol_ = acol;
    rate_ = rate;
    count_ = 0;
    line_ = 0;
    io_error_ = false;
    failure_ = source_failure::none;
}

void column_pairs::refill()
{
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    consumed_ += static_cast<std::int64_t>(pos_);
    len_ -= pos_;
    pos_ = 0;
    while (!at_eof_ && len_ < bufcap) {
        const std::size_t got = std::fread(buf_ + len_, 1, bufcap - len_, src_);
        len_ += got;
        if (got == 0) {
            at_eof_ = true;
            // Counted once the lines read before it have been used.
            if (std::ferror(src_)) io_error_ = true;
        }
    }
}

// The next line, without its line end; false at the end of the input or on
// a failure.
bool column_pairs::next_line(const char*& b, const char*& e)
{
    if (!at_eof_ && len_ - pos_ < maxline) refill();
    if (failure_ != source_failure::none) return false;
    if (pos_ >= len_) {
        if (io_error_) failure_ = source_failure::read_error;
        return false;
    }
    const char* p = buf_ + pos_;
    const char* end = buf_ + len_;
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    ++line_;
    if (!nl) {
        if (!at_eof_ || io_error_) {
            // A line cut off by a read error is not a whole line either.
            failure_ = io_error_ ? source_failure::read_error : source_failure::too_long;
            return false;
        }
        nl = end;
    }
    b = p;
    e = nl;
    pos_ = static_cast<std::size_t>((nl < end ? nl + 1 : nl) - buf_);
    return true;
}

int column_pairs::read(double& t, float& a)
{
    if (ended_) return 0;
    const char* b;
    const char* e;
    while (next_line(b, e)) {
        const char* p = b;
        while (p < e && is_blank(*p)) ++p;
        if (p == e || *p == '#') continue;
        double tv = 0.0;
        float av = 0.0f;
        const bool ok = (tcol_ == 0 || field_number(b, e, tcol_, tv)) && field_number(b, e, acol_, av);
        if (!ok) {
            if (!started_) continue;   // a header line
            failure_ = source_failure::bad_line;
            ended_ = true;
            return 0;
        }
        started_ = true;
        if (tcol_ == 0) tv = static_cast<double>(count_) / rate_;
        ++count_;
        t = tv;
        a = av;
        return 2;
    }
    ended_ = true;
    return 0;
}

int column_pairs::read_time(double& t)
{
    float a;
    return read(t, a);
}

}  // namespace spectrel
