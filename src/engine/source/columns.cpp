// The column reader.
#include "engine/source/columns.h"

#include "engine/source/quick_number.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// Takes the field at p in the line that ends at e: [s, t), without the
// blanks around it and, with quotes, without the double quotes of a quoted
// field (inside which separators and blanks are the field's own, and "" is
// a quote). A comma or a semicolon ends a field, and so does a run of
// blanks. Moves p past the field's separator; false when the line ends with
// this field.
bool next_field(const char*& p, const char* e, const char*& s, const char*& t, bool quotes)
{
    while (p < e && is_blank(*p)) ++p;
    if (quotes && p < e && *p == '"') {
        s = ++p;
        while (p < e && (*p != '"' || (p + 1 < e && p[1] == '"'))) p += *p == '"' ? 2 : 1;
        t = p;
        if (p < e) ++p;
    } else {
        s = p;
        while (p < e && !is_blank(*p) && !is_separator(*p)) ++p;
        t = p;
    }
    while (p < e && is_blank(*p)) ++p;
    if (p < e && is_separator(*p)) {
        ++p;
        return true;
    }
    return p < e;
}

#if defined(__SSE2__)
// The bytes among the sixteen at p at which next_field() ends an unquoted
// field (a comma, a semicolon or a blank; a line end too), as a bit mask, bit
// i for p[i].
inline unsigned stops16(const char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i sep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(';'))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    // '\t', '\n', '\v', '\f' and '\r' are the bytes 9 to 13.
    const __m128i c = _mm_sub_epi8(v, _mm_set1_epi8(9));
    const __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(c, _mm_set1_epi8(4)), c);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(sep, ctl)));
}

// The first byte at or after p, before e, at which next_field() ends an
// unquoted field (e when there is none).
inline const char* field_end(const char* p, const char* e)
{
    for (; p < e; p += 16) {
        const unsigned stop = stops16(p);
        if (stop != 0) {
            p += __builtin_ctz(stop);
            return p < e ? p : e;
        }
    }
    return e;
}
#else
inline const char* field_end(const char* p, const char* e)
{
    while (p < e && !is_blank(*p) && !is_separator(*p)) ++p;
    return p;
}
#endif

// The shape of the number [p, end) (after its sign) as the quick scan read
// it.
inline number_shape shape_of(const char* p, const char* end)
{
    number_shape s;
    const char* const b = p;
    while (p < end && quick::is_digit(*p)) ++p;
    s.whole = static_cast<int>(p - b);
    if (p < end && *p == '.') {
        s.point = true;
        const char* const f = ++p;
        while (p < end && quick::is_digit(*p)) ++p;
        s.frac = static_cast<int>(p - f);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        s.exponent = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            s.exp_sign = true;
            ++p;
        }
        const char* const x = p;
        while (p < end && quick::is_digit(*p)) ++p;
        s.exp = static_cast<int>(p - x);
    }
    const auto len = p - b;
    if (p != end || len > 15 || s.whole > 8 || s.frac > 8 || s.exp > 3 || (s.exponent && s.exp == 0) ||
        s.whole + s.frac == 0)
        return number_shape{};
    s.len = static_cast<int>(len);
    for (int i = 0; i < s.len; ++i)
        if (quick::is_digit(b[i])) s.digit_bits |= 1u << i;
    return s;
}

#if defined(__SSE2__)
// Bit i set where p[i] is a digit, for the sixteen bytes at p.
inline unsigned digits16(const char* p)
{
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)));
}

// The number at p read by its column's shape s, into r as the quick scan
// would read it; false when it does not have that shape and is not
// followed by a byte that ends a field (or the line end, at or before e).
inline bool read_by_shape(const char* p, const char* e, const number_shape& s, quick::plain& r)
{
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (s.len == 0 || p + s.len > e) return false;
    const unsigned span = (2u << s.len) - 1;   // the number's bytes and the one after it
    if ((digits16(p) & span) != s.digit_bits) return false;
    const char after = p[s.len];
    if (!(is_blank(after) || is_separator(after) || after == '\n' || after == '\0')) return false;
    int at = s.whole;
    if (s.point) {
        if (p[at] != '.') return false;
        at += 1 + s.frac;
    }
    int ex = 0;
    if (s.exponent) {
        if (p[at] != 'e' && p[at] != 'E') return false;
        ++at;
        bool eneg = false;
        if (s.exp_sign) {
            if (p[at] != '+' && p[at] != '-') return false;
            eneg = p[at++] == '-';
        }
        for (int k = 0; k < s.exp; ++k) ex = ex * 10 + (p[at + k] - '0');
        if (eneg) ex = -ex;
    }
    std::uint64_t m;
    if (s.point && s.whole > 0 && s.whole + s.frac < 8) {
        // The point and the digits before it fit in eight bytes: the digits
        // before it move up one byte over the point, a '0' comes first, and
        // all are gathered at once.
        const std::uint64_t v = quick::load8(p);
        const std::uint64_t before = (std::uint64_t{1} << (8 * s.whole)) - 1;
        const std::uint64_t through_point = (std::uint64_t{1} << (8 * (s.whole + 1))) - 1;
        m = quick::digits_value(0x30 | ((v & before) << 8) | (v & ~through_point), s.whole + s.frac + 1);
    } else {
        m = s.whole > 0 ? quick::digits_value(quick::load8(p), s.whole) : 0;
        if (s.frac > 0) m = m * quick::pow10_int[s.frac] + quick::digits_value(quick::load8(p + s.whole + 1), s.frac);
    }
    r.end = p + s.len;
    r.digits = m;
    r.count = s.whole + s.frac;
    r.exp10 = ex - s.frac;
    r.negative = negative;
    return true;
}
#else
inline bool read_by_shape(const char*, const char*, const number_shape&, quick::plain&)
{
    return false;
}
#endif

// Finds field `col` (1-based) of the line [b, e). False when the line has
// fewer fields (a separator that ends the line is followed by an empty
// field).
bool field(const char* b, const char* e, int col, const char*& fb, const char*& fe, bool quotes)
{
    const char* p = b;
    for (int c = 1;; ++c) {
        const bool more = next_field(p, e, fb, fe, quotes);
        if (c == col) return true;
        if (!more) return false;
    }
}

template <class T>
bool field_number(const char* b, const char* e, int col, T& v)
{
    const char* fb;
    const char* fe;
    if (!field(b, e, col, fb, fe, false) || fb == fe) return false;
    T x;
    const char* end = convert(fb, fe, x);
    if (end != fe) return false;
    v = x;
    return true;
}

// What a field of a line holds.
enum class holds { missing, empty, text, number };

holds field_holds(const char* b, const char* e, int col)
{
    const char* fb;
    const char* fe;
    if (!field(b, e, col, fb, fe, true)) return holds::missing;
    if (fb == fe) return holds::empty;
    double x;
    return convert(fb, fe, x) == fe ? holds::number : holds::text;
}

// The fields of a line, and whether any of them holds text that is not a
// number, and how many hold anything.
struct line_kind {
    int fields = 0;
    int filled = 0;
    bool text = false;
};

line_kind kind_of(const char* b, const char* e)
{
    line_kind k;
    const char* p = b;
    for (;;) {
        const char* fs;
        const char* ft;
        const bool more = next_field(p, e, fs, ft, true);
        ++k.fields;
        if (fs != ft) {
            ++k.filled;
            double x;
            if (convert(fs, ft, x) != ft) k.text = true;
        }
        if (!more) break;
    }
    return k;
}

}  // namespace

// Numbers written with decimal commas: a ',' between two digits in a line
// whose fields are separated by something else, a ';', a tab, or blanks
// between two digits.
bool decimal_commas(const char* b, const char* e)
{
    bool comma = false;
    bool other = false;
    for (const char* p = b; p < e; ++p) {
        if (*p == ',' && p > b && p + 1 < e && is_digit(p[-1]) && is_digit(p[1])) comma = true;
        if (*p == ';' || *p == '\t') other = true;
        if (*p == ' ' && p > b && is_digit(p[-1])) {
            const char* q = p;
            while (q < e && *q == ' ') ++q;
            if (q < e && (is_digit(*q) || *q == '-' || *q == '+')) other = true;
        }
    }
    return comma && other;
}


bool same_ignoring_ascii_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t q = 0; q < a.size(); ++q) {
        char x = a[q];
        char y = b[q];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool units_line(const std::string& line)
{
    static const char* const known[] = {"s",  "sec", "ms",  "us",   "g",   "G",  "gn", "V",  "mV", "m",  "mm",
                                        "um", "in",  "N",   "kN",   "lbf", "Pa", "kPa", "psi", "Hz", "%", "degC",
                                        "C",  "K",   "rad", "deg",  "A",   "mA", "ohm", "W",  "bar", "EU"};
    int filled = 0;
    for (std::string f : header_fields(line)) {
        if (f.empty()) continue;
        ++filled;
        if (f.size() > 16) return false;
        if ((f.front() == '[' && f.back() == ']') || (f.front() == '(' && f.back() == ')')) continue;
        if (f.find_first_of("/^*") != std::string::npos && f.find(' ') == std::string::npos) continue;
        bool any = false;
        for (const char* k : known) any = any || f == k;
        if (!any) return false;
    }
    return filled > 0;
}

std::vector<std::string> header_fields(const std::string& text)
{
    std::string line = text;
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // The separators outside quotes.
    bool quoted = false;
    bool seps = false;
    bool tabs = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        seps = seps || is_separator(c);
        tabs = tabs || c == '\t';
    }
    std::vector<std::string> out;
    std::size_t at = 0;
    const std::size_t n = line.size();
    const auto ends_field = [&](char c) { return seps ? is_separator(c) : tabs ? c == '\t' : is_blank(c); };
    while (at <= n) {
        while (at < n && is_blank(line[at]) && !(tabs && !seps && line[at] == '\t')) ++at;
        std::string f;
        std::size_t e = at;
        if (e < n && line[e] == '"') {
            ++e;
            while (e < n) {
                if (line[e] == '"') {
                    if (e + 1 < n && line[e + 1] == '"') {
                        f += '"';
                        e += 2;
                        continue;
                    }
                    ++e;
                    break;
                }
                f += line[e++];
            }
            while (e < n && !ends_field(line[e])) ++e;
        } else {
            while (e < n && !ends_field(line[e])) ++e;
            std::size_t z = e;
            while (z > at && is_blank(line[z - 1])) --z;
            f = line.substr(at, z - at);
        }
        if (seps || tabs || !f.empty()) out.push_back(f);
        if (e >= n) break;
        at = e + 1;
        if (!seps && !tabs) {
            while (at < n && is_blank(line[at])) ++at;
            if (at >= n) break;
        }
    }
    return out;
}

void column_pairs::start(std::FILE* f, int tcol, int acol, double rate)
{
    start(f, tcol, &acol, 1, rate);
}

void column_pairs::start(std::FILE* f, int tcol, const int* acols, int nacols, double rate)
{
    checked_ = false;
    stop_at_text_ = false;
    choice_ = column_choice{};
    resolved_ = true;
    asked_rate_ = rate;
    set_columns(tcol, acols, nacols);
    rate_ = rate;
    fields_ = 0;
    restart(f);
}

void column_pairs::start(std::FILE* f, const column_choice& c, double rate, const record_checks& checks)
{
    choice_ = c;
    asked_rate_ = rate;
    rate_ = rate;
    checked_ = checks.lines;
    stop_at_text_ = checks.stop_at_text;
    skip_text_ = checks.lines && checks.skip_text;
    decimal_comma_ = checks.decimal_comma;
    fields_ = 0;
    restart(f);
}

void column_pairs::adopt(const column_pairs& other)
{
    checked_ = other.checked_;
    stop_at_text_ = other.stop_at_text_;
    skip_text_ = other.skip_text_;
    decimal_comma_ = other.decimal_comma_;
    choice_ = other.choice_;
    asked_rate_ = other.asked_rate_;
    rate_ = other.rate_;
    set_columns(other.tcol_, other.acols_, other.nacols_);
    resolved_ = true;
    fields_ = other.fields_;
}

// Sets the columns read: the time column (0: none) and the amplitudes.
void column_pairs::set_columns(int tcol, const int* acols, int nacols)
{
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
}

void column_pairs::restart(std::FILE* f, std::int64_t limit)
{
    start_input(f, limit);
    ended_ = f == nullptr;
    started_ = false;
    at_file_start_ = true;
    ended_at_text_ = false;
    skipped_ = 0;
    first_skipped_line_ = 0;
    if (checked_) {
        // Columns by number are known now; by name or from the first row,
        // once it is read.
        bool numbers = !choice_.automatic;
        for (int k = 0; k < choice_.count; ++k) numbers = numbers && choice_.number[k] > 0;
        resolved_ = numbers;
        if (numbers) {
            const int* n = choice_.number;
            const int nt = choice_.time ? 1 : 0;
            set_columns(choice_.time && asked_rate_ <= 0.0 ? n[0] : 0, n + nt, choice_.count - nt);
        }
        fields_ = 0;
    }
    count_ = 0;
    line_ = 0;
    failure_ = fault::none;
    detail_ = spectrel::failure{};
    header_.clear();
    units_.clear();
    held_ = false;
}

std::int64_t column_pairs::start_after_line_end(std::FILE* f)
{
    start_within(f);
    return pass_line_end();
}

void column_pairs::start_within(std::FILE* f)
{
    // The columns and the rows' fields stay as they are: the data began
    // before this place.
    const bool resolved = resolved_;
    const int fields = fields_;
    int tcol = tcol_;
    int acols[max_channels];
    for (int k = 0; k < nacols_; ++k) acols[k] = acols_[k];
    const int nacols = nacols_;
    restart(f);
    set_columns(tcol, acols, nacols);
    resolved_ = resolved;
    fields_ = fields;
    started_ = true;
    at_file_start_ = false;
}

void column_pairs::start_chunk(const char* p, std::size_t n)
{
    start_within(nullptr);
    ended_ = false;
    put_back(p, n);
}

void column_pairs::resume(std::FILE* f, std::int64_t line, std::int64_t, std::int64_t offset, bool read_failed)
{
    const std::int64_t skipped = skipped_;
    const std::int64_t first_skipped = first_skipped_line_;
    start_within(f);
    skipped_ = skipped;
    first_skipped_line_ = first_skipped;
    line_ = line - 1;
    resume_input(offset, read_failed);
}

bool column_pairs::hand_on(char* out, std::size_t cap, std::size_t& n, std::int64_t& at)
{
    // Times from a rate count from the first row: only one reader knows it.
    if (!held_ || held_rc_ != 2 || ended_ || failure_ != fault::none || at_eof_ || stop_at_text_ || tcol_ == 0)
        return false;
    std::size_t j = len_;
    while (j > pos_ && buf_[j - 1] != '\n') --j;
    if (len_ - j > cap) return false;
    n = len_ - j;
    std::memcpy(out, buf_ + j, n);
    at = consumed_ + static_cast<std::int64_t>(j);
    len_ = j;
    at_eof_ = true;
    return true;
}

// The next line, without its line end; false at the end of the input or on
// a failure.
bool column_pairs::next_line(const char*& b, const char*& e)
{
    if (!at_eof_ && len_ - pos_ < maxline) refill();
    if (failure_ != fault::none) return false;
    if (at_file_start_) {
        // A UTF-8 byte-order mark before the first line is no part of it.
        at_file_start_ = false;
        if (checked_ && consumed_ == 0 && pos_ == 0 && len_ >= 3 && std::memcmp(buf_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    }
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
            failure_ = io_error_ ? fault::read_error : fault::line_too_long;
            return false;
        }
        nl = end;
    }
    if (static_cast<std::size_t>(nl - p) > maxline) {
        // Longer than the reader takes, wherever it falls (a line that fits
        // in the buffer by chance is refused as one that does not).
        failure_ = fault::line_too_long;
        return false;
    }
    b = p;
    e = nl;
    pos_ = static_cast<std::size_t>((nl < end ? nl + 1 : nl) - buf_);
    return true;
}

// Converts the wanted columns of the line [b, e): the time into tv and the
// amplitudes into row_; fields is set to the line's count of fields. False when
// any wanted column is not a number.
bool column_pairs::convert_row(const char* b, const char* e, double& tv, int& fields)
{
    if (!checked_ && nacols_ == 1) {
        fields = 0;
        return (tcol_ == 0 || field_number(b, e, tcol_, tv)) && field_number(b, e, acol_, row_[0]);
    }
    // One scan over the fields, the same fields field() finds one by one.
    const char* p = b;
    int w = 0;
    bool ok = true;
    int c = 0;
    for (;;) {
        const char* fs;
        const char* ft;
        const bool more = next_field(p, e, fs, ft, checked_);
        ++c;
        if (w < nwant_ && c == want_col_[w]) {
            if (ok) {
                if (fs == ft) {
                    ok = false;
                } else if (want_slot_[w] < 0) {
                    double x;
                    ok = convert(fs, ft, x) == ft;
                    if (ok) tv = x;
                } else {
                    float x;
                    ok = convert(fs, ft, x) == ft;
                    if (ok) row_[want_slot_[w]] = x;
                }
            }
            ++w;
            if (!checked_ && (!ok || w == nwant_)) break;
        }
        if (!more) break;
    }
    fields = c;
    return ok && w == nwant_;
}

// Whether the line [b, e) is a row of the common kind (see read_common): if
// so, its time into tv and its amplitudes into row, as convert_row() gives
// them. The fields are split as next_field() splits them; a wanted field is
// taken by the quick scan and must end where next_field() ends it, so the
// number is the whole field and converts as convert() converts it. False
// for any other line, which convert_row() and refuse() then judge.
bool column_pairs::common_row(const char* b, const char* e, double& tv, float* row) const
{
    const char* p = b;
    int w = 0;
    int c = 0;
    for (;;) {
        while (p < e && is_blank(*p)) ++p;
        ++c;
        if (w < nwant_ && c == want_col_[w]) {
            quick::plain r;
            if (!read_by_shape(p, e, shape_[w], r)) {
                if (!quick::scan_plain_padded(p, e, r)) return false;
                shape_[w] = shape_of(p + (*p == '-' || *p == '+'), r.end);
            }
            const bool ok = want_slot_[w] < 0 ? quick::fast_value(r, tv) : quick::fast_value(r, row[want_slot_[w]]);
            if (!ok) return false;
            p = r.end;
            if (p < e && !is_blank(*p) && !is_separator(*p)) return false;
            ++w;
            if (!checked_ && w == nwant_) return true;
        } else {
            if (checked_ && p < e && *p == '"') return false;
            p = field_end(p, e);
        }
        while (p < e && is_blank(*p)) ++p;
        if (p < e && is_separator(*p)) {
            ++p;
            continue;
        }
        if (p == e) break;
    }
    return w == nwant_ && (!checked_ || c == fields_);
}

std::int32_t column_pairs::read_common_times(double* t, std::int32_t* line, std::int64_t from, std::int32_t n)
{
    constexpr std::int32_t rows = 256;
    float dropped[rows * max_channels];
    std::int32_t got = 0;
    while (got < n) {
        const std::int32_t want = std::min(n - got, rows);
        const std::int32_t k = read_common(t + got, dropped, line + got, from, want);
        got += k;
        if (k < want) break;
    }
    return got;
}

std::int32_t column_pairs::read_common(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n)
{
    if (ended_ || held_ || !started_ || !resolved_ || at_file_start_ || failure_ != fault::none || tcol_ == 0)
        return 0;
    const char* const b = buf_;
    const auto w = static_cast<std::size_t>(nacols_);
    // A line taken here starts where next_line() would not refill (at
    // least maxline bytes before the data's end, or anywhere once the
    // input has ended), ends with a line end in the buffer and is no
    // longer than maxline.
    const std::size_t safe = at_eof_ ? len_ : (len_ > maxline ? len_ - maxline : 0);
    std::size_t pos = pos_;    // after the last row taken
    std::int64_t ln = line_;   // its line
    std::size_t q = pos;       // the next line's start
    std::int64_t l = ln;       // the line before it
    std::int32_t i = 0;
    float row[max_channels];
    while (i < n && q < safe) {
        const char* const lb = b + q;
        const auto* nl = static_cast<const char*>(std::memchr(lb, '\n', len_ - q));
        if (!nl || static_cast<std::size_t>(nl - lb) > maxline) break;
        ++l;
        q = static_cast<std::size_t>(nl + 1 - b);
        const char* p = lb;
        while (p < nl && is_blank(*p)) ++p;
        if (p == nl || *p == '#') continue;   // passed over, as take() does
        double tv;
        if (!common_row(lb, nl, tv, row)) break;
        t[i] = tv;
        std::memcpy(a + static_cast<std::size_t>(i) * w, row, w * sizeof(float));
        line[i] = static_cast<std::int32_t>(l - from);
        ++i;
        pos = q;
        ln = l;
    }
    if (i > 0) {
        pos_ = pos;
        line_ = ln;
        count_ += i;
        // (row may hold part of the line the block stopped at.)
        std::memcpy(row_, a + static_cast<std::size_t>(i - 1) * w, w * sizeof(float));
    }
    return i;
}

// A failure at the last line taken, with its figures and, for a quote, the
// text [qb, qe).
int column_pairs::fail_line(fault kind, std::int64_t detail, std::int64_t extra, const char* qb, const char* qe)
{
    failure_ = kind;
    ended_ = true;
    detail_ = spectrel::failure{};
    detail_.kind = kind;
    detail_.line = line_;
    detail_.detail = detail;
    detail_.extra = extra;
    if (qb) quote_into(detail_, qb, qe);
    return 0;
}

// The columns from the first row, of `fields` fields, and the header before
// it: by the header's names, or (none asked) from the count. False (a
// failure) when they cannot be.
bool column_pairs::resolve(int fields)
{
    int cols[max_channels + 1];
    int n = 0;
    bool time = choice_.time;
    if (choice_.automatic) {
        if (fields == 2) {
            cols[n++] = 1;
            cols[n++] = 2;
            time = true;
        } else if (fields == 1 && asked_rate_ > 0.0) {
            cols[n++] = 1;
            time = false;
        } else {
            fail_line(fields == 1 ? fault::one_column : fault::wide_table, fields);
            return false;
        }
    } else {
        const std::vector<std::string> names = header_fields(header_);
        for (int k = 0; k < choice_.count; ++k) {
            int c = choice_.number[k];
            if (c == 0) {
                if (header_.empty()) {
                    fail_line(fault::no_header, k);
                    return false;
                }
                for (std::size_t q = 0; q < names.size() && c == 0; ++q)
                    if (names[q] == choice_.name[k]) c = static_cast<int>(q) + 1;
                for (std::size_t q = 0; q < names.size() && c == 0; ++q)
                    if (same_ignoring_ascii_case(names[q], choice_.name[k])) c = static_cast<int>(q) + 1;
                if (c == 0) {
                    failure_ = fault::unknown_name;
                    ended_ = true;
                    detail_ = spectrel::failure{};
                    detail_.kind = failure_;
                    detail_.detail = k;
                    return false;
                }
            }
            cols[n++] = c;
        }
    }
    // A name and a number, or two names, for one column.
    for (int k = 1; k < n; ++k)
        for (int q = 0; q < k; ++q)
            if (cols[k] == cols[q]) {
                failure_ = fault::same_column;
                ended_ = true;
                detail_ = spectrel::failure{};
                detail_.kind = failure_;
                detail_.detail = k;
                detail_.extra = cols[k];
                return false;
            }
    const int nt = time ? 1 : 0;
    set_columns(time && asked_rate_ <= 0.0 ? cols[0] : 0, cols + nt, n - nt);
    resolved_ = true;
    return true;
}

// Whether the line [b, e), before the data, is the first row (columns
// resolved and checked against it), a header (header set), or wrong (a
// failure: false).
bool column_pairs::first_row(const char* b, const char* e, bool& header)
{
    header = false;
    if (!checked_) {
        double tv = 0.0;
        int fields = 0;
        header = !convert_row(b, e, tv, fields);
        return true;
    }
    const line_kind k = kind_of(b, e);
    if (!k.text && k.filled > 0 && decimal_commas(b, e)) {
        fail_line(fault::decimal_commas);
        return false;
    }
    if (!resolved_) {
        if (k.text || k.filled == 0) {
            header = true;
            return true;
        }
        if (!resolve(k.fields)) return false;
    } else {
        double tv = 0.0;
        int fields = 0;
        if (!convert_row(b, e, tv, fields)) {
            // Text in a wanted column, or anywhere on a line that lacks
            // one: a header (or the lines before it). A line of numbers
            // without the wanted columns is a row that lacks them.
            bool wanted_text = false;
            bool empty = false;
            int empty_col = 0;
            int missing = 0;
            for (int w = 0; w < nwant_; ++w) {
                const holds h = field_holds(b, e, want_col_[w]);
                wanted_text = wanted_text || h == holds::text;
                if (h == holds::empty && !empty) {
                    empty = true;
                    empty_col = want_col_[w];
                }
                if (h == holds::missing && missing == 0) missing = want_col_[w];
            }
            if (wanted_text || k.text || k.filled == 0) {
                header = true;
                return true;
            }
            if (empty) {
                fail_line(fault::empty_field, empty_col);
                return false;
            }
            fail_line(fault::no_such_column, missing, k.fields);
            return false;
        }
    }
    fields_ = k.fields;
    return true;
}

// The row [b, e) of `fields` fields, after the first, is not one: why. A
// line of text ends the data with stop_at_text.
int column_pairs::refuse(const char* b, const char* e, int fields)
{
    if (!checked_) return fail_line(fault::bad_line);
    if (fields != fields_ && decimal_commas(b, e)) return fail_line(fault::decimal_commas);
    bool wanted_text = false;
    int empty_col = 0;
    for (int w = 0; w < nwant_; ++w) {
        const holds h = field_holds(b, e, want_col_[w]);
        wanted_text = wanted_text || h == holds::text;
        if (h == holds::empty && empty_col == 0) empty_col = want_col_[w];
    }
    if (wanted_text || kind_of(b, e).filled == 0) {
        if (skip_text_) {
            // Passed over and counted: the caller reads the next line (-1).
            if (skipped_++ == 0) first_skipped_line_ = line_;
            return -1;
        }
        if (stop_at_text_) {
            ended_ = true;
            ended_at_text_ = true;
            return 0;
        }
        const char* q = b;
        while (q < e && is_blank(*q)) ++q;
        return fail_line(fault::stray_text, 0, 0, q, e);
    }
    if (fields != fields_) return fail_line(fault::field_count, fields, fields_);
    return fail_line(fault::empty_field, empty_col);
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
        if (!started_) {
            bool header = false;
            if (!first_row(b, e, header)) return 0;
            if (header) {
                std::string text(b, static_cast<std::size_t>(e - b));
                if (!text.empty() && text.back() == '\r') text.pop_back();
                // Names, then a line of units under them with as many
                // fields: the names stay the header.
                if (!header_.empty() && units_.empty() && units_line(text) &&
                    header_fields(text).size() == header_fields(header_).size()) {
                    units_ = text;
                } else {
                    header_ = text;
                    units_.clear();
                }
                continue;
            }
        }
        double tv = 0.0;
        int fields = 0;
        if (!convert_row(b, e, tv, fields) || (checked_ && fields != fields_)) {
            const int got = refuse(b, e, fields);
            if (got >= 0) return got;
            continue;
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

std::int64_t column_pairs::lines_left()
{
    if (!ended_at_text_) return 0;
    // The line the data ended at, taken already, and those after it.
    return 1 + lines_to_end();
}

}  // namespace spectrel
