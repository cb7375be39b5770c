// libFuzzer target for the table reader. The first bytes of an input choose
// the columns (time column or none with a rate, one to three amplitude
// columns in any order), the rest is the table. For any bytes: no crash and
// no read outside the buffer (AddressSanitizer watches); lines and offsets
// only go forward and stay inside the input; the data end at a failure the
// reader knows, and a regular file of one buffer never fails but by a bad
// line; read_time() and a read after prime() give the same rows, lines,
// header and failure as read(). And every row, the header and the failure
// agree with a plain reading of the table written here: lines split at '\n',
// fields split by a regular expression, numbers converted by strtod and
// strtof.
#include "engine/source/columns.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using spectrel::column_pairs;
using spectrel::fault;

struct row {
    double t;
    std::vector<float> a;
    std::int64_t line;
};

struct table {
    std::vector<row> rows;
    fault failure = fault::none;
    std::int64_t fail_line = 0;
    std::string header;
};

struct layout {
    int tcol;                 // 0: the time from the rate
    std::vector<int> acols;   // 1 to 3 columns, all different, not tcol
    double rate;
};

// One reader for every input: it holds a 256 KiB buffer.
column_pairs& reader()
{
    static const auto src = std::make_unique<column_pairs>();
    return *src;
}

std::FILE* open_bytes(const std::string& s)
{
    std::FILE* f = std::tmpfile();
    if (!f) std::abort();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same_rows(const table& x, const table& y, bool amplitudes)
{
    if (x.rows.size() != y.rows.size() || x.failure != y.failure || x.header != y.header) return false;
    if (x.failure != fault::none && x.fail_line != y.fail_line) return false;
    for (std::size_t q = 0; q < x.rows.size(); ++q) {
        const row& r = x.rows[q];
        const row& s = y.rows[q];
        if (!same(r.t, s.t) || r.line != s.line) return false;
        if (!amplitudes) continue;
        if (r.a.size() != s.a.size()) return false;
        for (std::size_t k = 0; k < r.a.size(); ++k)
            if (!same(r.a[k], s.a[k])) return false;
    }
    return true;
}

// The columns from the first two bytes (consumed).
layout choose(const std::uint8_t*& data, std::size_t& size)
{
    layout l{1, {2}, 0.0};
    if (size < 2) return l;
    const unsigned b0 = data[0];
    const unsigned b1 = data[1];
    data += 2;
    size -= 2;
    l.tcol = static_cast<int>(b0 % 4);   // 0 to 3
    const unsigned n = 1 + (b0 / 4) % 3;
    l.acols.clear();
    unsigned pick = b1;
    for (unsigned k = 0; k < n; ++k, pick /= 5) {
        int c = 1 + static_cast<int>(pick % 5);   // 1 to 5, then the next free one
        for (;;) {
            bool taken = c == l.tcol;
            for (int a : l.acols) taken = taken || a == c;
            if (!taken) break;
            ++c;
        }
        l.acols.push_back(c);
    }
    static const double rates[8] = {1.0, 3.0, 10.0, 0.5, 1000.0, 4096.0, 5000.0, 44100.0};
    l.rate = rates[(b0 / 12) % 8];
    return l;
}

enum way { by_read, by_read_time, after_prime };

table read_with(column_pairs& src, const std::string& text, const layout& l, way how, std::int64_t lines)
{
    std::FILE* f = open_bytes(text);
    const int n = static_cast<int>(l.acols.size());
    src.start(f, l.tcol, l.acols.data(), n, l.rate);
    table out;
    if (how == after_prime) {
        src.prime();
        out.header = src.header();   // known before the first sample
    }
    std::int64_t offset = 0;
    for (;;) {
        double t = 0.0;
        float a = 0.0f;
        const int got = how == by_read_time ? src.read_time(t) : src.read(t, a);
        if (got == 0) break;
        if (got != 2) std::abort();
        row r{t, {}, src.line()};
        if (how != by_read_time) {
            r.a.assign(src.row(), src.row() + n);
            if (!same(a, r.a[0])) std::abort();
        }
        // Each row on a line of its own, forward, inside the input.
        if (r.line < 1 || r.line > lines || (!out.rows.empty() && r.line <= out.rows.back().line)) std::abort();
        if (src.offset() < offset || src.offset() > static_cast<std::int64_t>(text.size())) std::abort();
        offset = src.offset();
        out.rows.push_back(r);
    }
    out.failure = src.failure();
    out.fail_line = src.line();
    if (how == after_prime && src.header() != out.header) std::abort();   // the header stays
    out.header = src.header();
    double t0;
    float a0;
    if (src.read(t0, a0) != 0 || src.read_time(t0) != 0 || src.failure() != out.failure) std::abort();
    std::fclose(f);
    return out;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A field as a number: the whole field converted by strtod (strtof), but no
// hexadecimal number and at most one sign in front.
template <class T>
bool number(const std::string& field, T& v)
{
    if (field.empty()) return false;
    const std::size_t lead = (field[0] == '+' || field[0] == '-') ? 1 : 0;
    if (lead < field.size() && (field[lead] == '+' || field[lead] == '-')) return false;
    if (field.compare(lead, 2, "0x") == 0 || field.compare(lead, 2, "0X") == 0) return false;
    if (std::strlen(field.c_str()) != field.size()) return false;   // a NUL byte
    char* end = nullptr;
    T x;
    if constexpr (sizeof(T) == sizeof(double))
        x = std::strtod(field.c_str(), &end);
    else
        x = std::strtof(field.c_str(), &end);
    if (end != field.c_str() + field.size()) return false;
    v = x;
    return true;
}

// The table as its format says, for a regular file read whole.
table plain_reading(const std::string& text, const layout& l)
{
    static const std::regex separator("[ \t\r\v\f]*[,;][ \t\r\v\f]*|[ \t\r\v\f]+");
    table out;
    bool started = false;
    bool units_held = false;   // a units line follows the header
    std::int64_t count = 0;
    std::size_t p = 0;
    for (std::int64_t line = 1; p < text.size(); ++line) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        const std::string whole = text.substr(p, e - p);
        p = e + 1;
        std::size_t b = 0;
        std::size_t z = whole.size();
        while (b < z && is_blank(whole[b])) ++b;
        while (z > b && is_blank(whole[z - 1])) --z;
        if (b == z || whole[b] == '#') continue;
        const std::string core = whole.substr(b, z - b);
        std::vector<std::string> fields(std::sregex_token_iterator(core.begin(), core.end(), separator, -1),
                                        std::sregex_token_iterator());
        const auto field = [&](int col) {
            return static_cast<std::size_t>(col) <= fields.size() ? fields[static_cast<std::size_t>(col) - 1]
                                                                   : std::string();
        };
        row r{0.0, {}, line};
        bool ok = l.tcol == 0 || number(field(l.tcol), r.t);
        for (int c : l.acols) {
            float a = 0.0f;
            ok = ok && number(field(c), a);
            r.a.push_back(a);
        }
        if (!ok) {
            if (started) {
                out.failure = fault::bad_line;
                out.fail_line = line;
                return out;
            }
            // The header: the last line skipped, but a line of units
            // under the names, with as many fields, leaves the names.
            std::string skipped = whole;
            if (!skipped.empty() && skipped.back() == '\r') skipped.pop_back();
            if (!out.header.empty() && !units_held && spectrel::units_line(skipped) &&
                spectrel::header_fields(skipped).size() == spectrel::header_fields(out.header).size()) {
                units_held = true;
            } else {
                out.header = skipped;
                units_held = false;
            }
            continue;
        }
        started = true;
        if (l.tcol == 0) r.t = static_cast<double>(count) / l.rate;
        ++count;
        out.rows.push_back(r);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const layout l = choose(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int64_t lines = 1;
    for (char c : text) lines += c == '\n';

    column_pairs& src = reader();
    const table got = read_with(src, text, l, by_read, lines);
    const fault k = got.failure;
    if (k != fault::none && k != fault::bad_line && k != fault::line_too_long && k != fault::read_error) std::abort();
    if (k != fault::none && (got.fail_line < 1 || got.fail_line > lines)) std::abort();
    // A bad line or a line too long comes after the last row.
    if ((k == fault::bad_line || k == fault::line_too_long) && !got.rows.empty() &&
        got.fail_line <= got.rows.back().line)
        std::abort();
    // A regular file that one buffer holds, with no line longer than the
    // longest: no read error, no line too long.
    if (text.size() < column_pairs::maxline && k != fault::none && k != fault::bad_line) std::abort();

    if (!same_rows(got, read_with(src, text, l, by_read_time, lines), false)) std::abort();
    if (!same_rows(got, read_with(src, text, l, after_prime, lines), true)) std::abort();

    if (text.size() < column_pairs::maxline && !same_rows(got, plain_reading(text, l), true)) std::abort();
    return 0;
}
