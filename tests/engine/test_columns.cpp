// The table reader: separators, header and comment lines, the header text,
// empty lines, CR LF line ends, a time from the sample rate, several
// amplitude columns in any order, and the ways the data end (a bad line, a
// line too long, a read error). Every case is read three ways that must
// agree: read(), read_time(), and read() after prime().
#include "engine/source/columns.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using spectrel::column_choice;
using spectrel::column_pairs;
using spectrel::fault;

namespace {

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A text for a message: a long one shortened.
std::string shown(const std::string& s)
{
    return s.size() <= 80 ? '"' + s + '"' : '"' + s.substr(0, 40) + "...\" (" + std::to_string(s.size()) + " bytes)";
}

struct row {
    double t;
    std::vector<float> a;   // every amplitude column, in the order asked for
    std::int64_t line;
};

struct columns {
    int tcol;
    std::vector<int> acols;
    double rate;
};

const columns time_amp{1, {2}, 0.0};

struct table_case {
    const char* name;
    std::string text;
    columns cols;
    std::vector<row> rows;
    fault failure;
    std::int64_t fail_line;   // line() after a failure (none: not looked at)
    std::string header;
    // The stream: a file holding the text, a stream that fails once the
    // text has been read, or a directory (every read of it fails).
    enum { file, failing, directory } stream = file;
};

std::FILE* open_case(const table_case& cs)
{
    switch (cs.stream) {
    case table_case::failing: return testsupport::failing_file(cs.text);
    case table_case::directory: return std::fopen("/", "rb");   // opens for reading on Linux
    default: return testsupport::text_file(cs.text);
    }
}

struct outcome {
    std::vector<row> rows;
    fault failure = fault::none;
    std::int64_t line = 0;
    std::string header;
};

enum class way { read, read_time, primed };

outcome read_table(column_pairs& src, std::FILE* f, const columns& c, way how, const std::string& want_header)
{
    const int n = static_cast<int>(c.acols.size());
    src.start(f, c.tcol, c.acols.data(), n, c.rate);
    if (how == way::primed) {
        src.prime();
        src.prime();   // a second prime() holds the same read
        // The header is known before the first sample is taken.
        EXPECT_TRUE(src.header() == want_header) << "header: " << shown(src.header()) << " vs " << shown(want_header);
    }
    outcome out;
    std::int64_t offset = 0;
    for (;;) {
        double t = -1.0;
        float a = -1.0f;
        const int got = how == way::read_time ? src.read_time(t) : src.read(t, a);
        if (got == 0) break;
        EXPECT_EQ(got, 2);
        row r{t, {}, src.line()};
        if (how != way::read_time) {   // read_time gives no amplitude
            EXPECT_TRUE(same_bits(a, src.row()[0])) << a << " vs row " << src.row()[0];
            r.a.assign(src.row(), src.row() + n);
        }
        EXPECT_GE(src.offset(), offset);
        offset = src.offset();
        out.rows.push_back(r);
        if (out.rows.size() > 1000000) break;   // cannot happen; guards the loop
    }
    out.failure = src.failure();
    out.line = src.line();
    out.header = src.header();
    // Once ended, the data stay ended.
    double t = 0.0;
    float a = 0.0f;
    EXPECT_EQ(src.read(t, a), 0);
    EXPECT_EQ(src.read_time(t), 0);
    EXPECT_EQ(src.failure(), out.failure);
    return out;
}

void expect_case(column_pairs& src, const table_case& cs)
{
    SCOPED_TRACE(cs.name);
    for (way how : {way::read, way::read_time, way::primed}) {
        SCOPED_TRACE(how == way::read ? "read" : how == way::read_time ? "read_time" : "prime then read");
        std::FILE* f = open_case(cs);
        if (!f) GTEST_SKIP() << "no such stream on this system";
        const outcome got = read_table(src, f, cs.cols, how, cs.header);
        std::fclose(f);

        EXPECT_EQ(got.failure, cs.failure) << "fault " << static_cast<int>(got.failure) << ", expected "
                                           << static_cast<int>(cs.failure) << " (engine/failure.h)";
        if (cs.failure != fault::none) {
            EXPECT_EQ(got.line, cs.fail_line);
        }
        EXPECT_TRUE(got.header == cs.header) << "header: " << shown(got.header) << " vs " << shown(cs.header);
        EXPECT_EQ(got.rows.size(), cs.rows.size());
        for (std::size_t q = 0; q < std::min(got.rows.size(), cs.rows.size()); ++q) {
            SCOPED_TRACE(q);
            const row& g = got.rows[q];
            const row& w = cs.rows[q];
            EXPECT_TRUE(same_bits(g.t, w.t)) << g.t << " vs " << w.t;
            EXPECT_EQ(g.line, w.line);
            if (how == way::read_time) continue;
            EXPECT_EQ(g.a.size(), w.a.size());
            for (std::size_t k = 0; k < std::min(g.a.size(), w.a.size()); ++k) {
                EXPECT_TRUE(same_bits(g.a[k], w.a[k])) << "column " << k << ": " << g.a[k] << " vs " << w.a[k];
            }
        }
    }
}

// Rows "k,1" from line 1 up to where `bytes` bytes are reached, and the rows
// they give.
std::string padding(std::size_t bytes, std::vector<row>& rows)
{
    std::string text;
    rows.clear();
    for (int k = 0; text.size() < bytes; ++k) {
        text += std::to_string(k) + ",1\n";
        rows.push_back({static_cast<double>(k), {1.0f}, k + 1});
    }
    return text;
}

std::vector<row> plus(std::vector<row> rows, const std::vector<row>& more)
{
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

}  // namespace

TEST(ColumnReader, Layouts)
{
    const float inf = INFINITY;
    const std::vector<row> three = {{0.0, {1.5f}, 1}, {0.1, {-2.0f}, 2}, {0.2, {0.3f}, 3}};
    const table_case cases[] = {
        // Separators.
        {"comma", "0,1.5\n0.1,-2\n0.2,3e-1\n", time_amp, three, fault::none, 0, ""},
        {"semicolon", "0;1.5\n0.1;-2\n0.2;3e-1\n", time_amp, three, fault::none, 0, ""},
        {"tab", "0\t1.5\n0.1\t-2\n0.2\t3e-1\n", time_amp, three, fault::none, 0, ""},
        {"blanks", "  0   1.5\n0.1 \t -2\n\t0.2 3e-1  \n", time_amp, three, fault::none, 0, ""},
        {"blanks_around_separators", "0 , 1.5\n0.1\t;-2\n0.2; 3e-1 \n", time_amp, three, fault::none, 0, ""},
        {"mixed_in_a_line", "0,1.5;x\n0.1 -2,y\n0.2;3e-1 z\n", time_amp, three, fault::none, 0, ""},
        {"crlf", "0,1.5\r\n0.1,-2\r\n0.2,3e-1\r\n", time_amp, three, fault::none, 0, ""},
        {"no_line_end_at_the_end", "0,1.5\n0.1,-2\n0.2,3e-1", time_amp, three, fault::none, 0, ""},
        // Header, comments and empty lines.
        {"header_and_comments",
         "# recorded 2012-10-23\ntime,accel\n# s,G\n0,1.5\n# between\n0.1,-2\n",
         time_amp, {{0.0, {1.5f}, 4}, {0.1, {-2.0f}, 6}}, fault::none, 0, "time,accel"},
        {"the_last_of_two_header_lines", "station 4\ntime;accel\n\n0;1.5\n", time_amp,
         {{0.0, {1.5f}, 4}}, fault::none, 0, "time;accel"},
        {"header_with_crlf", "time,accel\r\n0,1.5\r\n0.1,-2\r\n", time_amp,
         {{0.0, {1.5f}, 2}, {0.1, {-2.0f}, 3}}, fault::none, 0, "time,accel"},
        {"indented_comment_is_no_header", "  # comment\n\t\n0 1.5\n", time_amp, {{0.0, {1.5f}, 3}},
         fault::none, 0, ""},
        {"empty_and_blank_lines", "\n0,1.5\n\n \t \r\n0.1,-2\n\n\n", time_amp,
         {{0.0, {1.5f}, 2}, {0.1, {-2.0f}, 5}}, fault::none, 0, ""},
        {"a_header_alone", "time,accel\n", time_amp, {}, fault::none, 0, "time,accel"},
        {"nothing", "", time_amp, {}, fault::none, 0, ""},
        {"half_numeric_header", "0,accel\n0.1,2\n", time_amp, {{0.1, {2.0f}, 2}}, fault::none, 0, "0,accel"},
        // Numbers convert as in the pair reader, infinities and not-a-numbers
        // included.
        {"numbers", "+1e0,.5\n2.,-0\n3,1e39\n4,nan\n", time_amp,
         {{1.0, {0.5f}, 1}, {2.0, {-0.0f}, 2}, {3.0, {inf}, 3}, {4.0, {NAN}, 4}}, fault::none, 0, ""},
        // The time from the sample rate: sample k (from 1) at (k - 1) / rate.
        {"time_from_the_rate", "accel\n1.5\n-2\n\n0.3\n", {0, {1}, 1000.0},
         {{0.0, {1.5f}, 2}, {0.001, {-2.0f}, 3}, {0.002, {0.3f}, 5}}, fault::none, 0, "accel"},
        {"time_from_the_rate_other_columns_unread", "x,1.5\ny,-2\n", {0, {2}, 4.0},
         {{0.0, {1.5f}, 1}, {0.25, {-2.0f}, 2}}, fault::none, 0, ""},
        // Several amplitude columns, and columns in any order.
        {"three_channels", "t,x,y,z\n0,1,2,3\n0.5,4,5,6\n", {1, {2, 3, 4}, 0.0},
         {{0.0, {1, 2, 3}, 2}, {0.5, {4, 5, 6}, 3}}, fault::none, 0, "t,x,y,z"},
        {"time_last", "a;b;t\n1.5;9;0\n-2;9;0.1\n", {3, {1}, 0.0},
         {{0.0, {1.5f}, 2}, {0.1, {-2.0f}, 3}}, fault::none, 0, "a;b;t"},
        {"channels_out_of_order", "1 2 0 4\n5 6 0.5 8\n", {3, {4, 1, 2}, 0.0},
         {{0.0, {4, 1, 2}, 1}, {0.5, {8, 5, 6}, 2}}, fault::none, 0, ""},
        {"channels_without_time", "x;y\n1;2\n3;4\n", {0, {2, 1}, 2.0},
         {{0.0, {2, 1}, 2}, {0.5, {4, 3}, 3}}, fault::none, 0, "x;y"},
        // A line that does not hold its columns, once the data began.
        {"word_after_data", "t,a\n0,1.5\n0.1,x\n0.2,3\n", time_amp, {{0.0, {1.5f}, 2}}, fault::bad_line, 3,
         "t,a"},
        {"column_missing", "0,1.5\n\n0.1\n0.2,3\n", time_amp, {{0.0, {1.5f}, 1}}, fault::bad_line, 3, ""},
        {"empty_field", "0,1.5\n0.1,,-2\n", time_amp, {{0.0, {1.5f}, 1}}, fault::bad_line, 2, ""},
        {"trailing_text_in_a_number", "0,1.5\n0.1,-2x\n", time_amp, {{0.0, {1.5f}, 1}}, fault::bad_line, 2, ""},
        {"header_again_after_data", "t,a\n0,1.5\nt,a\n", time_amp, {{0.0, {1.5f}, 2}}, fault::bad_line, 3,
         "t,a"},
        {"a_channel_missing", "0,1,2,3\n0.5,4,5\n", {1, {2, 3, 4}, 0.0}, {{0.0, {1, 2, 3}, 1}},
         fault::bad_line, 2, ""},
        {"a_channel_not_a_number", "0,1,2,3\n0.5,4,-,6\n", {1, {2, 3, 4}, 0.0}, {{0.0, {1, 2, 3}, 1}},
         fault::bad_line, 2, ""},
    };
    auto src = std::make_unique<column_pairs>();
    for (const auto& cs : cases) expect_case(*src, cs);
}

TEST(ColumnReader, ReadErrorsAndLongLines)
{
    constexpr std::size_t maxline = column_pairs::maxline;
    std::vector<row> pad;
    // Starts where the rest of the first buffer holds more than the longest
    // line, so the reader does not refill before it.
    const std::string near_end = padding(column_pairs::bufcap - maxline - 100, pad);
    std::vector<row> big;
    const std::string past_first_buffer = padding(column_pairs::bufcap + 5000, big);
    const std::string longest = "1," + std::string(maxline - 3, '7');   // maxline bytes with its line end
    const std::string too_long = "1," + std::string(maxline, '7');
    const std::string far_too_long = "1," + std::string(maxline + 1000, '7');
    const float sevens = INFINITY;   // 65533 sevens: out of range
    const std::vector<row> first = {{0.0, {1.5f}, 1}};
    const std::vector<row> two = {{0.0, {1.5f}, 1}, {0.1, {-2.0f}, 2}};
    const auto at = [](const std::vector<row>& rows) { return static_cast<std::int64_t>(rows.size()); };

    const table_case cases[] = {
        // The stream fails once the text has been read: whatever was read
        // whole is data, then the failure. A line cut by the error is no
        // line, even one that holds its columns.
        {"error_after_whole_lines", "t,a\n0,1.5\n0.1,-2\n", time_amp, {{0.0, {1.5f}, 2}, {0.1, {-2.0f}, 3}},
         fault::read_error, 3, "t,a", table_case::failing},
        {"error_cutting_a_line", "0,1.5\n0.1,-2\n0.2,3", time_amp, two, fault::read_error, 3, "",
         table_case::failing},
        {"error_cutting_a_bad_line", "0,1.5\n0.1,-2\n0.2,", time_amp, two, fault::read_error, 3, "",
         table_case::failing},
        {"error_at_once", "", time_amp, {}, fault::read_error, 0, "", table_case::failing},
        {"error_past_the_first_buffer", past_first_buffer, time_amp, big, fault::read_error, at(big), "",
         table_case::failing},
        {"directory", "", time_amp, {}, fault::read_error, 0, "", table_case::directory},
        // Lines too long to read.
        {"longer_than_the_buffer", "0,1.5\n1," + std::string(column_pairs::bufcap + 10, '7') + "\n2,2\n",
         time_amp, first, fault::line_too_long, 2, ""},
        {"past_the_longest_across_the_buffer_end", near_end + far_too_long + "\n5,5\n", time_amp, pad,
         fault::line_too_long, at(pad) + 1, ""},
        {"past_the_longest_in_a_small_file", "0,1.5\n" + too_long + "\n2,2\n", time_amp, first,
         fault::line_too_long, 2, ""},
        {"past_the_longest_at_the_end_of_a_small_file", "0,1.5\n" + too_long, time_amp, first,
         fault::line_too_long, 2, ""},
        {"past_the_longest_as_a_header", "h" + std::string(maxline, 'h') + "\n0,1.5\n", time_amp, {},
         fault::line_too_long, 1, ""},
        // The longest line is read wherever it falls.
        {"longest_in_a_small_file", "0,1.5\n" + longest + "\n2,2\n", time_amp,
         {{0.0, {1.5f}, 1}, {1.0, {sevens}, 2}, {2.0, {2.0f}, 3}}, fault::none, 0, ""},
        {"longest_across_the_buffer_end", near_end + "#" + std::string(maxline / 2, '#') + "\n" + longest + "\n",
         time_amp, plus(pad, {{1.0, {sevens}, at(pad) + 2}}), fault::none, 0, ""},
    };
    auto src = std::make_unique<column_pairs>();
    for (const auto& cs : cases) expect_case(*src, cs);
}

TEST(ColumnReader, NewStartForgetsTheLastRead)
{
    // A reader used for one table and then another: header, lines, sample
    // count (the time from the rate) and failure all start afresh.
    auto src = std::make_unique<column_pairs>();
    std::FILE* f = testsupport::text_file("h\n1\n2\nx\n");
    src->start(f, 0, 1, 10.0);
    double t = 0.0;
    float a = 0.0f;
    while (src->read(t, a) != 0) {
    }
    EXPECT_EQ(src->failure(), fault::bad_line);
    EXPECT_EQ(src->header(), "h");
    std::rewind(f);
    src->start(f, 0, 1, 10.0);
    EXPECT_EQ(src->failure(), fault::none);
    EXPECT_EQ(src->header(), "");
    EXPECT_EQ(src->read(t, a), 2);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(src->line(), 2);
    EXPECT_EQ(src->header(), "h");
    std::fclose(f);
}

namespace {

// Where a reader stands after a read.
struct table_state {
    int got = 0;
    double t = 0.0;
    std::vector<float> a;
    std::int64_t line = 0;
    std::int64_t offset = 0;
    std::int64_t position_line = 0;
};

table_state state_of(const column_pairs& r, int got, double t, std::size_t width)
{
    table_state s;
    s.got = got;
    s.t = t;
    if (got == 2) s.a.assign(r.row(), r.row() + width);
    s.line = r.line();
    s.offset = r.offset();
    s.position_line = r.position_line();
    return s;
}

void expect_same_state(const table_state& x, const table_state& y)
{
    EXPECT_EQ(x.got, y.got);
    EXPECT_TRUE(same_bits(x.t, y.t)) << x.t << " vs " << y.t;
    ASSERT_EQ(x.a.size(), y.a.size());
    for (std::size_t k = 0; k < x.a.size(); ++k) EXPECT_TRUE(same_bits(x.a[k], y.a[k])) << "column " << k;
    EXPECT_EQ(x.line, y.line);
    EXPECT_EQ(x.offset, y.offset);
    EXPECT_EQ(x.position_line, y.position_line);
}

// The fields of a line without quotes as the C library would see them: split
// at commas and semicolons and at runs of blanks.
std::vector<std::string> plain_fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    for (;;) {
        while (p < line.size() && blank(line[p])) ++p;
        std::size_t q = p;
        while (q < line.size() && !blank(line[q]) && line[q] != ',' && line[q] != ';') ++q;
        out.push_back(line.substr(p, q - p));
        p = q;
        while (p < line.size() && blank(line[p])) ++p;
        if (p < line.size() && (line[p] == ',' || line[p] == ';')) {
            ++p;
            continue;
        }
        if (p >= line.size()) break;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = text.find('\n', p);
        if (q == std::string::npos) q = text.size();
        out.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

}  // namespace

TEST(ColumnReader, CommonRowsInBlocksReadAsRowByRow)
{
    // read_common() takes the rows it can and leaves the rest to read(): the
    // rows, their lines, the position and offset after each block, and how
    // the data end (failure, quote, text, lines skipped) are those of read()
    // alone, with the checks (plain, skipping text, stopping at text) and
    // without, from a file (past several refills), after prime(), and as a
    // chunk. Every value read is also the C library's strtod/strtof of its
    // field.
    constexpr std::size_t maxline = column_pairs::maxline;
    // A long table with odd lines sprinkled (read by numbers, a quoted
    // field is a bad line: those have none).
    const auto big_table = [](bool quotes) {
        std::string big = "time,a1,a2,a3\n";
        for (int q = 0; q < 40000; ++q) {
            char line[128];
            std::snprintf(line, sizeof line, "%.6f,%.6e,%.6e,%.6e\n", q / 20000.0, std::sin(q * 0.1) * 3e-3,
                          std::cos(q * 0.37) * 1e5, -q * 1e-7);
            big += line;
            if (q % 997 == 0) big += "# note\n";
            if (q % 1499 == 0) big += "\n";
            if (q % 2003 == 0) big += "1.2345678901234567890123,-4.5,1,2\n";   // 20+ digits
            if (q % 3001 == 0) big += " 7 , 8 ;9\t10 \r\n";
            if (quotes && q % 4001 == 0) big += "\"11\",12,13,14\n";   // a quoted field
            if (q % 5003 == 0) big += "15,1e-40,1e-320,16\n";   // subnormals
        }
        return big;
    };
    const std::string big = big_table(true);
    // A table of eight amplitude columns with odd lines sprinkled: blanks
    // around separators, CRLF, a quoted field, a row of longer numbers,
    // negative numbers; near the end a field too many.
    const auto wide_table = [] {
        std::string t = "time,a1,a2,a3,a4,a5,a6,a7,a8\n";
        char line[512];
        for (int q = 0; q < 16000; ++q) {
            const double v = std::sin(q * 0.3) * 2.0;
            if (q % 701 == 0) {
                std::snprintf(line, sizeof line, "%.9f,%.17e,%.17e,%.17e,%.17e,%.17e,%.17e,%.17e,%.17e\n", q / 1e4, v,
                              -v, v * 3, v * 5, v * 7, v * 11, v * 13, v * 17);
            } else {
                std::snprintf(line, sizeof line, "%.6f,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e\n", q / 1e4, v, -v,
                              v * 3, v * 5, v * 7, v * 11, v * 13, v * 17);
            }
            t += line;
            if (q % 907 == 0) t += "1, 2,3 ,4,5,6,7,8,9\n";
            if (q % 1103 == 0) t += "1,2,3,4,5,6,7,8,9\r\n";
            if (q % 1409 == 0) t += "1,2,3,4,\"5\",6,7,8,9\n";
            if (q == 15990) t += "1,2,3,4,5,6,7,8,9,10\n";   // ends the data
        }
        return t;
    };
    const std::string wide = wide_table();
    // Rows of every length from 5 to past 300 bytes, an unread text column
    // making up the length; some end in CRLF.
    std::string every_length = "t,text,a\n";
    for (int k = 1; k < 300; ++k)
        every_length += std::to_string(k) + "," + std::string(static_cast<std::size_t>(k), 'x') + ",2.5" +
                        (k % 3 == 0 ? "\r\n" : "\n");
    // A run of regular rows, then rows that change the layout: a sign,
    // fewer digits, a field too many, a blank before a separator.
    std::string layout = "t,a,b\n";
    for (int q = 0; q < 300; ++q) {
        char line[128];
        std::snprintf(line, sizeof line, "%.6f,%.6e,%.6e\n", q * 5e-5, 1.25 + q, 0.5 - q * 1e-3);
        layout += line;
        if (q == 100) layout += "0.005,-1,2.5e-3\n";
        if (q == 150) layout += "0.0075,1.5e-02,6.9e-01,7\n";
        if (q == 200) layout += "0.01 ,1.0e-01,2.0e-01\n";
        if (q == 250) layout += "0.0125,1.0e-01,2.0e-01,\n";
    }
    const std::string nul_field = std::string("1,a\"b,2\n3,c") + '\0' + std::string("d,4\n5,\"e\",6\n7,f,8\n");
    const std::string exactly_max = "3,4" + std::string(maxline - 3, ' ') + "\n";
    const std::string one_past = "7,8" + std::string(maxline - 2, ' ') + "\n";
    struct block_case {
        const char* name;
        std::string text;
        std::vector<int> cols;   // the time column, then the amplitudes; none: automatic
        bool checked = true;     // the start with checks (else by numbers)
    };
    const block_case cases[] = {
        {"common CSV, three channels", "time,a1,a2,a3\n0.000000,1.6e-02,6.9e-01,4.5e-01\n0.000050,6.9e-01,4.5e-01,1.6e+00\n"
                                       "0.000100,-2.5e-01,3e-07,0\n", {1, 2, 3, 4}},
        {"automatic, two columns", "t,x\n0,1\n0.5,2\n1,3\n", {}},
        {"semicolons, tabs and blanks", "1;2;3\n4\t5\t6\n7 8 9\n10 ; 11 ;12\n13,,15\n", {1, 3}},
        {"columns in another order, a text column not read", "x,label,t,y\n1,ab,0.5,2\n3,cd,1.5,4\n5,e f,2.5,6\n",
         {3, 4, 1}},
        {"quoted fields", "t,name,a\n1,\"x,y\",2\n\"3\",q,4\n5,\"\",6\n7,z,8\n", {1, 3}},
        {"a separator in quotes", "t,name,a,b\n1,q,2,3\n4,\"x,y\",5\n6,\"r s\",7\n8,z,9,10\n", {1, 4}},
        {"missing and extra columns", "1,2,3\n4,5,6\n7,8\n9,10,11\n12,13,14,15\n16,17,18\n", {1, 2}},
        {"an empty field", "1,2,3\n4,5,6\n7,,9\n10,11,12\n", {1, 2, 3}},
        {"a trailing separator", "1,2\n3,4\n5,6,\n7,8\n", {1, 2}},
        {"stray text", "1,2\n3,4\nhello\n5,6\nworld,7\n8,9\n", {1, 2}},
        {"CRLF and trailing blanks", "t,a\r\n1,2\r\n3,4 \r\n5,6\t\r\n7 ,8\r\n", {1, 2}},
        {"comments and blank lines", "# c\nt,a\n1,2\n\n# mid\n  \n3,4\n#\n5,6\n\t\n", {1, 2}},
        {"units under the names", "time,acc\ns,g\n0,1\n1,2\n2,3\n", {1, 2}},
        {"byte-order mark", "\xEF\xBB\xBFt,a\n1,2\n3,4\n", {1, 2}},
        {"numbers the quick ways do not settle",
         "1,2\n1.00000000000000000000001,3\n4,1e-40\n5,1e-320\n6,inf\n7,nan\n8,1e400\n9,+5\n10,0x1\n11,4\n"
         "12,1.5e\n13,14\n",
         {1, 2}},
        {"signs and forms", "1,+2\n-0,-3\n.5,4.\n5e1,6E-1\n+-1,2\n7,8\n-.5,+.25e+2\n", {1, 2}},
        {"decimal commas", "1;2\n3;4\n1,5;2,5\n5;6\n", {1, 2}},
        {"lines of the longest length and one past it", "1,2\n" + exactly_max + "5,6\n" + one_past + "9,10\n", {1, 2}},
        {"no last line end", "1,2\n3,4", {1, 2}},
        {"by numbers, text after the columns", "hdr\n1 2 junk\n3 4 5 6\n7\n8 9\n", {1, 2}, false},
        {"by numbers, several channels", "1,2,3\n4,5,6,7\n8,9\n10,11,12\n", {3, 1, 2}, false},
        {"text glued to a number", "1,2,3,4\n5,6x,7\n8,9,10,11\n", {1, 2}},
        {"by numbers, text glued to a number", "1 2\n3 4x 5\n6 7\n", {1, 2}, false},
        {"empty", "", {1, 2}},
        {"rows of every length, with an unread text column", every_length, {1, 3}},
        // A blank beside a separator is one break between fields, not two,
        // also where the two fall on either side of a 16-byte step.
        {"a blank beside a separator", "x,y,z\n1,a,2\n1 ,2\n1, 2\n1.0000000000000, 2\n1.000000000000 ,2\n"
                                       "1.0000000000000 ,2\n1.00000000000000,,2\n3,b,4\n",
         {1, 3}},
        {"a blank or separator first or last", "x,1,2\n,3,4\n 5,6\n\t7,8,9\n10,11,12 \n13,14,15,\n16,17,18\r\n19,20,21\n",
         {2, 3}},
        {"a comment shaped as a row", "x,1,2\n#,3,4\n# 5,6\n7,8,9\n", {2, 3}},
        {"quotes within unread fields, and a zero byte", nul_field, {1, 3}},
        {"CR between fields and at line ends", "1\r2\r3\r\n4,5,6\r\n\r\n7,8,9\n10,11,12\r\r\n13\r,14,15\n", {1, 2, 3}},
        {"tabs, vertical tabs and form feeds as separators", "1\t2\t3\n4\v5\f6\n7\t\t8\t9\n10\t11\t12\n", {1, 3}},
        // Each number is read by the shape of the one above it where it
        // has that shape: one that looks alike but goes on, or differs by a
        // byte, is read as itself.
        {"numbers that change their shape",
         "1,12\n2,12.5\n3,12e5\n4,12\n5,1.5\n6,1.5e3\n7,1.5E3\n8,1.5e+3\n9,1.5e-3\n10,-1.5e-3\n11,+1.5e-3\n"
         "12,1.5e-34\n13,1.5e-3\n14,1.5.3\n15,1.5\n16,.5\n17,5.\n18,5.e1\n19,5\n20,55555555\n21,555555555\n"
         "22,55555555.55555555\n23,55555555.555555555\n24,1e1\n25,1e\n26,1\n27,1.000000e-01\n28,1.000000e-0100\n"
         "29,1.000000e-01\n30,1.000000e-1\n31,1.5e-3x\n32,2.5e-3\n33,2.5e-3 \n35,2.5e-3\r\n"
         "36,2.5e-3\n36.5,2.5e-3\n37,2.5x-3\n38,2.5e-3\n38.5,2.5e-3\n39,2.5e*3\n39.5,2.5e-3\n40,1.5\n40.5,1.5\n"
         "41,1;5\n42,2.5e-3;\n",
         {1, 2}},
        {"unread fields split by every kind of separator",
         "t;n;a;b\n1;x;2;5\n3\ty\t4\t6\n7\rz\r8\r9\n10\vw\v11\v12\n13\fv\f14\f15\n16 u 17 18\n19;t;20;21;22\n", {1, 3}},
        {"by numbers, unread fields split by every kind of separator",
         "0 a 0 0\n1;x;2,5\n3\ty\t4 6\n7\rz\r8,9\n10\vw\v11 12\n13\fv\f14;15\n16 u 17,18\n19,t,20;21\n", {1, 3}, false},
        {"seven, eight and nine digits around a point, each shape repeated",
         "t,a\n10.000000,1234.567\n10.000050,1234.5678\n10.000100,-9876.5432\n12.345678,0.0000001\n"
         "12.345679,1234.5679\n99.999999,12345.6789\n1.0000000,12345.6788\n1.2345678,-1234567.8\n"
         "123456.78,1234567.8\n123456.79,7654321.0\n.12345678,.1234567\n.12345679,.7654321\n",
         {1, 2}},
        {"a regular run whose layout changes", layout, {1, 2, 3}},
        {"by numbers, a regular run whose layout changes", layout, {1, 3}, false},
        {"eight channels, with odd lines", wide, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"one channel of eight", wide, {1, 7}},
        {"big, with odd lines", big, {1, 2, 3, 4}},
        {"big, one channel not the first", big, {1, 3}},
        {"big, by numbers", big_table(false), {1, 4, 2}, false},
    };
    for (const auto& c : cases) {
        for (const int mode : {0, 1, 2}) {
            // The checks: plain, skipping text, stopping at text.
            if (!c.checked && mode > 0) continue;
            for (const int way : {0, 1, 2}) {
                // From a file, from a file after prime(), as a chunk.
                SCOPED_TRACE(std::string(c.name) + (mode == 1 ? ", skipping text" : mode == 2 ? ", stopping at text" : "") +
                             (way == 0 ? ", file" : way == 1 ? ", primed" : ", chunk"));
                const auto start = [&](column_pairs& r, std::FILE* f) {
                    if (c.checked) {
                        column_choice choice;
                        choice.automatic = c.cols.empty();
                        choice.count = static_cast<int>(c.cols.size());
                        for (std::size_t k = 0; k < c.cols.size(); ++k) choice.number[k] = c.cols[k];
                        spectrel::record_checks checks;
                        checks.lines = true;
                        checks.skip_text = mode == 1;
                        checks.stop_at_text = mode == 2;
                        r.start(f, choice, 0.0, checks);
                    } else {
                        r.start(f, c.cols[0], c.cols.data() + 1, static_cast<int>(c.cols.size()) - 1, 0.0);
                    }
                };
                auto one = std::make_unique<column_pairs>();
                auto blocks = std::make_unique<column_pairs>();
                std::FILE* f = testsupport::text_file(c.text);
                std::FILE* g = testsupport::text_file(c.text);
                std::string text = c.text;   // what the readers read, line 1 first
                if (way == 2) {
                    // The data after the first row, read as a chunk by
                    // readers that take the columns of one that read it.
                    auto seq = std::make_unique<column_pairs>();
                    start(*seq, f);
                    seq->prime();
                    if (seq->failure() != fault::none || seq->offset() >= static_cast<std::int64_t>(c.text.size())) {
                        std::fclose(f);
                        std::fclose(g);
                        continue;
                    }
                    text = c.text.substr(static_cast<std::size_t>(seq->offset()));
                    if (text.size() > column_pairs::bufcap) text.resize(text.rfind('\n', column_pairs::bufcap) + 1);
                    one->adopt(*seq);
                    blocks->adopt(*seq);
                    one->set_skip_text(mode == 1);
                    blocks->set_skip_text(mode == 1);
                    one->start_chunk(text.data(), text.size());
                    blocks->start_chunk(text.data(), text.size());
                } else {
                    start(*one, f);
                    start(*blocks, g);
                    if (way == 1) {
                        one->prime();
                        blocks->prime();
                    }
                }
                const std::size_t width = static_cast<std::size_t>(std::max(one->amplitude_columns(), 1));
                std::vector<table_state> want;
                for (;;) {
                    double t = 0.0;
                    float a = 0.0f;
                    const int got = one->read(t, a);
                    want.push_back(state_of(*one, got, t, width));
                    if (got == 0 || want.size() > 200000) break;
                }
                std::mt19937_64 gen(static_cast<std::uint64_t>(way * 3 + mode) + 11);
                std::size_t q = 0;
                std::size_t by_common = 0;
                while (q < want.size()) {
                    double tb[40];
                    float ab[40 * spectrel::max_channels];
                    std::int32_t lb[40];
                    const auto n = static_cast<std::int32_t>(1 + gen() % 40);
                    const std::int64_t from = static_cast<std::int64_t>(gen() % 3);
                    const std::int32_t k = blocks->read_common(tb, ab, lb, from, n);
                    ASSERT_LE(k, n);
                    ASSERT_LE(static_cast<std::size_t>(k), want.size() - q - 1) << "rows past the data's end";
                    for (std::int32_t j = 0; j < k; ++j) {
                        const table_state& w = want[q + static_cast<std::size_t>(j)];
                        ASSERT_EQ(w.got, 2);
                        EXPECT_TRUE(same_bits(tb[j], w.t)) << tb[j] << " vs " << w.t;
                        for (std::size_t x = 0; x < width; ++x)
                            EXPECT_TRUE(same_bits(ab[static_cast<std::size_t>(j) * width + x], w.a[x]));
                        EXPECT_EQ(lb[j], w.line - from);
                    }
                    q += static_cast<std::size_t>(k);
                    by_common += static_cast<std::size_t>(k);
                    if (k > 0) expect_same_state(state_of(*blocks, 2, want[q - 1].t, width), want[q - 1]);
                    double t = 0.0;
                    float a = 0.0f;
                    const int got = blocks->read(t, a);
                    expect_same_state(state_of(*blocks, got, t, width), want[q]);
                    ++q;
                    if (got == 0) break;
                }
                EXPECT_EQ(q, want.size());
                EXPECT_EQ(blocks->failure(), one->failure());
                EXPECT_EQ(blocks->ended_at_text(), one->ended_at_text());
                EXPECT_EQ(blocks->skipped(), one->skipped());
                EXPECT_EQ(blocks->first_skipped_line(), one->first_skipped_line());
                EXPECT_EQ(blocks->lines_left(), one->lines_left());
                const spectrel::failure x = blocks->why();
                const spectrel::failure y = one->why();
                EXPECT_EQ(x.kind, y.kind);
                EXPECT_EQ(x.line, y.line);
                EXPECT_EQ(x.detail, y.detail);
                EXPECT_EQ(x.extra, y.extra);
                EXPECT_EQ(std::string(x.quote, x.quote_size), std::string(y.quote, y.quote_size));
                if (c.text.size() > 1000000) {
                    EXPECT_GT(by_common * 2, want.size()) << "the blocks took few rows";
                }
                // Each value is the C library's conversion of its field.
                const std::vector<std::string> lines = lines_of(text);
                const int tcol = one->time_column();
                for (std::size_t r = 0; r + 1 < want.size(); ++r) {
                    const table_state& w = want[r];
                    ASSERT_GE(w.line, 1);
                    ASSERT_LE(static_cast<std::size_t>(w.line), lines.size());
                    const std::string& l = lines[static_cast<std::size_t>(w.line - 1)];
                    if (l.find('"') != std::string::npos || l.find('\xEF') != std::string::npos) continue;
                    const std::vector<std::string> fields = plain_fields(l);
                    ASSERT_GE(fields.size(), static_cast<std::size_t>(tcol)) << l;
                    EXPECT_TRUE(same_bits(w.t, std::strtod(fields[static_cast<std::size_t>(tcol - 1)].c_str(), nullptr)))
                        << "line " << w.line << ": " << l;
                    for (std::size_t k = 0; k < width; ++k) {
                        const auto col = static_cast<std::size_t>(one->amplitude_column(static_cast<int>(k)));
                        ASSERT_GE(fields.size(), col) << l;
                        EXPECT_TRUE(same_bits(w.a[k], std::strtof(fields[col - 1].c_str(), nullptr)))
                            << "line " << w.line << ", column " << col << ": " << l;
                    }
                }
                std::fclose(f);
                std::fclose(g);
            }
        }
    }
}
