// The segment-size advisor: the record figures, the table of choices, and
// the checks of the time stamps.
#include "engine/advisor.h"
#include "engine/source/record.h"
#include "opened_record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using namespace spectrel;

namespace {

// Holds the outcome of one scan together with the figures it filled in, so that a test can check
// after a failure that the figures were left empty.
struct advised {
    failure res;
    record_figures fig;
};

advised advise_text(const std::string& text)
{
    testsupport::opened_record rec;
    std::FILE* f = testsupport::text_file(text);
    advised a;
    a.res = advise(rec.open(f), a.fig);
    std::fclose(f);
    return a;
}

// A record of count samples step apart, amplitudes 0, 1, 2, 0, ...
std::string record_of(int count, double step)
{
    std::string text;
    char line[64];
    for (int q = 0; q < count; ++q) {
        // Six decimals keep the steps used here exact in the text: sample 999 at step 0.001 is
        // written 0.999000 and reads back as the double nearest 0.999, which lets the tests
        // compare times with EXPECT_EQ. A step far below a millionth would print runs of equal
        // times.
        std::snprintf(line, sizeof line, "%.6f %d\n", q * step, q % 3);
        text += line;
    }
    return text;
}

advised advise_on(int count, double step)
{
    return advise_text(record_of(count, step));
}

// A row as the dialogue prints it.
std::string row_text(const advice_row& w)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d/%10.3f/%d/%d/%d/%10.4f/%10.4f", w.choice, w.df, w.L, w.S, w.D,
                  w.duration, w.E);
    return buf;
}

}  // namespace

TEST(Advisor, ThousandSamplesGiveTheSevenRowTable)
{
    const advised a = advise_on(1000, 0.001);
    ASSERT_EQ(a.res.kind, fault::none);
    EXPECT_EQ(a.fig.t_first, 0.0);
    EXPECT_EQ(a.fig.t_last, 0.999);
    EXPECT_EQ(a.fig.N, 1000);
    EXPECT_EQ(a.fig.T, 0.999);
    // The time step is by N, not N - 1.
    EXPECT_EQ(a.fig.h, 0.999 / 1000);
    EXPECT_EQ(a.fig.r, 1.0 / (0.999 / 1000));
    char figures[128];
    std::snprintf(figures, sizeof figures, "%11.4f %11.6f %11.3f", a.fig.T, a.fig.h, a.fig.r);
    EXPECT_STREQ(figures, "     0.9990    0.000999    1001.001");

    // The rows follow from N = 1000 and h = 0.000999. The first has L = 512, the largest power of
    // two not above 1000; then S = N / L in whole numbers, D = 2 S, df = 1 / (L h), duration = S L
    // h and E = sqrt(L / N). For L = 256 that is S = 3, D = 6, df = 3.910, duration 768 * 0.000999
    // = 0.7672 and E = sqrt(0.256) = 0.5060.
    const char* want[] = {
        "1/     1.955/512/1/2/    0.5115/    0.7155",
        "2/     3.910/256/3/6/    0.7672/    0.5060",
        "3/     7.820/128/7/14/    0.8951/    0.3578",
        "4/    15.641/64/15/30/    0.9590/    0.2530",
        "5/    31.281/32/31/62/    0.9910/    0.1789",
        "6/    62.563/16/62/124/    0.9910/    0.1265",
        "7/   125.125/8/125/250/    0.9990/    0.0894",
    };
    ASSERT_EQ(a.fig.nrows, 7);
    for (int q = 0; q < 7; ++q) EXPECT_EQ(row_text(a.fig.rows[q]), want[q]) << q;
}

TEST(Advisor, FirstRowAndRowCountAcrossRecordLengths)
{
    struct c {
        int count;
        int first;
        int rows;
    };
    // The counts sit on both sides of the bounds. Rows go down to L = 8, so 16 samples give two
    // rows (16 and 8) while 8 to 15 give one; 1023 samples start at 512 and 1024 at 1024. L is
    // capped at 65536, which gives 14 rows (2^16 down to 2^3) for 131072 samples as well.
    const c cases[] = {
        {2, 2, 1}, {3, 2, 1}, {4, 4, 1}, {7, 4, 1}, {8, 8, 1}, {15, 8, 1},
        {16, 16, 2}, {1023, 512, 7}, {1024, 1024, 8}, {1025, 1024, 8},
        {65536, 65536, 14}, {131071, 65536, 14}, {131072, 65536, 14},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.count);
        const advised a = advise_on(cs.count, 0.01);
        ASSERT_EQ(a.res.kind, fault::none);
        EXPECT_EQ(a.fig.rows[0].L, cs.first);
        EXPECT_EQ(a.fig.nrows, cs.rows);
        EXPECT_EQ(a.fig.N, cs.count);
        // The rows halve the segment and number themselves from 1.
        for (int q = 0; q < a.fig.nrows; ++q) {
            EXPECT_EQ(a.fig.rows[q].choice, q + 1);
            EXPECT_EQ(a.fig.rows[q].L, cs.first >> q);
        }
    }
}

TEST(Advisor, RecordOfAPowerOfTwoSamplesStartsWithThatLength)
{
    // The largest segment comes from ln(N)/ln 2, which must not fall just
    // short of the whole number when N is a power of two.
    for (int p = 1; p <= 17; ++p) {
        const int count = 1 << p;
        SCOPED_TRACE(count);
        EXPECT_EQ(advise_on(count, 0.001).fig.rows[0].L, std::min(count, 65536));
        // For p = 1 the count below would be one sample, too few for a table. For p = 10, 1023
        // samples must give 512, so a logarithm just under 10 that is rounded up shows here.
        if (p >= 2) {
            EXPECT_EQ(advise_on(count - 1, 0.001).fig.rows[0].L, count / 2);
        }
    }
}

TEST(Advisor, LongRecordsStartWithSeveralSegmentsOfTheLargestSize)
{
    // From 2^17 samples the first row keeps 65536 samples per segment and
    // counts 2^p / 65536 segments (2^p the largest power of two not above
    // N), with 2 degrees of freedom.
    struct c {
        int count;
        int segments;
    };
    // 200000 samples hold three whole segments of 65536, yet the first row counts two, because
    // 131072 is the largest power of two within them. Likewise 600000 gives 524288 / 65536 = 8 and
    // not 9.
    const c cases[] = {{131072, 2}, {200000, 2}, {262143, 2}, {262144, 4}, {600000, 8}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.count);
        const advised a = advise_on(cs.count, 0.001);
        ASSERT_EQ(a.res.kind, fault::none);
        const advice_row& w = a.fig.rows[0];
        EXPECT_EQ(w.L, 65536);
        EXPECT_EQ(w.S, cs.segments);
        EXPECT_EQ(w.D, 2);
        EXPECT_EQ(a.fig.rows[1].L, 32768);
        // The second row divides N itself: 200000 / 32768 = 6, where the power of two used for the
        // first row would give 4.
        EXPECT_EQ(a.fig.rows[1].S, cs.count / 32768);
    }
    const advised a = advise_on(200000, 0.001);
    // The prefix ends after D, so duration and E are not compared here.
    EXPECT_EQ(row_text(a.fig.rows[0]).substr(0, 23), "1/     0.015/65536/2/2/");
    EXPECT_EQ(row_text(a.fig.rows[1]).substr(0, 24), "2/     0.031/32768/6/12/");
}

TEST(Advisor, ChecksEveryTimeStamp)
{
    struct c {
        const char* name;
        std::string text;
        fault kind;
        std::int64_t sample;   // where the check failed (0: none)
        std::int64_t line;
    };
    const c cases[] = {
        {"nan_time", "0 1\n0.1 2\nnan 3\n0.3 4\n", fault::time_not_finite, 3, 3},
        {"inf_time", "0 1 0.1 2\n0.2 3 inf 4\n", fault::time_not_finite, 4, 2},
        {"negative_inf_time", "0 1\n0.1 2\n-inf 3\n", fault::time_not_finite, 3, 3},
        {"out_of_range_time", "0 1\n0.1 2\n0.2 3\n1e999 4\n", fault::time_not_finite, 4, 4},
        {"first_time_nan", "nan 1\n0.1 2\n0.2 3\n", fault::time_not_finite, 1, 1},
        {"first_time_inf", "\n\ninf 1\n0.1 2\n", fault::time_not_finite, 1, 3},
        // Three columns read as pairs: the third sample's time is 2, after 5.
        {"three_columns", "0 1 5\n0.1 2 6\n0.2 3 7\n", fault::time_backwards, 3, 2},
        {"clock_reset", "0 1\n0.1 2\n0.2 3\n0 4\n0.1 5\n", fault::time_backwards, 4, 4},
        {"last_half_pair_backwards", "0 1\n0.1 2\n0.05", fault::time_backwards, 3, 3},
        {"all_equal", "1 1\n1 2\n1 3\n", fault::no_advance, 0, 0},
        {"empty", "", fault::too_few, 0, 0},
        {"one_sample", "0 1\n", fault::too_few, 0, 0},
        {"header_only", "time accel\n0 1\n0.1 2\n", fault::too_few, 0, 0},
        {"one_time", "0\n", fault::too_few, 0, 0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const advised a = advise_text(cs.text);
        EXPECT_EQ(a.res.kind, cs.kind);
        if (cs.sample) {
            EXPECT_EQ(a.res.sample, cs.sample);
            EXPECT_EQ(a.res.line, cs.line);
        }
        // No table without good figures.
        EXPECT_EQ(a.fig.nrows, 0);
        EXPECT_EQ(a.fig.N, 0);
    }
}

TEST(Advisor, EqualNeighbouringTimesAreAllowed)
{
    struct c {
        const char* name;
        std::string text;
        int N;
        double t_last;
    };
    // A time without its amplitude at the end still counts: trailing_half_pair has N = 3 and ends
    // at 0.2. Repeated times are fine, at the end too, as long as the record advances somewhere.
    const c cases[] = {
        {"pairs_of_equal_times", "0 1\n0 2\n0.1 3\n0.1 4\n0.2 5\n0.2 6\n", 6, 0.2},
        {"equal_at_the_end", "0 1\n0.5 2\n0.5 3\n", 3, 0.5},
        {"two_samples", "0 1\n2.5 2\n", 2, 2.5},
        {"trailing_half_pair", "0 1\n0.1 2\n0.2", 3, 0.2},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const advised a = advise_text(cs.text);
        ASSERT_EQ(a.res.kind, fault::none);
        EXPECT_EQ(a.fig.N, cs.N);
        EXPECT_EQ(a.fig.t_first, 0.0);
        EXPECT_EQ(a.fig.t_last, cs.t_last);
        EXPECT_GE(a.fig.nrows, 1);
    }
}

TEST(Advisor, ReaderFailuresEndTheAdvice)
{
    {
        SCOPED_TRACE("read error");
        std::FILE* f = testsupport::failing_file("0 1\n0.1 2\n0.2 3\n");
        if (!f) GTEST_SKIP() << "no failing stream on this C library";
        testsupport::opened_record rec;
        record_figures fig;
        const failure res = advise(rec.open(f), fig);
        // The samples before the error do not make a record: the advice
        // ends with the error, not with a table of three samples.
        EXPECT_EQ(res.kind, fault::read_error);
        EXPECT_EQ(fig.nrows, 0);
        EXPECT_EQ(fig.N, 0);
        std::fclose(f);
    }
    {
        SCOPED_TRACE("read error at once");
        std::FILE* f = std::fopen("/", "rb");
        ASSERT_NE(f, nullptr);
        testsupport::opened_record rec;
        record_figures fig;
        const failure res = advise(rec.open(f), fig);
        EXPECT_EQ(res.kind, fault::read_error);
        EXPECT_EQ(res.sample, 1);
        std::fclose(f);
    }
    {
        SCOPED_TRACE("too long");
        // Pairs up to near the end of the reader's buffer, then a number
        // that runs past it.
        std::string text;
        int pairs = 0;
        while (text.size() < text_pairs::bufcap - text_pairs::lookahead - 100) {
            text += std::to_string(pairs++) + " 1\n";
        }
        text += "1." + std::string(70000, '0') + " 1\n";
        const advised a = advise_text(text);
        EXPECT_EQ(a.res.kind, fault::too_long);
        EXPECT_EQ(a.res.sample, pairs + 1);
        EXPECT_EQ(a.res.line, pairs + 1);
        EXPECT_EQ(a.fig.nrows, 0);
    }
}
