// The advisor's scan in two halves (or more parts) at once against the scan
// in one: the same failure (kind, sample, line) and figures for records
// split at every kind of place, with defects in any part or at a join, a
// pairing that crosses a split, parts a line long, and a count that stops
// inside a later part.
#include "engine/advisor.h"
#include "engine/source/columns.h"
#include "engine/source/record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace spectrel;
using namespace testsupport;

namespace {

// Gives pairs for q from `from` up to but not including `to`, so two calls that share a bound join
// without a gap. The amplitude stays within -3 to 3: q = 1 gives 7919 % 13 = 2 and the line
// "0.0100 -2.00000".
std::string lines(int from, int to, double step = 0.01)
{
    std::string s;
    char b[64];
    for (int q = from; q < to; ++q) {
        std::snprintf(b, sizeof b, "%.4f %.5f\n", q * step, 0.5 * ((q * 7919) % 13) - 3.0);
        s += b;
    }
    return s;
}

// Compares doubles by their bits, so a last digit or the sign of a zero counts as a difference.
// The row counts are compared first, which lets the loop index both tables by x.nrows.
bool same(const record_figures& x, const record_figures& y)
{
    if (x.N != y.N || x.nrows != y.nrows || std::memcmp(&x.t_first, &y.t_first, sizeof x.t_first) != 0 ||
        std::memcmp(&x.t_last, &y.t_last, sizeof x.t_last) != 0)
        return false;
    auto bits = [](double u, double v) { return std::memcmp(&u, &v, sizeof u) == 0; };
    for (int q = 0; q < x.nrows; ++q) {
        const advice_row& u = x.rows[q];
        const advice_row& v = y.rows[q];
        if (u.choice != v.choice || u.L != v.L || u.S != v.S || u.D != v.D || !bits(u.df, v.df) ||
            !bits(u.duration, v.duration) || !bits(u.E, v.E))
            return false;
    }
    return true;
}

// The readers of a record of pairs, and of a table's columns.
struct pairs_reader {
    text_pairs r;
    void begin(std::FILE* f) { r.start(f); }
};
// Time comes from column 1 and amplitudes from the first n entries of acols, so n may be 1 or 2
// and must be set before begin().
struct table_reader {
    column_pairs r;
    int acols[2] = {2, 3};
    int n = 1;
    void begin(std::FILE* f) { r.start(f, 1, acols, n, 0.0); }
};

// Compares the split scan with the plain scan, over two halves split at
// every `stride`-th byte, and (with parts > 2) over that many parts cut at
// random places, some of them close together: counts the splits that
// differ.
template <class Reader = pairs_reader>
int differing_splits(const std::string& text, std::int32_t cap, int stride, int channels = 1, int parts = 2)
{
    // One set of readers for each Reader type, built on the first call and used again by later
    // ones. They keep what the last text left in them, so each scan has to go through begin()
    // first.
    static std::unique_ptr<Reader> rd[max_split_parts];
    for (auto& p : rd)
        if (!p) p = std::make_unique<Reader>();
    // Only table_reader has n; with a plain if, the pairs_reader instance would not compile.
    if constexpr (std::is_same_v<Reader, table_reader>)
        for (auto& p : rd) p->n = channels;
    auto& a = rd[0]->r;
    tempdir dir;
    const std::string path = dir / "rec.txt";
    write_file(path, text);

    // The plain scan sets the expected result, so no case has to state its failure or figures. A
    // file that does not open gives -1, which also fails the callers' comparison with 0.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    rd[0]->begin(f);
    record_figures want;
    const failure w = advise(a, want, cap);
    // Each call opens the file anew, giving every part a read position of its own. The path must
    // therefore exist until the last check, which `dir` sees to.
    const auto open_at = [&](std::int64_t at) {
        std::FILE* h = std::fopen(path.c_str(), "rb");
        if (h) std::fseek(h, static_cast<long>(at), SEEK_SET);
        return h;
    };

    int bad = 0;
    // Takes cuts in rising order without repeats; k cuts make k + 1 parts, read by rd[0] to rd[k].
    auto check = [&](const std::vector<std::int64_t>& at) {
        // The scan before this one moved the stream, so it goes back to the first byte before the
        // reader starts again.
        std::rewind(f);
        rd[0]->begin(f);
        for (std::size_t q = 1; q <= at.size(); ++q) rd[q]->begin(nullptr);
        record_figures got;
        failure g;
        // A single cut goes through the overload for two halves, more cuts through the one for
        // arrays, so both are tested.
        if (at.size() == 1) {
            g = advise_split(f, at[0], open_at, a, rd[1]->r, got, cap);
        } else {
            // All entries are filled, though only the first at.size() + 1 have been begun for this
            // set of cuts.
            decltype(&a) r[max_split_parts];
            for (int q = 0; q < max_split_parts; ++q) r[q] = &rd[q]->r;
            if constexpr (std::is_same_v<Reader, table_reader>)
                for (std::size_t q = 1; q <= at.size(); ++q) r[q]->adopt(a);
            g = advise_split(f, at.data(), static_cast<int>(at.size()), open_at, r, got, cap);
        }
        // Figures count only where the plain scan succeeds; after a failure, kind, sample, line
        // and detail must agree.
        const bool ok = g.kind == w.kind && g.sample == w.sample && g.line == w.line && g.detail == w.detail &&
                        (w.kind != fault::none || same(got, want));
        if (!ok) {
            ++bad;
            std::string where;
            for (const std::int64_t x : at) where += " " + std::to_string(x);
            ADD_FAILURE() << "split at" << where << ": kind " << static_cast<int>(g.kind) << " sample "
                          << g.sample << " line " << g.line << ", one scan: kind " << static_cast<int>(w.kind)
                          << " sample " << w.sample << " line " << w.line;
        }
    };
    const auto size = static_cast<std::int64_t>(text.size());
    if (parts == 2) {
        // Cuts run from 1 to size - 1, so neither half is empty. The loop ends at the fourth
        // difference, which keeps a broken scan from flooding the log.
        for (std::int64_t half = 1; half < size && bad <= 3; half += stride) check({half});
    } else if (size > parts) {
        // The seed depends on size and part count alone, so a failing set of cuts comes up again
        // on the next run.
        std::mt19937_64 rng(static_cast<std::uint64_t>(size) * 31 + static_cast<std::uint64_t>(parts));
        std::uniform_int_distribution<std::int64_t> place(1, size - 1);
        std::uniform_int_distribution<std::int64_t> near(1, 40);
        // With a stride of 7, a text of 700 bytes gets 100 + 50 = 150 sets, and from 2450 bytes on
        // the limit of 400 holds.
        const int tries = static_cast<int>(std::min<std::int64_t>(400, size / stride + 50));
        for (int k = 0; k < tries && bad <= 3; ++k) {
            std::vector<std::int64_t> at;
            at.push_back(place(rng));
            for (int q = 2; q < parts; ++q) {
                // Every other set has its cuts a line or two apart.
                const std::int64_t next = k % 2 ? at.back() + near(rng) : place(rng);
                at.push_back(std::min(next, size - 1));
            }
            // Random places come in no order and may coincide, so fewer parts than asked for can
            // result. With size 1000 and 4 parts, a cut at 990 and steps of 20 and 5 give 990,
            // 999, 999, hence three parts.
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
            check(at);
        }
    }
    std::fclose(f);
    return bad;
}

}  // namespace

TEST(AdvisorSplit, SameAsOneScanWhereverTheRecordIsSplit)
{
    const std::string clean = lines(0, 300);
    struct c {
        const char* name;
        std::string text;
        std::int32_t cap;
    };
    // The cap counts samples. In the clock resets after lines(0, 250), sample 251 is the first to
    // go back, so caps of 240 and 260 lie on either side of it.
    const c cases[] = {
        {"clean", clean, advisor_cap},
        {"blank_lines_and_crlf", "\n\n0 1\r\n0.01 2\r\n\n" + lines(2, 200), advisor_cap},
        {"several_pairs_a_line", "0 1 0.01 2 0.02 3\n0.03 4 0.04 5\n" + lines(5, 150), advisor_cap},
        {"clock_reset_late", lines(0, 250) + lines(0, 50), advisor_cap},
        {"clock_reset_early", lines(0, 30) + lines(0, 250), advisor_cap},
        {"nan_time_late", lines(0, 240) + "nan 1\n" + lines(241, 260), advisor_cap},
        {"inf_time_early", lines(0, 20) + "inf 1\n" + lines(21, 260), advisor_cap},
        {"three_columns", "0 1 2\n0.01 3 4\n0.02 5 6\n0.03 7 8\n0.04 9 10\n0.05 11 12\n", advisor_cap},
        {"odd_numbers_a_line", "0 1 0.01\n2\n0.02 3 0.03\n4\n0.04 5 0.05\n6\n" + lines(6, 100), advisor_cap},
        {"word_ends_the_data_late", lines(0, 260) + "end\n" + lines(260, 300), advisor_cap},
        {"word_ends_the_data_early", lines(0, 10) + "end\n" + lines(10, 300), advisor_cap},
        {"trailing_half_pair", lines(0, 200) + "2.0\n", advisor_cap},
        {"equal_times", std::string(200 * 6, ' ') + "\n" + [] {
             // Every time is 5, so the record never advances. The 1200 blanks before it are three
             // quarters of the text, and many cuts leave the first part without a number.
             std::string s;
             for (int q = 0; q < 100; ++q) s += "5 1\n";
             return s;
         }(), advisor_cap},
        {"number_too_long_late", lines(0, 200) + "1." + std::string(70000, '0') + " 2\n", advisor_cap},
        {"cap_inside_second_half", clean, 250},
        {"cap_inside_first_half", clean, 20},
        {"cap_before_a_late_defect", lines(0, 250) + lines(0, 50), 240},
        {"cap_after_a_late_defect", lines(0, 250) + lines(0, 50), 260},
        {"too_few", "0 1\n", advisor_cap},
        // Places to read again from, thinned out several times over.
        {"cap_far_inside_second_half", lines(0, 3000), 2600},
        {"cap_just_after_the_split", lines(0, 3000), 1600},
    };
    for (const auto& cs : cases) {
        // Each cut costs a whole scan. The 3000-line records, some 48000 bytes, get about 49
        // single cuts at this stride instead of nearly 7000.
        const int stride = cs.text.size() > 20000 ? 997 : 7;
        for (const int parts : {2, 3, 4, max_split_parts}) {
            SCOPED_TRACE(::testing::Message() << cs.name << ", " << parts << " parts");
            EXPECT_EQ(differing_splits(cs.text, cs.cap, stride, 1, parts), 0);
        }
    }
}

TEST(AdvisorSplit, RandomRecordsOfEveryLayout)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> pick(0, 19);
    for (int rec = 0; rec < 20; ++rec) {
        std::string s;
        double t = 0.0;
        char b[64];
        const int count = 50 + pick(rng) * 10;
        for (int q = 0; q < count; ++q) {
            // One draw picks both amplitude and oddity: 0 steps back, 1 repeats the time, 2 breaks
            // the line inside the pair, 3 puts the next pair on the same line, 4 ends it with
            // CRLF.
            const int k = pick(rng);
            t += k == 0 ? -0.5 : k == 1 ? 0.0 : 0.01;   // now and then a step back or a repeat
            std::snprintf(b, sizeof b, "%.3f%s%d%s", t, k == 2 ? "\n" : " ", k, k == 3 ? " " : k == 4 ? "\r\n" : "\n");
            s += b;
        }
        for (const int parts : {2, 3, 4, max_split_parts}) {
            SCOPED_TRACE(::testing::Message() << "record " << rec << ", " << parts << " parts");
            EXPECT_EQ(differing_splits(s, advisor_cap, 3, 1, parts), 0);
        }
    }
}

// A table: rows "t,a,b" with a header and comments; defects in either half
// or at the join; a header is only what comes before the first row, so a
// word after it is a bad line in either half.
std::string rows(int from, int to, double step = 0.01, const char* eol = "\n")
{
    std::string s;
    char b[96];
    for (int q = from; q < to; ++q) {
        // Row 1 reads "0.0100,-2.00000,0.250". The second amplitude repeats every 7 rows and the
        // first every 13, so a mix-up of columns shows in the values.
        std::snprintf(b, sizeof b, "%.4f,%.5f,%.3f%s", q * step, 0.5 * ((q * 7919) % 13) - 3.0, 0.25 * (q % 7), eol);
        s += b;
    }
    return s;
}

TEST(AdvisorSplit, TablesSameAsOneScanWhereverSplit)
{
    // These 20 bytes are cut too: at a stride of 7 the single cuts at 1, 8 and 15 fall inside
    // them, leaving the first part without a row.
    const std::string head = "time,x,y\n# logger 7\n";
    struct c {
        const char* name;
        std::string text;
        std::int32_t cap;
        int channels;
    };
    // In "long_header" the 3000-byte line is longer than all the rows together, so most cuts fall
    // before the first row.
    const c cases[] = {
        {"clean", head + rows(0, 300), advisor_cap, 1},
        {"two_channels", head + rows(0, 300), advisor_cap, 2},
        {"crlf_blank_lines_comments", head + rows(0, 100, 0.01, "\r\n") + "\n# note\n\n" + rows(100, 250), advisor_cap, 1},
        {"no_header", rows(0, 280), advisor_cap, 2},
        {"long_header", "a,b,c\n" + std::string(3000, 'h') + "\n" + rows(0, 40), advisor_cap, 1},
        {"bad_line_late", head + rows(0, 240) + "logger restart\n" + rows(240, 260), advisor_cap, 1},
        {"bad_line_early", head + rows(0, 12) + "1,2\n" + rows(12, 260), advisor_cap, 2},
        {"nan_time_late", head + rows(0, 240) + "nan,1,1\n" + rows(241, 260), advisor_cap, 1},
        {"clock_reset_late", head + rows(0, 250) + rows(0, 50), advisor_cap, 1},
        {"clock_reset_early", head + rows(0, 30) + rows(0, 250), advisor_cap, 1},
        {"cap_inside_second_half", head + rows(0, 300), 250, 2},
        {"cap_far_inside_second_half", head + rows(0, 3000), 2600, 1},
        {"too_few", head + "0,1,2\n", advisor_cap, 1},
    };
    for (const auto& cs : cases) {
        const int stride = cs.text.size() > 20000 ? 997 : 7;
        for (const int parts : {2, 3, 4, max_split_parts}) {
            SCOPED_TRACE(::testing::Message() << cs.name << ", " << parts << " parts");
            EXPECT_EQ(differing_splits<table_reader>(cs.text, cs.cap, stride, cs.channels, parts), 0);
        }
    }
}
