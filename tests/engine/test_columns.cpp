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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
