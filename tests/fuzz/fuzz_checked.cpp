// libFuzzer target for the record readers as the command line uses them:
// pairs read by lines, and tables with their checks (columns by number, by
// the header's name or from the first row; with or without stop_at_text).
// The first bytes of an input choose the reader and its columns, the rest is
// the record. For any bytes: no crash and no read outside the buffer
// (AddressSanitizer watches); read(), read_time() and (for a table) a read
// after prime() give the same samples, lines and failure; lines only go
// forward and stay inside the input; the failure is one the reader knows,
// at a line after the last sample's; and with stop_at_text the samples are
// those read without it up to the line of text that ended them, whose
// remaining lines are counted from inside the input.
#include "engine/source/columns.h"
#include "engine/source/record.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using spectrel::column_choice;
using spectrel::column_pairs;
using spectrel::fault;
using spectrel::record_checks;
using spectrel::text_pairs;

struct reading {
    std::vector<double> t;
    std::vector<float> a;
    std::vector<std::int64_t> line;
    fault failure = fault::none;
    std::int64_t fail_line = 0;
    bool ended_at_text = false;
    std::int64_t left = 0;
};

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

enum way { by_read, by_read_time, after_prime };

template <class Reader, class Start>
reading read_with(Reader& r, const std::string& text, Start start, way how)
{
    std::FILE* f = open_bytes(text);
    start(r, f);
    if constexpr (std::is_same_v<Reader, column_pairs>) {
        if (how == after_prime) r.prime();
    }
    reading out;
    for (;;) {
        double t = 0.0;
        float a = 0.0f;
        const int got = how == by_read_time ? r.read_time(t) : r.read(t, a);
        if (got == 0) break;
        if (got != 2) std::abort();   // read by lines, a sample is whole or a failure
        out.t.push_back(t);
        out.a.push_back(a);
        out.line.push_back(r.line());
    }
    out.failure = r.failure();
    out.fail_line = r.why().line;
    out.ended_at_text = r.ended_at_text();
    out.left = r.lines_left();
    std::fclose(f);
    return out;
}

bool same_reading(const reading& x, const reading& y, bool amplitudes)
{
    if (x.t.size() != y.t.size() || x.failure != y.failure || x.ended_at_text != y.ended_at_text ||
        x.left != y.left)
        return false;
    if (x.failure != fault::none && x.fail_line != y.fail_line) return false;
    for (std::size_t q = 0; q < x.t.size(); ++q) {
        if (!same(x.t[q], y.t[q]) || x.line[q] != y.line[q]) return false;
        if (amplitudes && !same(x.a[q], y.a[q])) return false;
    }
    return true;
}

void check_one(const reading& g, std::int64_t lines, bool table)
{
    for (std::size_t q = 0; q < g.line.size(); ++q) {
        if (g.line[q] < 1 || g.line[q] > lines) std::abort();
        if (q > 0 && g.line[q] <= g.line[q - 1]) std::abort();
    }
    const fault k = g.failure;
    const bool known =
        k == fault::none || k == fault::stray_text || k == fault::field_count || k == fault::too_long ||
        k == fault::decimal_commas ||   // pairs too: a line of numbers with decimal commas
        (table && (k == fault::empty_field || k == fault::no_such_column || k == fault::unknown_name ||
                   k == fault::no_header || k == fault::wide_table || k == fault::one_column ||
                   k == fault::line_too_long || k == fault::same_column));
    if (!known) std::abort();
    if (k != fault::none && k != fault::unknown_name && k != fault::no_header) {
        if (g.fail_line < 1 || g.fail_line > lines) std::abort();
        if (!g.line.empty() && g.fail_line < g.line.back()) std::abort();
    }
    if (g.ended_at_text && (k != fault::none || g.left < 1 || g.left > lines)) std::abort();
}

// The stopped reading is the plain one up to the line of text.
void check_stop(const reading& plain, const reading& stopped)
{
    if (!stopped.ended_at_text) {
        if (!same_reading(plain, stopped, true)) std::abort();
        return;
    }
    // The line of text is a failure without stop_at_text (numbers written
    // with decimal commas are named as such).
    if (plain.failure != fault::stray_text && plain.failure != fault::decimal_commas) std::abort();
    if (plain.t.size() != stopped.t.size()) std::abort();
    for (std::size_t q = 0; q < plain.t.size(); ++q)
        if (!same(plain.t[q], stopped.t[q]) || plain.line[q] != stopped.line[q]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const unsigned b0 = data[0];
    const unsigned b1 = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::int64_t lines = 1;
    for (char c : text) lines += c == '\n';

    if (b0 % 2 == 0) {
        // Pairs by lines.
        static const auto r = std::make_unique<text_pairs>();
        const auto with = [](bool stop) {
            return [stop](text_pairs& x, std::FILE* f) {
                record_checks k;
                k.lines = true;
                k.stop_at_text = stop;
                x.set_checks(k);
                x.start(f);
            };
        };
        const reading plain = read_with(*r, text, with(false), by_read);
        check_one(plain, lines, false);
        if (!same_reading(plain, read_with(*r, text, with(false), by_read_time), false)) std::abort();
        const reading stopped = read_with(*r, text, with(true), by_read);
        check_one(stopped, lines, false);
        check_stop(plain, stopped);
        return 0;
    }

    // A table: columns from the first row, by number, or by name.
    column_choice c;
    const unsigned kind = (b0 / 2) % 3;
    const double rate = (b0 / 6) % 2 ? 100.0 : 0.0;
    if (kind == 0) {
        c.automatic = true;
    } else {
        c.time = rate == 0.0 || (b1 & 1);
        c.count = 1 + static_cast<int>((b1 >> 1) % 3) + (c.time ? 1 : 0);
        static const char* const names[] = {"t", "a", "Accel X, g", "x", "time"};
        for (int q = 0; q < c.count; ++q) {
            c.number[q] = q + 1 + static_cast<int>((b1 >> 3) % 2);
            if (kind == 2 && ((b1 >> (4 + q)) & 1)) {
                c.number[q] = 0;
                c.name[q] = names[(q + b1) % 5];
            }
        }
        // Names and numbers all different, as the options give them.
        for (int q = 0; q < c.count; ++q)
            for (int p = 0; p < q; ++p)
                if ((c.number[q] != 0 && c.number[q] == c.number[p]) ||
                    (c.number[q] == 0 && c.number[p] == 0 && c.name[q] == c.name[p]))
                    return 0;
    }
    static const auto r = std::make_unique<column_pairs>();
    const auto with = [&c, rate](bool stop) {
        return [&c, rate, stop](column_pairs& x, std::FILE* f) {
            record_checks k;
            k.lines = true;
            k.stop_at_text = stop;
            x.start(f, c, rate, k);
        };
    };
    const reading plain = read_with(*r, text, with(false), by_read);
    check_one(plain, lines, true);
    if (!same_reading(plain, read_with(*r, text, with(false), by_read_time), false)) std::abort();
    if (!same_reading(plain, read_with(*r, text, with(false), after_prime), true)) std::abort();
    const reading stopped = read_with(*r, text, with(true), by_read);
    check_one(stopped, lines, true);
    check_stop(plain, stopped);
    return 0;
}
