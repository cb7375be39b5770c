// The segment readers: the first segment with its time step and frequency
// step, later segments built from the retained half, their statistics, the
// count of samples taken, the checks of the amplitudes, and the end of the
// data.
#include "plan.h"
#include "record.h"
#include "segments.h"
#include "spectral.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

struct Segments : ::testing::Test {
    std::FILE* f = nullptr;
    std::unique_ptr<text_pairs> src = std::make_unique<text_pairs>();
    std::unique_ptr<segment> seg = std::make_unique<segment>();
    timing tm;
    plan p;

    void open(const std::string& text, std::int32_t nsegment)
    {
        if (f) std::fclose(f);
        f = testsupport::text_file(text);
        src->start(f);
        seg = std::make_unique<segment>();
        p = make_plan(nsegment, 0, 1);
    }

    // Reads the first segment and then later ones while they come full;
    // returns the status of each read.
    std::vector<read_result> read_through()
    {
        std::vector<read_result> out{read2(*src, p, *seg, tm)};
        while (out.back().status == read_status::full) {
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
    EXPECT_EQ(r.status, read_status::full);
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
    ASSERT_EQ(read2(*src, p, *seg, tm).status, read_status::full);
    holddat(p, *seg);
    // Conditioning and transform of the first segment must not reach the
    // next one.
    auto sp = std::make_unique<spectrum>();
    clear(*sp);
    transform(make_plan(4, 1, 2), seg->ave, seg->y, *sp);
    EXPECT_EQ(read3(*src, p, *seg).status, read_status::full);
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
    EXPECT_EQ(read3(*src, p, *seg).status, read_status::end);
    EXPECT_EQ(seg->ns, 1);
    EXPECT_EQ(seg->nread, 7);
}

TEST_F(Segments, TrailingTimeAddsASampleOfZero)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5", 4);
    ASSERT_EQ(read2(*src, p, *seg, tm).status, read_status::full);
    holddat(p, *seg);
    EXPECT_EQ(read3(*src, p, *seg).status, read_status::full);
    EXPECT_EQ(seg->y[2].re, 5.0f);
    EXPECT_EQ(seg->y[3].re, 0.0f);
    EXPECT_EQ(seg->nread, 6);
    holddat(p, *seg);
    EXPECT_EQ(read3(*src, p, *seg).status, read_status::end);
    EXPECT_EQ(seg->ns, 0);
    EXPECT_EQ(seg->nread, 6);
}

TEST_F(Segments, TrailingTimeInTheFirstSegment)
{
    // The half pair fills the last slot of the first segment with 0, and
    // its time closes the segment.
    open("0 4\n0.1 4\n0.2 4\n0.3", 4);
    EXPECT_EQ(read2(*src, p, *seg, tm).status, read_status::full);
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
    EXPECT_EQ(r.status, read_status::end);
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
        EXPECT_EQ(r.status, read_status::end);
        // The first slot counts even when nothing was converted into it.
        EXPECT_EQ(seg->ns, 1);
    }
}

TEST_F(Segments, FirstSegmentWhoseLastTimeEqualsItsFirst)
{
    struct c {
        const char* name;
        std::string text;
        read_status status;
    };
    const c cases[] = {
        {"all_equal", "1 1\n1 2\n1 3\n1 4\n1 5\n", read_status::no_advance},
        {"back_to_the_start", "0 1\n0.5 2\n0.2 3\n0 4\n", read_status::no_advance},
        {"advancing", "0 1\n0 2\n0 3\n0.1 4\n", read_status::full},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        open(cs.text, 4);
        EXPECT_EQ(read2(*src, p, *seg, tm).status, cs.status);
        EXPECT_EQ(seg->ns, 4);
    }
}

TEST_F(Segments, TwoSampleSegments)
{
    struct c {
        const char* name;
        std::string text;
        std::vector<read_status> statuses;
    };
    const c cases[] = {
        // A later segment of one new sample has no statistics.
        {"third_sample", "0 1\n0.01 3\n0.02 5\n", {read_status::full, read_status::ns_error}},
        {"more_samples", "0 1\n0.01 3\n0.02 5\n0.03 7\n", {read_status::full, read_status::ns_error}},
        {"two_samples", "0 1\n0.01 3\n", {read_status::full, read_status::end}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        open(cs.text, 2);
        const auto got = read_through();
        ASSERT_EQ(got.size(), cs.statuses.size());
        for (std::size_t q = 0; q < got.size(); ++q) EXPECT_EQ(got[q].status, cs.statuses[q]) << q;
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
    ASSERT_EQ(read2(*src, p, *seg, tm).status, read_status::full);
    std::vector<stats> want{stats_of({x.begin(), x.begin() + 8})};
    std::vector<stats> got{{seg->ave, seg->grms, seg->std_dev, seg->kurt}};
    EXPECT_EQ(seg->nread, 8);
    for (int k = 2;; ++k) {
        holddat(p, *seg);
        const read_result r = read3(*src, p, *seg);
        if (r.status != read_status::full) {
            EXPECT_EQ(r.status, read_status::end);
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
        EXPECT_EQ(r.status, read_status::amplitude_not_finite);
        EXPECT_EQ(r.sample, cs.at);
        EXPECT_EQ(r.line, cs.at);
    }
    // The largest single-precision value is finite.
    open(record_of({"1", "3.4028234e38", "2", "3"}), 4);
    EXPECT_EQ(read2(*src, p, *seg, tm).status, read_status::full);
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
        src->start(f);
        seg = std::make_unique<segment>();
        p = make_plan(4, 0, 1);
        const auto got = read_through();
        EXPECT_EQ(got.back().status, read_status::read_error);
        EXPECT_GE(got.back().sample, 1);
        for (std::size_t q = 0; q + 1 < got.size(); ++q) EXPECT_EQ(got[q].status, read_status::full) << q;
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
    EXPECT_EQ(got.back().status, read_status::too_long);
    EXPECT_EQ(got.back().sample, pairs + 1);
    EXPECT_EQ(got.back().line, pairs + 1);
}
