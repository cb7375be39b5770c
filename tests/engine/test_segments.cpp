// The segment readers: the first segment with its time step and frequency
// step, later segments built from the retained half, their statistics, the
// count of samples taken, the checks of the amplitudes, and the end of the
// data.
#include "engine/advisor.h"
#include "engine/source/checks.h"
#include "engine/source/columns.h"
#include "engine/source/fan.h"
#include "engine/source/frames.h"
#include "engine/plan.h"
#include "engine/source/record.h"
#include "engine/segments.h"
#include "engine/spectral.h"
#include "opened_record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

// A read's outcome as one value: the failure's kind when it failed;
// otherwise none, with end telling the end of the data from a full segment.
struct read_outcome {
    bool end;
    fault kind;
};

bool operator==(const read_outcome& a, const read_outcome& b)
{
    return a.end == b.end && a.kind == b.kind;
}

bool operator!=(const read_outcome& a, const read_outcome& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& os, const read_outcome& o)
{
    return os << (o.end ? "end" : "not end") << ", fault " << static_cast<int>(o.kind);
}

constexpr read_outcome full_read{false, fault::none};
constexpr read_outcome end_read{true, fault::none};

read_outcome failed(fault kind)
{
    return read_outcome{false, kind};
}

read_outcome of(const read_result& r)
{
    return read_outcome{r.end, r.fail.kind};
}

struct Segments : ::testing::Test {
    std::FILE* f = nullptr;
    testsupport::opened_record rec;
    pair_source* src = nullptr;   // a pass over the record, from its start
    std::unique_ptr<segment> seg = std::make_unique<segment>();
    timing tm;
    plan p;

    void open(const std::string& text, std::int32_t nsegment)
    {
        if (f) std::fclose(f);
        f = testsupport::text_file(text);
        src = &rec.open(f);
        seg = std::make_unique<segment>();
        p = make_plan(nsegment, mean_removal::keep, window_kind::rect);
    }

    // Reads the first segment and then later ones while they come full;
    // returns each read's result.
    std::vector<read_result> read_through()
    {
        std::vector<read_result> out{read2(*src, p, *seg, tm)};
        while (of(out.back()) == full_read) {
            holddat(p, *seg);
            out.push_back(read3(*src, p, *seg));
        }
        return out;
    }

    void TearDown() override
    {
        if (f) std::fclose(f);
    }
};

// A record of the given amplitudes, 0.01 s apart, one pair per line.
std::string record_of(const std::vector<std::string>& amplitudes)
{
    std::string text;
    for (std::size_t q = 0; q < amplitudes.size(); ++q)
        text += std::to_string(static_cast<double>(q) * 0.01) + " " + amplitudes[q] + "\n";
    return text;
}

struct stats {
    double ave, grms, std_dev, kurt;
};

// The statistics of a set of values, worked in long double.
stats stats_of(const std::vector<float>& x)
{
    long double s1 = 0, s2 = 0, s4 = 0;
    for (float v : x) {
        const long double w = v;
        s1 += w;
        s2 += w * w;
        s4 += w * w * w * w;
    }
    const long double n = x.size();
    const long double ave = s1 / n;
    const long double var = s2 / n - ave * ave;
    return {static_cast<double>(ave), static_cast<double>(std::sqrt(s2 / n)),
            static_cast<double>(std::sqrt(var)), static_cast<double>(s4 / (var * var * n))};
}

}  // namespace

TEST_F(Segments, FirstSegmentSetsTheStepsFromItsFirstAndLastTime)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5 6\n", 4);
    const read_result r = read2(*src, p, *seg, tm);
    EXPECT_EQ(of(r), full_read);
    EXPECT_FALSE(r.fscanf_error);
    EXPECT_EQ(seg->ns, 4);
    EXPECT_EQ(seg->nread, 4);
    EXPECT_EQ(tm.time1, 0.0);
    EXPECT_EQ(tm.time, 0.3);
    EXPECT_DOUBLE_EQ(tm.dt, 0.1);
    EXPECT_DOUBLE_EQ(tm.sr, 10.0);
    EXPECT_DOUBLE_EQ(tm.dur, 0.3);
    // 1/((N-1) dt), not 1/(N dt).
    EXPECT_DOUBLE_EQ(tm.df, 1.0 / 0.3);
    EXPECT_EQ(seg->ave, 2.5);
    EXPECT_DOUBLE_EQ(seg->grms, std::sqrt(7.5));
    EXPECT_DOUBLE_EQ(seg->std_dev, std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(seg->kurt, (1 + 16 + 81 + 256) / (1.25 * 1.25 * 4));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(seg->y[t].re, static_cast<float>(t + 1));
        EXPECT_EQ(seg->y[t].im, 0.0f);
    }
}

TEST_F(Segments, LaterSegmentsCarryTheRawHalfAndUseItsMean)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5 6\n0.6 7\n", 4);
    ASSERT_EQ(of(read2(*src, p, *seg, tm)), full_read);
    holddat(p, *seg);
    // Conditioning and transform of the first segment must not reach the
    // next one.
    auto sp = std::make_unique<spectrum>();
    auto tb = std::make_unique<tables>();
    clear(*sp);
    make_tables(4, *tb);
    transform(make_plan(4, mean_removal::remove, window_kind::hann), *tb, seg->ave, seg->y, *sp);
    EXPECT_EQ(of(read3(*src, p, *seg)), full_read);
    EXPECT_EQ(seg->ns, 2);
    EXPECT_EQ(seg->nread, 6);
    const float want[] = {3, 4, 5, 6};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(seg->y[t].re, want[t]) << t;
        EXPECT_EQ(seg->y[t].im, 0.0f) << t;
    }
    // The statistics are those of the retained half, 3 and 4.
    EXPECT_EQ(seg->ave, 3.5);
    EXPECT_NEAR(seg->std_dev, 0.5, 1e-12);
    EXPECT_EQ(tm.time, 0.3);   // the time base is the first segment's
    holddat(p, *seg);
    // One sample left over: not a half segment, so the data end.
    EXPECT_EQ(of(read3(*src, p, *seg)), end_read);
    EXPECT_EQ(seg->ns, 1);
    EXPECT_EQ(seg->nread, 7);
}

TEST_F(Segments, TrailingTimeAddsASampleOfZero)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5", 4);
    ASSERT_EQ(of(read2(*src, p, *seg, tm)), full_read);
    holddat(p, *seg);
    EXPECT_EQ(of(read3(*src, p, *seg)), full_read);
    EXPECT_EQ(seg->y[2].re, 5.0f);
    EXPECT_EQ(seg->y[3].re, 0.0f);
    EXPECT_EQ(seg->nread, 6);
    holddat(p, *seg);
    EXPECT_EQ(of(read3(*src, p, *seg)), end_read);
    EXPECT_EQ(seg->ns, 0);
    EXPECT_EQ(seg->nread, 6);
}

TEST_F(Segments, TrailingTimeInTheFirstSegment)
{
    // The half pair fills the last slot of the first segment with 0, and
    // its time closes the segment.
    open("0 4\n0.1 4\n0.2 4\n0.3", 4);
    EXPECT_EQ(of(read2(*src, p, *seg, tm)), full_read);
    EXPECT_EQ(seg->y[3].re, 0.0f);
    EXPECT_EQ(tm.time, 0.3);
    EXPECT_EQ(seg->ave, 3.0);
    EXPECT_EQ(seg->nread, 4);
}

TEST_F(Segments, ShortFirstSegmentEndsTheDataAndSetsNoSteps)
{
    open("0 1\n0.1 2\n0.2 3\n", 4);
    tm.df = 123.0;
    const read_result r = read2(*src, p, *seg, tm);
    EXPECT_EQ(of(r), end_read);
    EXPECT_FALSE(r.fscanf_error);
    EXPECT_EQ(seg->ns, 3);
    EXPECT_EQ(seg->nread, 3);
    EXPECT_EQ(tm.df, 0.0);
    EXPECT_EQ(tm.dt, 0.0);
}

TEST_F(Segments, NoValueAtTheStartIsReported)
{
    for (const char* text : {"", "time accel\n0 1\n0.1 2\n"}) {
        SCOPED_TRACE(text);
        open(text, 4);
        const read_result r = read2(*src, p, *seg, tm);
        EXPECT_TRUE(r.fscanf_error);
        EXPECT_EQ(of(r), end_read);
        // The first slot counts even when nothing was converted into it.
        EXPECT_EQ(seg->ns, 1);
    }
}

TEST_F(Segments, FirstSegmentWhoseLastTimeEqualsItsFirst)
{
    struct c {
        const char* name;
        std::string text;
        read_outcome want;
    };
    const c cases[] = {
        {"all_equal", "1 1\n1 2\n1 3\n1 4\n1 5\n", failed(fault::first_segment_flat)},
        {"back_to_the_start", "0 1\n0.5 2\n0.2 3\n0 4\n", failed(fault::first_segment_flat)},
        {"advancing", "0 1\n0 2\n0 3\n0.1 4\n", full_read},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        open(cs.text, 4);
        EXPECT_EQ(of(read2(*src, p, *seg, tm)), cs.want);
        EXPECT_EQ(seg->ns, 4);
    }
}

TEST_F(Segments, TwoSampleSegments)
{
    struct c {
        const char* name;
        std::string text;
        std::vector<read_outcome> reads;
    };
    const read_outcome ns_error = failed(fault::ns_error);
    const c cases[] = {
        // A later segment of one new sample has no statistics.
        {"third_sample", "0 1\n0.01 3\n0.02 5\n", {full_read, ns_error}},
        {"more_samples", "0 1\n0.01 3\n0.02 5\n0.03 7\n", {full_read, ns_error}},
        {"two_samples", "0 1\n0.01 3\n", {full_read, end_read}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        open(cs.text, 2);
        const auto got = read_through();
        ASSERT_EQ(got.size(), cs.reads.size());
        for (std::size_t q = 0; q < got.size(); ++q) EXPECT_EQ(of(got[q]), cs.reads[q]) << q;
        // The failure says how many samples the half held.
        if (got.back().fail) {
            EXPECT_EQ(got.back().fail.detail, 1);
        }
    }
}

TEST_F(Segments, StatisticsOfEachSegmentAndTheCountOfSamples)
{
    // 8 samples per segment over 44 samples: segment 1 summarises samples
    // 1-8, segment k > 1 its retained half, samples 4(k-1)+1 .. 4k.
    std::vector<float> x;
    std::vector<std::string> text;
    for (int q = 0; q < 44; ++q) {
        const float v = static_cast<float>((q * q) % 11) * 0.25f - static_cast<float>(q % 3);
        x.push_back(v);
        text.push_back(std::to_string(v));
    }
    open(record_of(text), 8);
    ASSERT_EQ(of(read2(*src, p, *seg, tm)), full_read);
    std::vector<stats> want{stats_of({x.begin(), x.begin() + 8})};
    std::vector<stats> got{{seg->ave, seg->grms, seg->std_dev, seg->kurt}};
    EXPECT_EQ(seg->nread, 8);
    for (int k = 2;; ++k) {
        holddat(p, *seg);
        const read_result r = read3(*src, p, *seg);
        if (of(r) != full_read) {
            EXPECT_EQ(of(r), end_read);
            EXPECT_EQ(k, 11);   // samples 41-44 fill only half a segment
            EXPECT_EQ(seg->nread, 44);
            break;
        }
        EXPECT_EQ(seg->nread, 8 + 4 * (k - 1));
        for (int t = 0; t < 8; ++t) ASSERT_EQ(seg->y[t].re, x[4 * (k - 1) + t]) << k << " " << t;
        want.push_back(stats_of({x.begin() + 4 * (k - 1), x.begin() + 4 * k}));
        got.push_back({seg->ave, seg->grms, seg->std_dev, seg->kurt});
    }
    ASSERT_EQ(got.size(), 10u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_NEAR(got[k].ave, want[k].ave, 1e-12);
        EXPECT_NEAR(got[k].grms, want[k].grms, 1e-12);
        EXPECT_NEAR(got[k].std_dev, want[k].std_dev, 1e-9);
        EXPECT_NEAR(got[k].kurt, want[k].kurt, 1e-9 * want[k].kurt);
    }
}

TEST_F(Segments, AmplitudeNotFiniteInSinglePrecision)
{
    // The bad value at sample `at` of 24, with 4 samples per segment: in the
    // first segment, in the first later one, and further on.
    struct c {
        const char* value;
        int at;
        std::size_t reads;   // reads made, the last one failing
    };
    const c cases[] = {
        {"nan", 1, 1},   {"inf", 3, 1},   {"-inf", 4, 1},  {"1e39", 2, 1},
        {"NaN", 5, 2},   {"-1e39", 6, 2}, {"1e39", 9, 4},  {"INF", 24, 11},
        {"3.5e38", 15, 7},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(::testing::Message() << cs.value << " at " << cs.at);
        std::vector<std::string> a;
        for (int q = 1; q <= 24; ++q) a.push_back(q == cs.at ? cs.value : std::to_string(q));
        open(record_of(a), 4);
        const auto got = read_through();
        ASSERT_EQ(got.size(), cs.reads);
        const read_result& r = got.back();
        EXPECT_EQ(of(r), failed(fault::amplitude_not_finite));
        EXPECT_EQ(r.fail.sample, cs.at);
        EXPECT_EQ(r.fail.line, cs.at);
    }
    // The largest single-precision value is finite.
    open(record_of({"1", "3.4028234e38", "2", "3"}), 4);
    EXPECT_EQ(of(read2(*src, p, *seg, tm)), full_read);
}

TEST_F(Segments, ReadErrorIsNotTheEndOfTheData)
{
    // However much was read before it, a read error ends the reading as a
    // failure: no read reports the end of the data.
    const char* cases[] = {
        "",
        "0 1\n0.1 2\n",
        "0 1\n0.1 2\n0.2 3\n0.3 4\n",
        "0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5 6\n0.6 7\n",
        "0 1\n0.1 2\n0.2 3\n0.3 4\n0.4",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        if (f) std::fclose(f);
        f = testsupport::failing_file(text);
        if (!f) GTEST_SKIP() << "no failing stream on this C library";
        src = &rec.open(f);
        seg = std::make_unique<segment>();
        p = make_plan(4, mean_removal::keep, window_kind::rect);
        const auto got = read_through();
        EXPECT_EQ(of(got.back()), failed(fault::read_error));
        EXPECT_GE(got.back().fail.sample, 1);
        for (std::size_t q = 0; q + 1 < got.size(); ++q) EXPECT_EQ(of(got[q]), full_read) << q;
    }
}

TEST_F(Segments, NumberTooLongInALaterSegment)
{
    std::string text;
    int pairs = 0;
    while (text.size() < text_pairs::bufcap - text_pairs::lookahead - 100) {
        text += std::to_string(pairs++) + " 1\n";
    }
    text += "1e6 1." + std::string(70000, '0') + "\n";
    open(text, 16);
    const auto got = read_through();
    ASSERT_GT(got.size(), 2u);
    EXPECT_EQ(of(got.back()), failed(fault::too_long));
    EXPECT_EQ(got.back().fail.sample, pairs + 1);
    EXPECT_EQ(got.back().fail.line, pairs + 1);
}

// ---------------------------------------------------------------------------
// The record read once: the times checked and counted as the segment reader
// takes them, and several channels read from one table.

namespace {

// The segment reads of a whole record from src: read2, then read3 while the
// segments come full. Each read's result (its failure with sample and line),
// and the samples of every full segment.
struct pass_log {
    std::vector<read_result> reads;
    std::vector<float> samples;
    std::vector<double> stats;   // ave, grms of each full segment
    std::int64_t nread = 0;
};

pass_log segment_pass(spectrel::pair_source& src, std::int32_t n)
{
    pass_log log;
    auto seg = std::make_unique<segment>();
    timing tm;
    const plan p = make_plan(n, mean_removal::remove, window_kind::hann);
    log.reads.push_back(read2(src, p, *seg, tm));
    while (of(log.reads.back()) == full_read) {
        for (std::int32_t q = 0; q < n; ++q) log.samples.push_back(seg->y[q].re);
        log.stats.push_back(seg->ave);
        log.stats.push_back(seg->grms);
        holddat(p, *seg);
        log.reads.push_back(read3(src, p, *seg));
    }
    log.nread = seg->nread;
    return log;
}

void expect_same(const pass_log& a, const pass_log& b)
{
    ASSERT_EQ(a.reads.size(), b.reads.size());
    for (std::size_t q = 0; q < a.reads.size(); ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(of(a.reads[q]), of(b.reads[q]));
        EXPECT_EQ(a.reads[q].fail.sample, b.reads[q].fail.sample);
        EXPECT_EQ(a.reads[q].fail.line, b.reads[q].fail.line);
        EXPECT_EQ(a.reads[q].fail.detail, b.reads[q].fail.detail);
    }
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.stats, b.stats);
    EXPECT_EQ(a.nread, b.nread);
}

}  // namespace

// checked_pairs makes the advisor's checks of the times, with its sample
// and line, and keeps its figures, while the segment reader reads; a clean
// record's segments are those of the source read alone.
TEST(OnePass, CheckedPairsMakeTheAdvisorsChecksOnTheWay)
{
    const std::string rows = "0.3 1\n0.4 2\n0.5 3\n0.6 4\n0.7 5\n0.8 6\n";
    const char* const texts[] = {
        "0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n",            // clean, a partial segment at the end
        "0 1\n0.1 2\n0.1 3\n0.3 4\n0.4 5\n0.4 6\n",     // equal neighbours are not backwards
        "0 1\n0.1 2\n0.2",                               // a last time without its amplitude
        "0 1 0.1 2\n0.2 3 0.3 4 0.4\n5 0.5 6\n",         // pairs across lines
        "0 1\n0.1 2\n0.05 3\n0.3 4\n",                   // backwards in the first segment
        "nan 1\n0.1 2\n0.2 3\n0.3 4\n",                  // the first time
        "0 1\n0.1 2\n0.2 3\n",                           // short
        "1 1\n1 2\n1 3\n1 4\n1 5\n",                     // no advance
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    cases.push_back("0 1\n0.1 2\n0.2 3\n" + rows + "inf 9\n0.9 1\n");    // in a later segment
    cases.push_back("0 1\n0.1 2\n0.2 3\n" + rows + "0.75 9\n0.9 1\n");   // backwards later
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // The advisor's pass over the record.
        std::FILE* a = testsupport::text_file(text);
        auto adv_src = std::make_unique<text_pairs>();
        adv_src->start(a);
        record_figures fig;
        const failure want = advise(*adv_src, fig);
        std::fclose(a);

        std::FILE* f = testsupport::text_file(text);
        auto plain = std::make_unique<text_pairs>();
        plain->start(f);
        auto checked = std::make_unique<checked_pairs>();
        checked->start(*plain);
        const pass_log got = segment_pass(*checked, 4);
        std::fclose(f);

        switch (want.kind) {
        case fault::time_not_finite:
        case fault::time_backwards:
            EXPECT_EQ(checked->status(), want.kind);
            EXPECT_EQ(checked->sample(), want.sample);
            EXPECT_EQ(checked->line(), want.line);
            // The data end at the failed sample.
            EXPECT_EQ(of(got.reads.back()), end_read);
            // (The first slot of a segment counts even when it is empty.)
            EXPECT_EQ(got.nread, want.sample == 1 ? 1 : want.sample - 1);
            break;
        case fault::too_few:
            ADD_FAILURE() << "no case has fewer than two samples";
            break;
        case fault::no_advance:
            EXPECT_EQ(checked->status(), fault::none);
            EXPECT_EQ(checked->first_time(), checked->last_time());
            break;
        default:
            EXPECT_EQ(want.kind, fault::none);
            EXPECT_EQ(checked->status(), fault::none);
            EXPECT_EQ(checked->count(), fig.N);
            EXPECT_EQ(checked->first_time(), fig.t_first);
            EXPECT_EQ(checked->last_time(), fig.t_last);
            EXPECT_EQ(got.nread, fig.N);
            // The same segments as the source read alone.
            std::FILE* g = testsupport::text_file(text);
            auto alone = std::make_unique<text_pairs>();
            alone->start(g);
            expect_same(got, segment_pass(*alone, 4));
            std::fclose(g);
        }
    }
}

// channel_fan reads a table once and gives each channel the segments, the
// statistics, the failures and their lines of a reader of that column
// alone.
TEST(OnePass, ChannelFanGivesEachChannelItsColumnAlone)
{
    std::string clean = "time,a,b,c\n";
    for (int k = 0; k < 37; ++k) {
        clean += std::to_string(k * 0.5) + "," + std::to_string(std::sin(0.3 * k)) + "," +
                 std::to_string(2.0 - 0.1 * k) + "," + std::to_string((k * k) % 13) + "\n";
        if (k == 11) clean += "# a comment\n\n";
    }
    const std::size_t cut = clean.find("\n", clean.find("\n9.500000,") + 1) + 1;   // after sample 20
    ASSERT_NE(clean.find("\n9.500000,"), std::string::npos);
    struct c {
        const char* name;
        std::string text;
        int culprit;   // the column whose defect stops the table, or 0
    };
    const c cases[] = {
        {"clean", clean, 0},
        {"nan in b", clean.substr(0, cut) + "10.0,1,nan,3\n" + clean.substr(cut), 3},
        {"1e39 in c", clean.substr(0, cut) + "10.0,1,2,1e39\n" + clean.substr(cut), 4},
        {"bad line", clean.substr(0, cut) + "10.0,1,2\n" + clean.substr(cut), 4},
        {"short", clean.substr(0, clean.find("\n3.000000,") + 1), 0},
    };
    const int cols[] = {2, 3, 4};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::FILE* f = testsupport::text_file(cs.text);
        auto table = std::make_unique<column_pairs>();
        table->start(f, 1, cols, 3, 0.0);
        table->prime();
        EXPECT_EQ(table->header(), "time,a,b,c");
        auto fan = std::make_unique<channel_fan>();
        fan->start(*table, *table, 3);

        // All channels in step, as the command line reads them.
        const plan p = make_plan(8, mean_removal::remove, window_kind::hann);
        std::vector<pass_log> logs(3);
        std::vector<std::unique_ptr<segment>> segs;
        for (int k = 0; k < 3; ++k) segs.push_back(std::make_unique<segment>());
        timing tm;
        for (bool first = true, going = true; going; first = false) {
            fan->fill(first ? p.nsegment : p.nhs);
            for (int k = 0; k < 3; ++k) {
                pass_log& log = logs[static_cast<std::size_t>(k)];
                segment& seg = *segs[static_cast<std::size_t>(k)];
                log.reads.push_back(first ? read2(fan->channel(k), p, seg, tm) : read3(fan->channel(k), p, seg));
                log.nread = seg.nread;
                if (of(log.reads.back()) != full_read) {
                    going = false;
                    continue;
                }
                for (std::int32_t q = 0; q < p.nsegment; ++q) log.samples.push_back(seg.y[q].re);
                log.stats.push_back(seg.ave);
                log.stats.push_back(seg.grms);
                holddat(p, seg);
            }
        }
        std::fclose(f);

        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(cols[k]);
            std::FILE* g = testsupport::text_file(cs.text);
            auto alone = std::make_unique<column_pairs>();
            alone->start(g, 1, cols[k], 0.0);
            const pass_log want = segment_pass(*alone, 8);
            std::fclose(g);
            const pass_log& got = logs[static_cast<std::size_t>(k)];
            if (cs.culprit == 0 || cs.culprit == cols[k]) {
                expect_same(got, want);
                continue;
            }
            // The table stopped for another column: this one's reads are
            // the first of its reads alone.
            ASSERT_LT(got.reads.size(), want.reads.size());
            for (std::size_t q = 0; q + 1 < got.reads.size(); ++q) EXPECT_EQ(of(got.reads[q]), of(want.reads[q]));
            ASSERT_LE(got.samples.size(), want.samples.size());
            EXPECT_EQ(got.samples, std::vector<float>(want.samples.begin(),
                                                      want.samples.begin() + static_cast<std::ptrdiff_t>(got.samples.size())));
            EXPECT_GE(got.samples.size(), 16u);
        }
        if (std::string(cs.name) == "bad line") {
            EXPECT_EQ(table->failure(), fault::bad_line);
            EXPECT_EQ(fan->channel(0).failure(), fault::bad_line);
        }
    }
}

namespace {

// What a source gives, read through to the end: each pair's time and
// amplitude bits, where the data ended, and the failure.
// (From spans: only the time of each span's last pair is known; the others
// are left NaN and not compared.)
struct drained {
    std::vector<double> times;
    std::vector<std::uint32_t> bits;
    fault why = fault::none;
    bool operator==(const drained& o) const
    {
        if (bits != o.bits || why != o.why || times.size() != o.times.size()) return false;
        for (std::size_t q = 0; q < times.size(); ++q)
            if (!std::isnan(times[q]) && !std::isnan(o.times[q]) && times[q] != o.times[q]) return false;
        return true;
    }
};

std::uint32_t bits_of(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// By read(), one pair at a time.
drained by_pairs(pair_source& s)
{
    drained d;
    double t = 0.0;
    float a = 0.0f;
    while (s.read(t, a) != 0) {
        d.times.push_back(t);
        d.bits.push_back(bits_of(a));
    }
    d.why = s.failure();
    return d;
}

// By read_span(), `chunk` pairs asked at a time, into slots two floats
// apart; every span must end where its contract says (n pairs, after an
// amplitude that is not finite, or at the end of the data), and leave the
// slots after it alone.
drained by_spans(pair_source& s, std::int32_t chunk)
{
    drained d;
    std::vector<float> slots(2 * static_cast<std::size_t>(chunk) + 2);
    for (;;) {
        std::fill(slots.begin(), slots.end(), -7.0f);
        double t = -1.0;
        const std::int32_t got = s.read_span(slots.data(), 2, chunk, t);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, chunk);
        for (std::int32_t q = 0; q < got; ++q) {
            d.bits.push_back(bits_of(slots[2 * static_cast<std::size_t>(q)]));
            if (q + 1 < got) {
                EXPECT_TRUE(std::isfinite(slots[2 * static_cast<std::size_t>(q)]));
            }
        }
        for (std::size_t q = 2 * static_cast<std::size_t>(got); q < slots.size(); ++q) EXPECT_EQ(slots[q], -7.0f);
        // The time of each pair is the last one's of a span of one.
        if (got > 0) {
            d.times.resize(d.bits.size(), std::nan(""));
            d.times.back() = t;
        }
        if (got == 0) break;
        if (got < chunk && std::isfinite(slots[2 * static_cast<std::size_t>(got - 1)])) {
            // The data ended: nothing more comes.
            EXPECT_EQ(s.read_span(slots.data(), 2, chunk, t), 0);
            break;
        }
    }
    d.why = s.failure();
    return d;
}

// A raw record of float32 frames of `channels` channels: value v(k, c),
// with a NaN at frame nan_at (channel nan_channel) when nan_at >= 0, cut
// `cut` bytes short of its last frame.
std::FILE* raw_record(std::int64_t frames, int channels, std::int64_t nan_at, int nan_channel, int cut,
                      std::int64_t& size)
{
    std::FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::vector<float> v;
    for (std::int64_t k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c) {
            v.push_back(static_cast<float>(std::sin(0.01 * static_cast<double>(k)) * (c + 1)));
            if (k == nan_at && c == nan_channel) v.back() = std::nanf("");
        }
    }
    size = frames * channels * 4 - cut;
    std::fwrite(v.data(), 1, static_cast<std::size_t>(size), f);
    std::rewind(f);
    return f;
}

}  // namespace

// A span read gives what as many reads one at a time give, for a record of
// frames (across its blocks, a channel picked, a NaN, a frame cut short, a
// pipe's worth of failure), the checks passing it through, and the channel
// fan's channels; whatever the span asked.
TEST(SpanReads, SameAsReadsOneAtATime)
{
    struct c {
        const char* name;
        std::int64_t frames;
        int channels;
        int pick;             // the channel read (from 1)
        std::int64_t nan_at;  // -1: none
        int nan_channel;
        int cut;              // bytes missing from the last frame
    };
    const c cases[] = {
        {"one channel, blocks", 40000, 1, 1, -1, 0, 0},
        {"nan on a block edge", 40000, 1, 1, 16384, 0, 0},
        {"nan first", 40000, 1, 1, 0, 0, 0},
        {"nan last", 40000, 1, 1, 39999, 0, 0},
        {"third of three, nan in it", 20000, 3, 3, 12345, 2, 0},
        {"first of three, nan in another", 20000, 3, 1, 12345, 2, 0},
        {"cut short", 20001, 2, 2, -1, 0, 3},
    };
    const std::int32_t chunks[] = {1, 7, 4096, 65536};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::int64_t size = 0;
        std::FILE* f = raw_record(cs.frames, cs.channels, cs.nan_at, cs.nan_channel, cs.cut, size);
        ASSERT_NE(f, nullptr);
        raw_layout layout;
        layout.rate = 3.0;
        layout.channels = cs.channels;
        auto raw = std::make_unique<raw_frames>();
        // A file cut short is refused by open(): as a pipe, its end shows
        // while it is read.
        ASSERT_FALSE(raw->open(f, cs.cut > 0 ? -1 : size, layout));
        ASSERT_FALSE(raw->pick(&cs.pick, 1));
        const drained want = by_pairs(*raw);
        EXPECT_EQ(want.why, cs.cut > 0 ? fault::told : fault::none);
        for (const std::int32_t chunk : chunks) {
            SCOPED_TRACE(chunk);
            ASSERT_FALSE(raw->rewind());
            EXPECT_TRUE(by_spans(*raw, chunk) == want);

            // Through the checks, from the first sample (read() for it).
            ASSERT_FALSE(raw->rewind());
            auto checker = std::make_unique<checked_pairs>();
            record_checks checks;
            checks.even = true;
            checker->start(*raw, checks);
            EXPECT_TRUE(by_spans(*checker, chunk) == want);
            EXPECT_EQ(checker->count(), static_cast<std::int64_t>(want.bits.size()));
            EXPECT_EQ(checker->last_time(), want.times.empty() ? 0.0 : want.times.back());
            EXPECT_EQ(checker->status(), fault::none);
        }
        std::fclose(f);
    }
}

// The channel fan fills its rows from a record of frames in blocks, from
// the reader itself or through the checks (its first row read alone): each
// channel the same as that channel picked alone and read one pair at a
// time, whether the fan's channels are read a pair or a span at a time.
TEST(SpanReads, ChannelFanChannelsSameAsReadsOneAtATime)
{
    for (const int cut : {0, 5}) {
        SCOPED_TRACE(cut);
        std::int64_t size = 0;
        std::FILE* f = raw_record(9000, 3, 1700, 1, cut, size);
        ASSERT_NE(f, nullptr);
        raw_layout layout;
        layout.rate = 8.0;
        layout.channels = 3;
        const std::int64_t known = cut > 0 ? -1 : size;
        auto raw = std::make_unique<raw_frames>();
        auto alone = std::make_unique<raw_frames>();
        auto checker = std::make_unique<checked_pairs>();
        record_checks checks;
        checks.even = true;
        auto fan = std::make_unique<channel_fan>();
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // Channel k alone, one pair at a time.
            std::rewind(f);
            ASSERT_FALSE(alone->open(f, known, layout));
            const int pick = k + 1;
            ASSERT_FALSE(alone->pick(&pick, 1));
            const drained want = by_pairs(*alone);
            // Cut short, the frames of the first block come, then the failure.
            EXPECT_EQ(want.bits.size(), cut > 0 ? 16384u / 3 : 9000u);
            EXPECT_EQ(want.why, cut > 0 ? fault::told : fault::none);
            std::rewind(f);
            // Cut short: read as a pipe, its end a failure found as it is read.
            ASSERT_FALSE(raw->open(f, known, layout));
            ASSERT_FALSE(raw->pick(nullptr, 0));
            // Fills of 1024 rows: the last ones short (the data end in them);
            // chunk 0 reads the channel a pair at a time.
            for (const bool checked : {false, true})
                for (const std::int32_t chunk : {0, 1, 100, 1024, 2048}) {
                    SCOPED_TRACE(::testing::Message() << (checked ? "checked " : "") << chunk);
                    ASSERT_FALSE(raw->rewind());
                    if (checked) checker->start(*raw, checks);
                    fan->start(checked ? static_cast<pair_source&>(*checker) : *raw, *raw, 3);
                    fan->prefault(1024);
                    drained got;
                    for (int fill = 0; fill < 10; ++fill) {
                        fan->fill(1024);
                        const drained d = chunk == 0 ? by_pairs(fan->channel(k)) : by_spans(fan->channel(k), chunk);
                        got.times.insert(got.times.end(), d.times.begin(), d.times.end());
                        got.bits.insert(got.bits.end(), d.bits.begin(), d.bits.end());
                        got.why = d.why;
                    }
                    EXPECT_TRUE(got == want);
                    if (checked) {
                        EXPECT_EQ(checker->count(), static_cast<std::int64_t>(want.bits.size()));
                        EXPECT_EQ(checker->last_time(), want.times.back());
                        EXPECT_EQ(checker->status(), fault::none);
                    }
                }
        }
        std::fclose(f);
    }
}
