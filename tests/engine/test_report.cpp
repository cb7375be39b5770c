// The report of a PSD: peaks by prominence (against a direct search of each
// line's surroundings, on lines shaped to fool a simpler rule), the ranges
// of lines outside a profile's tolerance, and each line's degrees of
// freedom.
#include "engine/report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

// The prominence of line i of v[first..last] found by walking out from it:
// on each side the lowest level before a higher line, the range's end, or
// the edge of the octave around it (at least the line next to it).
double walked_prominence(const std::vector<double>& v, std::size_t first, std::size_t last, std::size_t i)
{
    const double lo_f = std::max(static_cast<double>(first), std::ceil(static_cast<double>(i) / std::sqrt(2.0)));
    const double hi_f = std::min(static_cast<double>(last), std::floor(static_cast<double>(i) * std::sqrt(2.0)));
    const auto lo = std::min(i - 1, static_cast<std::size_t>(lo_f));
    const auto hi = std::max(i + 1, static_cast<std::size_t>(hi_f));
    const double h = 10.0 * std::log10(v[i]);
    auto db = [&](std::size_t k) { return v[k] > 0.0 ? 10.0 * std::log10(v[k]) : -INFINITY; };
    double left = h;
    for (std::size_t k = i; k-- > lo;) {
        if (db(k) > h) break;
        left = std::min(left, db(k));
    }
    double right = h;
    for (std::size_t k = i + 1; k <= hi; ++k) {
        if (db(k) > h) break;
        right = std::min(right, db(k));
    }
    return h - std::max(left, right);
}

}  // namespace

// Every peak the search reports has the prominence a direct walk finds,
// every line it leaves out either is no local maximum or falls short of the
// threshold, and the order is by prominence: on random lines, on lines with
// plateaus (equal neighbours) and zeros, over sub-ranges.
TEST(Peaks, AgreeWithADirectWalkOnRandomLines)
{
    std::mt19937 gen(7);
    std::exponential_distribution<double> noise(1.0);
    std::uniform_int_distribution<int> coarse(0, 3);
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n = 2 + static_cast<std::size_t>(trial) * 7;
        std::vector<double> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = trial % 3 == 0 ? static_cast<double>(coarse(gen)) : noise(gen);   // ties and zeros
        const std::size_t first = trial % 2 ? 1 : 0;
        const std::size_t last = n - 1 - (trial % 4 == 1 && n > 3 ? 1 : 0);
        const double threshold = trial % 5 == 0 ? 0.0 : 2.0;
        const auto found = find_peaks(v.data(), static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                                      0.5, threshold, 1000);
        std::vector<double> want;
        for (std::size_t i = first + 1; i < last; ++i) {
            if (!(v[i] > 0.0 && v[i] > v[i - 1] && v[i] >= v[i + 1])) continue;
            const double p = walked_prominence(v, first, last, i);
            if (p >= threshold) want.push_back(static_cast<double>(i));
        }
        ASSERT_EQ(found.size(), want.size()) << "trial " << trial;
        for (std::size_t q = 0; q < found.size(); ++q) {
            const auto i = static_cast<std::size_t>(std::lround(found[q].frequency / 0.5));
            EXPECT_TRUE(std::find(want.begin(), want.end(), static_cast<double>(i)) != want.end()) << i;
            EXPECT_EQ(found[q].psd, v[i]);
            const double walked = walked_prominence(v, first, last, i);
            if (std::isinf(walked)) {
                EXPECT_TRUE(std::isinf(found[q].prominence_db));
            } else {
                EXPECT_NEAR(found[q].prominence_db, walked, 1e-9) << i;
            }
            if (q) {
                EXPECT_GE(found[q - 1].prominence_db, found[q].prominence_db);
            }
        }
    }
}

// The cases a rule of "larger than its neighbours and than the median
// around it" gets wrong, and the ends of the range. Each shape sits at lines
// 100 on (the lines below lie outside the range and are never looked at), so
// that the octave around each line holds the whole shape.
TEST(Peaks, ShapesAndTheRangesEnds)
{
    struct c {
        const char* what;
        std::vector<double> v;
        std::vector<double> want;   // lines from the shape's first, most prominent first
    };
    const std::vector<c> cases = {
        {"a tone on a falling slope is a peak", {100, 50, 25, 400, 6, 3, 1.5}, {3}},
        {"a slope's last line before the range ends is none", {1, 2, 4, 8, 16, 32}, {}},
        {"a line high only against an empty range beside it is none", {1, 1.1, 1, 1.2, 1, 0, 0, 0}, {}},
        {"a plateau of two lines counts once, the lower one", {1, 1, 50, 50, 1, 1}, {2}},
        {"twin tones, the valley between them bounds the lower", {1, 100, 10, 1000, 1}, {3, 1}},
    };
    constexpr std::int32_t at = 100;
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.what);
        std::vector<double> v(at, 1e9);   // huge lines outside the range change nothing
        v.insert(v.end(), cs.v.begin(), cs.v.end());
        const auto got = find_peaks(v.data(), at, static_cast<std::int32_t>(v.size()) - 1, 1.0, 6.0, 10);
        std::vector<double> f;
        for (const peak& p : got) f.push_back(p.frequency - at);
        EXPECT_EQ(f, cs.want);
    }
    // The twin tones: the lower one stands 10 dB over the valley toward the
    // higher one, not 20 dB over the line on its own left.
    std::vector<double> twins(at, 0.0);
    twins.insert(twins.end(), {1, 100, 10, 1000, 1});
    const auto got = find_peaks(twins.data(), at, at + 4, 1.0, 6.0, 10);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[1].prominence_db, 10.0, 1e-12);
    EXPECT_NEAR(got[0].prominence_db, 30.0, 1e-12);
    EXPECT_EQ(find_peaks(twins.data(), at, at + 4, 1.0, 6.0, 1).size(), 1u);
}

// The background is local: a tone is measured against the lines within its
// octave, not against a deep valley far away.
TEST(Peaks, BackgroundWithinTheOctave)
{
    std::vector<double> v(1000, 1.0);
    for (std::size_t k = 0; k < 100; ++k) v[k] = 1e-6;   // far below, more than an octave away
    v[600] = 100.0;
    const auto got = find_peaks(v.data(), 1, 999, 1.0, 6.0, 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frequency, 600.0);
    EXPECT_NEAR(got[0].prominence_db, 20.0, 1e-12);
}

// The least prominence: 6 dB with many degrees of freedom, wider with few.
TEST(Peaks, ThresholdFollowsTheLinesScatter)
{
    EXPECT_EQ(peak_threshold_db(182.0), 6.0);
    EXPECT_GT(peak_threshold_db(4.0), 15.0);
}

// The runs of neighbouring lines outside the tolerance, each with the
// deviation furthest past its bound, the same rule the verdict's worst
// follows; lines outside the profile's band are never in a range.
TEST(Report, FailingRangesAndTheProfilesLevelAtEachLine)
{
    const std::vector<breakpoint> flat = {{2.0, 1.0, 1}, {9.0, 1.0, 2}};
    // lines 0..11 at df 1: 2..9 checked; 3-4 high, 7 low; 10 out of band.
    const std::vector<double> lines = {5, 9, 1, 2.5, 2.2, 1, 1, 0.2, 1, 1, 30, 1};
    report_request rq;
    rq.profile = flat;
    rq.tol.up_db = 3.0;
    rq.tol.down_db = 6.0;
    psd_summary sum;
    sum.df = 1.0;
    sum.nave = 20;
    sum.nlines = static_cast<std::int32_t>(lines.size());
    sum.lines = lines.data();
    const psd_report r = make_report(sum, rq);
    ASSERT_TRUE(r.judged);
    ASSERT_EQ(r.failing.size(), 2u);
    EXPECT_EQ(r.failing[0].low, 3.0);
    EXPECT_EQ(r.failing[0].high, 4.0);
    EXPECT_NEAR(r.failing[0].worst_db, 10.0 * std::log10(2.5), 1e-12);
    EXPECT_EQ(r.failing[1].low, 7.0);
    EXPECT_EQ(r.failing[1].high, 7.0);
    EXPECT_NEAR(r.failing[1].worst_db, 10.0 * std::log10(0.2), 1e-12);
    EXPECT_EQ(r.v.outside, 3);
    // The verdict's worst is the range's worst with the largest ratio to its
    // bound: +3.98 dB against 3 (1.33) beats -6.99 dB against 6 (1.16).
    EXPECT_EQ(r.v.worst_frequency, 3.0);
    EXPECT_TRUE(std::isnan(r.profile_level[1]));
    EXPECT_EQ(r.profile_level[2], 1.0);
    EXPECT_TRUE(std::isnan(r.profile_level[10]));
    // DC has half the degrees of freedom of the lines above it; no Nyquist
    // line was written.
    EXPECT_DOUBLE_EQ(r.bounds_at(0).nu * 2.0, r.bounds_at(1).nu);
    EXPECT_EQ(r.bounds_at(11).nu, r.bounds_at(1).nu);
    EXPECT_TRUE(r.notes.empty());   // the lines reach past the profile's 9 Hz

    // Peaks within the profile's band only: line 10 stands over its
    // neighbours but lies outside it.
    rq.peaks = 5;
    EXPECT_TRUE(make_report(sum, rq).peaks.empty());
    rq.profile.clear();
    const auto all = make_report(sum, rq).peaks;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].frequency, 10.0);

    // Lines that end below the profile's last frequency: a note says so.
    sum.nlines = 8;
    rq.profile = flat;
    const psd_report shorter = make_report(sum, rq);
    ASSERT_EQ(shorter.notes.size(), 1u);
    EXPECT_EQ(shorter.notes[0], "the PSD's lines end at 7 Hz, below the profile's 9 Hz");

    // A line far above a level near the least normal double: its ratio is
    // beyond double's range, its deviation in dB is not.
    const std::vector<breakpoint> tiny = {{2.0, 3e-308, 1}, {9.0, 3e-308, 2}};
    const std::vector<double> big = {1, 1, 1e10, 3e-308, 3e-308, 3e-308, 3e-308, 3e-308, 3e-308, 3e-308};
    sum.nlines = static_cast<std::int32_t>(big.size());
    sum.lines = big.data();
    rq.profile = tiny;
    rq.peaks = 0;
    const psd_report far = make_report(sum, rq);
    ASSERT_EQ(far.failing.size(), 1u);
    EXPECT_NEAR(far.failing[0].worst_db, 10.0 * (10.0 - std::log10(3e-308)), 1e-9);
}
