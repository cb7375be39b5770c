// The record readers' conversion of numbers, and text_pairs. The buffer
// always holds at least `lookahead` bytes past the read position (or
// everything up to the end of the file), so a number of up to that many
// characters is never split by a refill.
#include "engine/source/record.h"

#include "engine/source/fixed_lines.h"
#include "engine/source/quick_number.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace spectrel {

namespace {

using namespace quick;

inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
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

// The general conversion, by from_chars.
template <class T>
const char* general(const char* p, const char* e, T& v)
{
    if (*p == '+') {
        // from_chars takes no plus sign; the C library does, but only one.
        ++p;
        if (p == e || *p == '-' || *p == '+') return nullptr;
    }
    T x;
    const auto r = std::from_chars(p, e, x);
    if (r.ec == std::errc::invalid_argument) return nullptr;
    if (r.ec == std::errc::result_out_of_range) x = out_of_range<T>(p, r.ptr);
    v = x;
    return r.ptr;
}

template <class T>
inline const char* convert_any(const char* p, const char* e, T& v)
{
    plain r;
    if (scan_plain(p, e, r) && fast_value(r, v)) return r.end;
    return general(p, e, v);
}

}  // namespace

const char* convert(const char* p, const char* e, double& v)
{
    return p < e ? convert_any(p, e, v) : nullptr;
}

const char* convert(const char* p, const char* e, float& v)
{
    return p < e ? convert_any(p, e, v) : nullptr;
}

// text_pairs

void text_pairs::start(std::FILE* f, std::int64_t limit)
{
    start_input(f, limit);
    ended_at_text_ = false;
    ended_ = f == nullptr;
    line_ = pair_line_ = 1;
    failure_ = fault::none;
    layout_.valid = false;
    by_layout_ = 0;
}

std::int64_t text_pairs::start_after_line_end(std::FILE* f)
{
    start(f);
    return pass_line_end();
}

// Skips white space; false at the end of the input.
inline bool text_pairs::skip_space()
{
    for (;;) {
        if (!at_eof_ && len_ - pos_ < lookahead) refill();
        while (pos_ < len_ && is_space(buf_[pos_])) {
            if (buf_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ < len_) {
            if (at_eof_ || len_ - pos_ >= lookahead) return true;
        } else if (at_eof_) {
            if (io_error_) failure_ = fault::read_error;
            return false;
        }
    }
}

// Converts the number at the read position; false (data end) when there is
// none. A number that runs up to the end of the buffer before the end of
// the file is longer than the look-ahead: a failure, never a silent end.
template <class T>
inline bool text_pairs::number(T& v)
{
    const char* const e = buf_ + len_;
    plain r;
    if (scan_plain_padded(buf_ + pos_, e, r) && (r.end != e || at_eof_) &&
        static_cast<std::size_t>(r.end - (buf_ + pos_)) <= lookahead && fast_value(r, v)) {
        pos_ = static_cast<std::size_t>(r.end - buf_);
        return true;
    }
    return general_number(v);
}

template <class T>
bool text_pairs::general_number(T& v)
{
    const char* const e = buf_ + len_;
    T x;
    const char* end = general(buf_ + pos_, e, x);
    if (!end) return false;
    // Longer than the look-ahead: whether it fits in the buffer would
    // depend on where it falls, so it is refused wherever it is.
    if ((end == e && !at_eof_) || static_cast<std::size_t>(end - (buf_ + pos_)) > lookahead) {
        failure_ = fault::too_long;
        return false;
    }
    v = x;
    pos_ = static_cast<std::size_t>(end - buf_);
    return true;
}

// Steps over the number at the read position without converting it; false
// (data end) when there is none.
inline bool text_pairs::skip_number()
{
    const char* const p = buf_ + pos_;
    const char* const e = buf_ + len_;
    plain r;
    if (scan_plain_padded(p, e, r) && r.end != e && static_cast<std::size_t>(r.end - p) <= lookahead) {
        pos_ = static_cast<std::size_t>(r.end - buf_);
        return true;
    }
    double x;
    return general_number(x);
}

// The data end at text that is not a number. After a read error the end of
// the buffer is not the end of the input: the text there may be a number cut
// short ("1.5e", "-"), so the data end by the error, not at the text.
inline void text_pairs::end_at_text()
{
    ended_ = true;
    if (failure_ == fault::none && io_error_) failure_ = fault::read_error;
    ended_at_text_ = failure_ == fault::none;
}

// One pair: the time converted, then the amplitude taken by `amplitude`
// (which converts or merely steps over it). Returns the values taken.
template <class Amplitude>
inline int text_pairs::pair(double& t, Amplitude amplitude)
{
    if (ended_) return 0;
    if (!skip_space()) {
        ended_ = true;
        return 0;
    }
    pair_line_ = line_;
    if (!number(t)) {
        end_at_text();
        return 0;
    }
    if (!skip_space()) {
        ended_ = true;
        return failure_ == fault::none ? 1 : 0;
    }
    if (!amplitude()) {
        end_at_text();
        // A failure inside the amplitude ends the data before this pair.
        return failure_ == fault::none ? 1 : 0;
    }
    return 2;
}

// Skips blanks within the line; false when the line (or the input) ends
// first: at its '\n', which is left for skip_space to count.
bool text_pairs::skip_blanks()
{
    // Most often the blanks end well inside the buffer.
    std::size_t q = pos_;
    while (q < len_ && (buf_[q] == ' ' || buf_[q] == '\t' || buf_[q] == '\r')) ++q;
    if (q < len_ && (at_eof_ || len_ - q >= lookahead) && (buf_[q] == '\n' || !is_space(buf_[q]))) {
        pos_ = q;
        return buf_[q] != '\n';
    }
    for (;;) {
        if (!at_eof_ && len_ - pos_ < lookahead) refill();
        while (pos_ < len_ && buf_[pos_] != '\n' && is_space(buf_[pos_])) ++pos_;
        if (pos_ < len_) {
            if (buf_[pos_] == '\n') return false;
            if (at_eof_ || len_ - pos_ >= lookahead) return true;
        } else if (at_eof_) {
            if (io_error_) failure_ = fault::read_error;
            return false;
        }
    }
}

// Passes over the rest of a comment line, up to its '\n'.
void text_pairs::skip_to_line_end()
{
    for (;;) {
        const auto* nl = static_cast<const char*>(std::memchr(buf_ + pos_, '\n', len_ - pos_));
        if (nl) {
            pos_ = static_cast<std::size_t>(nl - buf_);
            return;
        }
        pos_ = len_;
        if (at_eof_) return;
        refill();
    }
}

// The line at the read position is not data: a failure (stray_text), or
// with stop_at_text the end of the data there. A failure of the reading
// itself comes first.
int text_pairs::not_data()
{
    pair_line_ = line_;
    if (skip_text_ && failure_ == fault::none && !io_error_) {
        // Passed over and counted: the caller reads the next line (-1).
        if (skipped_++ == 0) first_skipped_line_ = line_;
        skip_to_line_end();
        return -1;
    }
    ended_ = true;
    if (failure_ != fault::none) return 0;
    if (io_error_) {
        failure_ = fault::read_error;
        return 0;
    }
    if (stop_at_text_) {
        ended_at_text_ = true;
        return 0;
    }
    // The line from its start (unless a refill within it dropped that: from
    // the first byte held), with the hint a table's line gets for numbers
    // written with decimal commas.
    const std::int64_t from = line_at_ - consumed_;
    const char* const b = from >= 0 ? buf_ + from : buf_;
    const auto* nl = static_cast<const char*>(std::memchr(b, '\n', static_cast<std::size_t>(buf_ + len_ - b)));
    const char* const e = nl ? nl : buf_ + len_;
    failure_ = decimal_commas(b, e) ? fault::decimal_commas : fault::stray_text;
    detail_ = spectrel::failure{};
    detail_.kind = failure_;
    detail_.line = line_;
    quote_into(detail_, b, e);
    return 0;
}

// The line holds `numbers` numbers (1, or more than 2 counted up to its end
// as far as the buffer holds it): a failure (field_count).
int text_pairs::wrong_count(std::int64_t numbers)
{
    ended_ = true;
    pair_line_ = line_;
    if (failure_ != fault::none) return 0;
    failure_ = fault::field_count;
    detail_ = spectrel::failure{};
    detail_.kind = failure_;
    detail_.line = line_;
    detail_.detail = numbers;
    detail_.extra = 2;
    return 0;
}

// One pair read by lines: comment and empty lines passed over, the time and
// the amplitude on one line, nothing after them but blanks or a comment.
template <class Amplitude>
int text_pairs::line_pair(double& t, Amplitude amplitude)
{
    for (;;) {
        const int got = one_line_pair(t, amplitude);
        if (got >= 0) return got;
    }
}

template <class Amplitude>
int text_pairs::one_line_pair(double& t, Amplitude amplitude)
{
    if (ended_) return 0;
    for (;;) {
        if (!skip_space()) {
            ended_ = true;
            return 0;
        }
        if (buf_[pos_] != '#') break;
        skip_to_line_end();
    }
    pair_line_ = line_;
    line_at_ = consumed_ + static_cast<std::int64_t>(pos_);
    if (!number(t)) return not_data();
    if (!skip_blanks()) {
        if (failure_ != fault::none) {
            ended_ = true;
            return 0;
        }
        return wrong_count(1);
    }
    if (buf_[pos_] == '#') return wrong_count(1);
    if (!amplitude()) return not_data();
    if (!skip_blanks() || buf_[pos_] == '#') {
        if (failure_ != fault::none) {
            ended_ = true;
            return 0;
        }
        return 2;
    }
    // More on the line: numbers (count them), or text.
    double x;
    const char* const e = buf_ + len_;
    const char* q = buf_ + pos_;
    if (!general(q, e, x)) return not_data();
    std::int64_t numbers = 2;
    while (q < e && *q != '\n') {
        while (q < e && *q != '\n' && is_space(*q)) ++q;
        if (q == e || *q == '\n' || *q == '#') break;
        ++numbers;
        while (q < e && !is_space(*q)) ++q;
    }
    return wrong_count(numbers);
}

int text_pairs::read(double& t, float& a)
{
    if (strict_) return line_pair(t, [this, &a] { return number(a); });
    return pair(t, [this, &a] { return number(a); });
}

int text_pairs::read_time(double& t)
{
    if (strict_) return line_pair(t, [this] { return skip_number(); });
    return pair(t, [this] { return skip_number(); });
}

std::int32_t text_pairs::read_common(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n)
{
    return common_lines<true>(t, a, line, from, n);
}

std::int32_t text_pairs::read_common_times(double* t, std::int32_t* line, std::int64_t from, std::int32_t n)
{
    return common_lines<false>(t, nullptr, line, from, n);
}

namespace {

// A block of common lines as text_pairs::common_lines() reads it: where the
// lines go, and where the reading stands after the last line taken.
struct common_block {
    double* t;
    float* a;
    std::int32_t* line;
    std::int64_t from;
    std::size_t pos;        // where read() leaves the position after the last line taken
    std::int64_t ln;        // that line
    line_layout layout;     // the layout the next line is read by
    std::int32_t i = 0;     // lines taken
    std::int32_t fixed = 0; // of them, by the layout
    // The start of the next line when the last line was taken here, else
    // null (the position may then be anywhere on a line).
    const char* next = nullptr;
    // Lines whose layouts keep changing: after two lines in a row that do
    // not fit the layout of the line before them, the next `rest` lines are
    // read the general way without trying a layout or taking one from them.
    int misses = 0;
    int rest = 0;
};

// Takes the line at k.next by the layout of the line before it; false,
// with nothing taken, where it does not fit. By lines (strict) read()
// leaves the position at the line end, else just after the amplitude.
template <bool Amplitudes>
inline bool layout_line(common_block& k, const char* b, bool strict)
{
    fixed_line x;
    double tv;
    float av = 0.0f;
    if (!read_fixed_line(k.next, k.layout, x) || !fast_value(x.time, tv) ||
        (Amplitudes && !fast_value(x.amplitude, av)))
        return false;
    k.t[k.i] = tv;
    if constexpr (Amplitudes) k.a[k.i] = av;
    ++k.ln;
    k.line[k.i] = static_cast<std::int32_t>(k.ln - k.from);
    ++k.i;
    ++k.fixed;
    k.pos = static_cast<std::size_t>((strict ? x.newline : x.amplitude_end) - b);
    k.next = x.newline + 1;
    k.misses = 0;
    return true;
}

// Takes the rest of the last pair's line and the next line by the general
// scan, when that line holds a pair of the common kind and is shorter than
// the look-ahead; false, with nothing taken, where it does not.
template <bool Amplitudes>
inline bool general_line(common_block& k, const char* b, const char* e, bool strict, std::size_t lookahead)
{
    const char* const from_pos = b + k.pos;
    const char* p = from_pos;
    std::int64_t l = k.ln;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == '\n') {
        ++p;
        ++l;
    }
    plain rt;
    double tv;
    if (!scan_plain_padded(p, e, rt) || !fast_value(rt, tv)) return false;
    const char* q = rt.end;
    if (*q != ' ' && *q != '\t') return false;
    do ++q;
    while (*q == ' ' || *q == '\t');
    plain ra;
    float av = 0.0f;
    if (!scan_plain_padded(q, e, ra)) return false;
    if constexpr (Amplitudes) {
        if (!fast_value(ra, av)) return false;
    }
    const char* z = ra.end;
    while (*z == ' ' || *z == '\t' || *z == '\r') ++z;
    if (*z != '\n' || static_cast<std::size_t>(z - from_pos) >= lookahead) return false;
    k.t[k.i] = tv;
    if constexpr (Amplitudes) k.a[k.i] = av;
    k.line[k.i] = static_cast<std::int32_t>(l - k.from);
    ++k.i;
    k.ln = l;
    k.pos = static_cast<std::size_t>((strict ? z : ra.end) - b);
    // The lines after this one are read by its layout while they fit.
    k.next = z + 1;
    if (k.rest > 0)
        --k.rest;
    else
        learn_layout(p, rt.end, q, ra.end, z, k.layout);
    return true;
}

}  // namespace

template <bool Amplitudes>
std::int32_t text_pairs::common_lines(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n)
{
    if (ended_) return 0;
    const char* const b = buf_;
    const char* const e = buf_ + len_;
    // A line taken here starts before `safe` and is shorter than the
    // look-ahead, so it lies whole in the buffer (the zero bytes after the
    // data stop every scan at its end), and read() would not refill before
    // or within it.
    const std::size_t safe = at_eof_ ? len_ : (len_ > lookahead ? len_ - lookahead : 0);
    common_block k{t, a, line, from, pos_, line_, layout_};
    while (k.i < n && k.pos < safe) {
        // A line is read by its layout when every byte the fixed reading
        // looks at is inside the data or the zero bytes after them.
        if (k.next && k.layout.valid && k.rest == 0 &&
            static_cast<std::size_t>(k.next - b) + static_cast<std::size_t>(k.layout.size) + 10 <= len_ + pad) {
            if (layout_line<Amplitudes>(k, b, strict_)) continue;
            if (++k.misses == 2) {
                k.misses = 0;
                k.rest = 32;
            }
        }
        if (!general_line<Amplitudes>(k, b, e, strict_, lookahead)) break;
    }
    if (k.i > 0) {
        pos_ = k.pos;
        line_ = pair_line_ = k.ln;
    }
    layout_ = k.layout;
    by_layout_ += k.fixed;
    return k.i;
}

std::int64_t text_pairs::lines_left()
{
    if (!ended_at_text_) return 0;
    return lines_to_end();
}

void text_pairs::start_chunk(const char* p, std::size_t n)
{
    start(nullptr);
    ended_ = false;
    put_back(p, n);
}

void text_pairs::resume(std::FILE* f, std::int64_t line, std::int64_t pair_line, std::int64_t offset,
                        bool read_failed)
{
    start(f);
    line_ = line;
    pair_line_ = pair_line;
    resume_input(offset, read_failed);
}

bool pairs_by_lines(const char* p, const char* e)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (p < e) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
        const char* end = nl ? nl : e;
        const char* q = p;
        while (q < end && blank(*q)) ++q;
        if (q == end || *q == '#') {
            if (!nl) return false;
            p = nl + 1;
            continue;
        }
        int numbers = 0;
        while (q < end) {
            double x;
            const char* z = convert(q, end, x);
            if (!z || (z < end && !blank(*z))) return false;
            ++numbers;
            q = z;
            while (q < end && blank(*q)) ++q;
        }
        return numbers == 2;
    }
    return false;
}

void quote_into(failure& f, const char* p, const char* e)
{
    std::size_t k = 0;
    while (p < e && *p != '\n' && *p != '\r' && k + 1 < sizeof f.quote) f.quote[k++] = *p++;
    f.quote[k] = '\0';
    f.quote_size = k;
}

}  // namespace spectrel
