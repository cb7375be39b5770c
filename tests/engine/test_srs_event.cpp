// The shock found in a long record (engine/shock/event.h), through the run's
// consumer fed as the segment pass feeds it: the span's onset, last sample
// and ends where the record puts them, whatever the blocks it comes in; its
// spectrum bit for bit the bank's over the span's samples alone; two
// channels, where the one that rises starts it; a span cut by the record's
// end; and the records with none.
#include "engine/shock/srs.h"
#include "engine/shock/srs_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

constexpr double fs = 10000.0;

// 0.2 of noise (a fixed sequence, about 0.115 rms), and a 100-unit 11 ms
// half-sine from sample `at` (0: none).
std::vector<float> record(std::size_t n, std::size_t at, double scale = 1.0)
{
    std::vector<float> a(n);
    std::uint64_t s = 99;
    for (std::size_t k = 0; k < n; ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        double v = 0.4 * (double(s >> 40) / double(1ULL << 24) - 0.5);
        if (at > 0 && k >= at && k <= at + 110) v += 100.0 * std::sin(M_PI * double(k - at) / 110.0);
        a[k] = float(scale * v);
    }
    return a;
}

srs_request event_request()
{
    srs_request rq;
    rq.lo = 50;
    rq.hi = 1000;
    rq.octave = 3;
    rq.event.on = true;
    rq.event.threshold = 10;
    rq.event.noise = 0.1;
    rq.event.before = 0.01;
    rq.event.after = 0.05;
    return rq;
}

// The run's consumer fed as one stretch from sample 0, `block` samples at a
// time, each channel in turn.
void feed(srs_run& run, const std::vector<std::vector<float>>& ch, std::size_t block)
{
    const int K = static_cast<int>(ch.size());
    run.begin(K);
    run.stretch(0, 0.0, 1.0 / fs);
    const std::size_t n = ch[0].size();
    for (std::size_t k = 0; k < n; k += block) {
        const std::size_t m = std::min(block, n - k);
        for (int c = 0; c < K; ++c)
            run.block(c, static_cast<std::int64_t>(k), ch[static_cast<std::size_t>(c)].data() + k,
                      static_cast<std::int32_t>(m));
    }
    run.stretch_end(0);
    run.end(true);
}

std::vector<srs_line> bank_over(const srs_setup& s, const std::vector<float>& a, std::int64_t first, std::int64_t end)
{
    srs_bank b;
    EXPECT_FALSE(b.setup(s));
    b.start(first, double(first) / fs);
    b.block(a.data() + first, static_cast<std::int32_t>(end - first + 1));
    std::vector<srs_line> out;
    EXPECT_FALSE(b.finish(out));
    return out;
}

TEST(SrsEvent, TheSpanAloneWhateverTheBlocks)
{
    const std::vector<float> a = record(20000, 8000);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{512},
                                    std::size_t{4096}, std::size_t{20000}}) {
        SCOPED_TRACE(block);
        srs_run run(event_request());
        feed(run, {a}, block);
        ASSERT_FALSE(run.fail()) << run.fail().text;
        const srs_event_span& e = run.event();
        ASSERT_TRUE(e.found);
        // The pulse rises above 10 x 0.115 at its second sample; its last
        // above is one before its end; 100 samples before, 500 after.
        EXPECT_EQ(e.onset, 8001);
        EXPECT_EQ(e.last, 8109);
        EXPECT_EQ(e.first, 8001 - 100);
        EXPECT_EQ(e.end, 8109 + 500);
        EXPECT_FALSE(e.to_end);
        EXPECT_NEAR(e.noise_rms[0], 0.4 / std::sqrt(12.0), 0.01);
        EXPECT_DOUBLE_EQ(e.first_time, 7901 / fs);
        const std::vector<srs_line> want = bank_over(run.setup(), a, e.first, e.end);
        const std::vector<srs_line>& got = run.spectra().spectrum(0);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t j = 0; j < got.size(); ++j) {
            EXPECT_EQ(maximax(got[j]), maximax(want[j])) << j;
            EXPECT_EQ(got[j].primary.positive.time, want[j].primary.positive.time) << j;
            EXPECT_EQ(got[j].residual.negative.value, want[j].residual.negative.value) << j;
        }
    }
}

// Two channels: the second quiet, the first with the shock; then the shock
// in the second, a tenth as large: each channel against its own noise.
TEST(SrsEvent, AnyChannelStartsItAgainstItsOwnNoise)
{
    const std::vector<float> quiet = record(20000, 0), shock = record(20000, 5000, 0.1);
    srs_run run(event_request());
    feed(run, {quiet, shock}, 333);
    ASSERT_FALSE(run.fail()) << run.fail().text;
    EXPECT_EQ(run.event().onset_channel, 1);
    EXPECT_EQ(run.event().onset, 5001);
    ASSERT_EQ(run.spectra().channels(), 2);
    const std::vector<srs_line> want = bank_over(run.setup(), quiet, run.event().first, run.event().end);
    EXPECT_EQ(maximax(run.spectra().spectrum(0)[0]), maximax(want[0]));
}

// Nothing kept after it (--srs-event-keep B:0): the span still runs to its
// last sample above the threshold, not just its onset.
TEST(SrsEvent, NothingKeptAfterEndsAtTheLastSampleAbove)
{
    const std::vector<float> a = record(20000, 8000);
    for (const double before : {0.0, 0.01})
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{109}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(before) + " " + std::to_string(block));
            srs_request rq = event_request();
            rq.event.before = before;
            rq.event.after = 0.0;
            srs_run run(rq);
            feed(run, {a}, block);
            ASSERT_FALSE(run.fail()) << run.fail().text;
            const srs_event_span& e = run.event();
            ASSERT_TRUE(e.found);
            EXPECT_EQ(e.onset, 8001);
            EXPECT_EQ(e.last, 8109);
            EXPECT_EQ(e.end, 8109);
            EXPECT_EQ(e.first, before > 0.0 ? 8001 - 100 : 8001);
            EXPECT_FALSE(e.to_end);
            const std::vector<srs_line> want = bank_over(run.setup(), a, e.first, e.end);
            const std::vector<srs_line>& got = run.spectra().spectrum(0);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t j = 0; j < got.size(); ++j) EXPECT_EQ(maximax(got[j]), maximax(want[j])) << j;
        }
}

TEST(SrsEvent, ASpanCutByTheRecordsEnd)
{
    const std::vector<float> a = record(8050, 8000);
    srs_run run(event_request());
    feed(run, {a}, 1000);
    ASSERT_FALSE(run.fail()) << run.fail().text;
    EXPECT_TRUE(run.event().to_end);
    EXPECT_EQ(run.event().end, 8049);
}

TEST(SrsEvent, NoneFoundIsAFailureNamingTheThresholds)
{
    struct none {
        const char* what;
        std::vector<float> a;
        const char* text;
    };
    const none cases[] = {
        {"noise alone", record(20000, 0),
         "no shock found: no sample after the first 0.1 s rises above 10 times their rms ("},
        {"the shock inside the noise window", record(20000, 300),
         "no shock found: no sample after the first 0.1 s rises above 10 times their rms ("},
        {"shorter than the noise window", record(600, 0),
         "no shock found: the record is shorter than its noise window (0.1 s, 1000 samples)"},
    };
    for (const none& c : cases) {
        SCOPED_TRACE(c.what);
        srs_run run(event_request());
        feed(run, {c.a}, 512);
        ASSERT_TRUE(run.fail());
        EXPECT_EQ(run.fail().text.rfind(c.text, 0), 0u) << run.fail().text;
    }
}

}  // namespace
