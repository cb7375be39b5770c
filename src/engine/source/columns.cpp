// The column reader.
#include "engine/source/columns.h"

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

// Takes the field at p in the line that ends at e: [s, t), without the
// blanks around it. A comma or a semicolon ends a field, and so does a run of
// blanks. Moves p past the field's separator; false when the line ends with
// this field.
bool next_field(const char*& p, const char* e, const char*& s, const char*& t)
{
    while (p < e && is_blank(*p)) ++p;
    s = p;
    while (p < e && !is_blank(*p) && !is_separator(*p)) ++p;
    t = p;
    while (p < e && is_blank(*p)) ++p;
    if (p < e && is_separator(*p)) {
        ++p;
        return true;
    }
    return p < e;
}

// Finds field `col` (1-based) of the line [b, e). False when the line has
// fewer fields.
bool field(const char* b, const char* e, int col, const char*& fb, const char*& fe)
{
    const char* p = b;
    for (int c = 1;; ++c) {
        const bool more = next_field(p, e, fb, fe);
        if (c == col) return !(fb == fe && !more && fb == e);
        if (!more) return false;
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
    start(f, tcol, &acol, 1, rate);
}

void column_pairs::start(std::FILE* f, int tcol, const int* acols, int nacols, double rate)
{
    src_ = f;
    pos_ = len_ = 0;
    consumed_ = 0;
    at_eof_ = f == nullptr;
    ended_ = f == nullptr;
    started_ = false;
    tcol_ = tcol;
    acol_ = acols[0];
    nacols_ = nacols;
    for (int k = 0; k < nacols; ++k) acols_[k] = acols[k];
    // The wanted columns in rising order, for a single scan of a line.
    nwant_ = 0;
    if (tcol > 0) {
        want_col_[nwant_] = tcol;
        want_slot_[nwant_++] = -1;
    }
    for (int k = 0; k < nacols; ++k) {
        int q = nwant_++;
        for (; q > 0 && want_col_[q - 1] > acols[k]; --q) {
            want_col_[q] = want_col_[q - 1];
            want_slot_[q] = want_slot_[q - 1];
        }
        want_col_[q] = acols[k];
        want_slot_[q] = k;
    }
    rate_ = rate;
    count_ = 0;
    line_ = 0;
    io_error_ = false;
    failure_ = fault::none;
    header_.clear();
    held_ = false;
    limit_ = -1;
    fed_ = 0;
}

void column_pairs::restart(std::FILE* f, std::int64_t limit)
{
    start(f, tcol_, acols_, nacols_, rate_);
    limit_ = limit;
}

std::int64_t column_pairs::start_after_line_end(std::FILE* f)
{
    start_within(f);
    refill();
    const auto* nl = static_cast<const char*>(std::memchr(buf_, '\n', len_));
    if (!nl) return -1;
    pos_ = static_cast<std::size_t>(nl - buf_) + 1;
    return static_cast<std::int64_t>(pos_);
}

void column_pairs::start_within(std::FILE* f)
{
    restart(f);
    started_ = true;
}

void column_pairs::refill()
{
    refill_buffer(src_, buf_, bufcap, pos_, len_, consumed_, at_eof_, io_error_, limit_, fed_);
}

// The next line, without its line end; false at the end of the input or on
// a failure.
bool column_pairs::next_line(const char*& b, const char*& e)
{
    if (!at_eof_ && len_ - pos_ < maxline) refill();
    if (failure_ != fault::none) return false;
    if (pos_ >= len_) {
        if (io_error_) failure_ = fault::read_error;
        return false;
    }
    const char* p = buf_ + pos_;
    const char* end = buf_ + len_;
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    ++line_;
    if (!nl) {
        if (!at_eof_ || io_error_) {
            // A line cut off by a read error is not a whole line either.
            failure_ = io_error_ ? fault::read_error : fault::too_long;
            return false;
        }
        nl = end;
    }
    if (static_cast<std::size_t>(nl - p) > maxline) {
        // Longer than the reader takes, wherever it falls (a line that fits
        // in the buffer by chance is refused as one that does not).
        failure_ = fault::too_long;
        return false;
    }
    b = p;
    e = nl;
    pos_ = static_cast<std::size_t>((nl < end ? nl + 1 : nl) - buf_);
    return true;
}

// Converts the wanted columns of the line [b, e): the time into tv and the
// amplitudes into row_. False when any of them is not a number.
bool column_pairs::convert_row(const char* b, const char* e, double& tv)
{
    if (nacols_ == 1)
        return (tcol_ == 0 || field_number(b, e, tcol_, tv)) && field_number(b, e, acol_, row_[0]);
    // One scan over the fields, the same fields field() finds one by one.
    const char* p = b;
    int w = 0;
    for (int c = 1;; ++c) {
        const char* fs;
        const char* ft;
        const bool more = next_field(p, e, fs, ft);
        if (c == want_col_[w]) {
            if (fs == ft) return false;
            bool ok;
            if (want_slot_[w] < 0) {
                double x;
                ok = convert(fs, ft, x) == ft;
                if (ok) tv = x;
            } else {
                float x;
                ok = convert(fs, ft, x) == ft;
                if (ok) row_[want_slot_[w]] = x;
            }
            if (!ok) return false;
            if (++w == nwant_) return true;
        }
        if (!more) return false;
    }
}

int column_pairs::take(double& t, float& a)
{
    if (ended_) return 0;
    const char* b;
    const char* e;
    while (next_line(b, e)) {
        const char* p = b;
        while (p < e && is_blank(*p)) ++p;
        if (p == e || *p == '#') continue;
        double tv = 0.0;
        if (!convert_row(b, e, tv)) {
            if (!started_) {   // a header line
                header_.assign(b, static_cast<std::size_t>(e - b));
                if (!header_.empty() && header_.back() == '\r') header_.pop_back();
                continue;
            }
            failure_ = fault::bad_line;
            ended_ = true;
            return 0;
        }
        started_ = true;
        if (tcol_ == 0) tv = static_cast<double>(count_) / rate_;
        ++count_;
        t = tv;
        a = row_[0];
        return 2;
    }
    ended_ = true;
    return 0;
}

int column_pairs::read(double& t, float& a)
{
    if (held_) {
        held_ = false;
        if (held_rc_ == 0) return 0;
        t = held_t_;
        a = held_a_;
        return held_rc_;
    }
    return take(t, a);
}

void column_pairs::prime()
{
    if (held_) return;
    held_rc_ = take(held_t_, held_a_);
    held_ = true;
}

int column_pairs::read_time(double& t)
{
    float a;
    return read(t, a);
}

}  // namespace spectrel
