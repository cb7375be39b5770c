// The report of a PSD: peaks by prominence (against a direct search of each
// line's surroundings, on lines shaped to fool a simpler rule), the ranges
// of lines outside a profile's tolerance, and each line's degrees of
// freedom. The report of an input: the figures its printers show, from a
// run's outcome and its PSDs as copied.
#include "engine/report/report.h"

#include "engine/analysis.h"
#include "engine/report/confidence.h"
#include "engine/report/input_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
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

// The failing ranges, the worst first (by the ratio of the worst deviation
// to its bound, the verdict's rule), each with its count of lines: an edge
// line listed and not judged is in none and ends a run; judged, it is a
// range as any other.
TEST(Report, FailingRangesTheWorstFirstWithTheirLines)
{
    const std::vector<breakpoint> flat = {{2.0, 1.0, 1}, {40.0, 1.0, 2}};
    std::vector<double> lines(48, 1.0);
    const double db4 = std::pow(10.0, 0.4);
    const double db8 = std::pow(10.0, 0.8);
    lines[2] = 10.0;                                  // the first line: an edge line, 10 dB over
    lines[5] = lines[6] = lines[7] = db4;             // three lines 4 dB over
    lines[20] = db8;                                  // one line 8 dB over: the worst judged
    lines[30] = lines[31] = db4;                      // two more at 4 dB, after the first three
    report_request rq;
    rq.profile = flat;
    rq.window = window_kind::rect;
    psd_summary sum;
    sum.df = 1.0;
    sum.nave = 20;
    sum.nlines = static_cast<std::int32_t>(lines.size());
    sum.lines = lines.data();
    struct expected {
        double low, high, worst_db;
        std::int32_t lines;
    };
    const std::vector<expected> listed = {
        {20, 20, 8.0, 1}, {5, 7, 4.0, 3}, {30, 31, 4.0, 2}};
    std::vector<expected> judged = listed;
    judged.insert(judged.begin(), {2, 2, 10.0, 1});
    for (const bool judge_edges : {false, true}) {
        SCOPED_TRACE(judge_edges ? "judge" : "list");
        rq.judge_edges = judge_edges;
        const psd_report r = make_report(sum, rq);
        const std::vector<expected>& want = judge_edges ? judged : listed;
        ASSERT_EQ(r.failing.size(), want.size());
        std::int32_t total = 0;
        for (std::size_t q = 0; q < want.size(); ++q) {
            EXPECT_EQ(r.failing[q].low, want[q].low) << q;
            EXPECT_EQ(r.failing[q].high, want[q].high) << q;
            EXPECT_NEAR(r.failing[q].worst_db, want[q].worst_db, 1e-12) << q;
            EXPECT_EQ(r.failing[q].lines, want[q].lines) << q;
            total += r.failing[q].lines;
        }
        EXPECT_EQ(total, r.v.outside);
        EXPECT_NEAR(r.v.worst_db, want[0].worst_db, 1e-12);
    }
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

namespace {

// A run of plan p, its sample rate fs (0: the first segment's, sr), and
// one channel whose PSD has the given lines.
struct small_run {
    outcome run;
    input_report r;
    std::vector<double> lines;

    small_run(const plan& p, double fs, double sr, std::vector<double> psd, const report_ask& ask)
        : lines(std::move(psd))
    {
        run.p = p;
        run.fs = fs;
        run.tm.sr = sr;
        run.tm.dt = 1.0 / sr;
        run.rec.samples = 4096;
        run.rec.t_first = 0.5;
        run.rec.t_last = 4.5;
        r.input = "rec.txt";
        r.ask = ask;
        r.ch.resize(1);
        r.ch[0].label = "0";
        psd_summary sum;
        sum.m = p.nsegment;
        sum.df = 2.0;
        sum.nave = 20;
        sum.nlines = static_cast<std::int32_t>(lines.size());
        sum.rms = 3.0;
        sum.lines = lines.data();
        copy_psd(sum, r.ch[0]);
        // The copy is the report's own: the run's lines may go.
        lines.assign(lines.size(), -1.0);
    }
    input_report& report()
    {
        report_input(r, run);
        return r;
    }
};

}  // namespace

// The run's figures as every output states them: the run's sample rate,
// else the first segment's; the bounds' level and the overlap in percent;
// the PSD's factor of a gain; and the lines copied out of the run.
TEST(InputReport, RunFiguresAndTheCopiedLines)
{
    report_ask ask;
    ask.gain = 3.0;
    ask.confidence = 0.95;
    const plan p = with_overlap(make_plan(8, mean_removal::remove, window_kind::hann), 75.0);
    small_run given(p, 1000.0, 999.0, {1.0, 2.0, 4.0, 8.0}, ask);
    const input_report& r = given.report();
    EXPECT_EQ(r.sample_rate, 1000.0);
    EXPECT_EQ(r.dt, 1.0 / 1000.0);
    EXPECT_EQ(r.psd_gain, 9.0);
    EXPECT_EQ(r.confidence_pct, 95.0);
    EXPECT_EQ(r.overlap_pct, 75.0);
    EXPECT_EQ(r.rec.samples, 4096);
    EXPECT_EQ(r.rec.t_first, 0.5);
    ASSERT_EQ(r.ch[0].lines, (std::vector<double>{1.0, 2.0, 4.0, 8.0}));
    EXPECT_TRUE(r.ch[0].held.empty());

    small_run told(p, 0.0, 999.0, {1.0, 2.0, 4.0, 8.0}, ask);
    EXPECT_EQ(told.report().sample_rate, 999.0);
    EXPECT_EQ(told.r.dt, 1.0 / 999.0);
}

// Each channel's degrees of freedom and bounds are Welch's for its
// averages, DC's half; each line's bounds are its PSD times their factors;
// a double integral's peak-to-peak is 6 rms, the bands' too; an integral's
// band without a line has no rms.
TEST(InputReport, ChannelFigures)
{
    report_ask ask;
    ask.integrate = 2;
    ask.bands = {{1.0, 5.0}};
    ask.confidence = 0.9;
    const plan p = make_plan(8, mean_removal::remove, window_kind::hann);
    small_run run(p, 0.0, 16.0, {0.5, 2.0, 4.0, 8.0}, ask);
    const channel_report& c = run.report().ch[0];
    const confidence line = confidence_for(welch_dof(20, window_kind::hann, overlap_of(p)), 0.9);
    const confidence dc = confidence_for(welch_dof_dc(20, window_kind::hann, overlap_of(p)), 0.9);
    EXPECT_EQ(c.rep.line.nu, line.nu);
    EXPECT_EQ(c.rep.edge.nu, dc.nu);
    EXPECT_EQ(c.frequency(3), 6.0);
    EXPECT_EQ(c.lower(2), 4.0 * line.lower);
    EXPECT_EQ(c.upper(2), 4.0 * line.upper);
    EXPECT_EQ(c.lower(0), 0.5 * dc.lower);
    EXPECT_EQ(c.peak_to_peak, 18.0);
    ASSERT_EQ(c.band_peak_to_peak.size(), 1u);
    EXPECT_EQ(c.band_peak_to_peak[0], 6.0 * c.rep.band_rms[0]);
    EXPECT_FALSE(c.rms_none);

    small_run empty(p, 0.0, 16.0, {0.5, 2.0, 4.0, 8.0}, ask);
    empty.r.ch[0].sum.banded = true;
    empty.r.ch[0].sum.band_high = 0.0;
    EXPECT_TRUE(empty.report().ch[0].rms_none);
}

// The unit every channel names, brackets dropped; none when they differ,
// one has none, or it holds what a report cannot show.
TEST(InputReport, CommonUnit)
{
    struct c {
        std::vector<std::string> units;
        const char* unit;
    };
    const c cases[] = {
        {{"[g]", "[g]"}, "g"},       {{"(m/s^2)"}, "m/s^2"}, {{"g", "m"}, ""},   {{"g", ""}, ""},
        {{"", ""}, ""},              {{"a\tb"}, ""},          {{"\"g\""}, ""},    {{}, ""},
        {{"[]"}, "[]"},              {{"mV"}, "mV"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.unit);
        EXPECT_EQ(common_unit(k.units), k.unit);
    }
}

// The unit of the report: as given, else the record's, of the integral
// asked, and the PSD's ("(m/s)^2/Hz" for a unit of several parts); "unit"
// when none is known. And where an integral's band comes from.
TEST(InputReport, UnitsAndTheIntegralsBand)
{
    struct c {
        const char* given;
        const char* record;
        int integrate;
        bool profile;
        bool band;
        double fmin;
        bool known;
        const char* unit;
        const char* psd_unit;
        const char* from;
    };
    const c cases[] = {
        {"", "", 0, false, false, 0.0, false, "unit", "unit^2/Hz", ""},
        {"g", "[m/s^2]", 0, false, false, 0.0, true, "g", "g^2/Hz", ""},
        {"", "[m/s^2]", 1, false, false, 0.0, true, "m/s", "(m/s)^2/Hz", "default"},
        {"m/s^2", "", 2, true, true, 5.0, true, "m", "m^2/Hz", "profile"},
        {"", "", 1, false, true, 5.0, false, "unit*s", "(unit*s)^2/Hz", "band"},
        {"G", "", 1, false, false, 5.0, true, "G*s", "(G*s)^2/Hz", "fmin"},
    };
    const plan p = make_plan(8, mean_removal::remove, window_kind::hann);
    for (const c& k : cases) {
        SCOPED_TRACE(std::string(k.given) + "/" + k.record + "/" + k.from);
        report_ask ask;
        ask.unit = k.given;
        ask.integrate = k.integrate;
        if (k.profile) {
            ask.profile_name = "p.txt";
            ask.profile = {{1.0, 1.0}, {6.0, 1.0}};
        }
        if (k.band) ask.bands = {{1.0, 4.0}};
        ask.fmin = k.fmin;
        small_run run(p, 0.0, 16.0, {0.5, 2.0, 4.0, 8.0}, ask);
        run.r.ch[0].unit = k.record;
        const input_report& r = run.report();
        EXPECT_EQ(r.unit_known, k.known);
        EXPECT_EQ(r.unit, k.unit);
        EXPECT_EQ(r.psd_unit, k.psd_unit);
        EXPECT_EQ(r.integral_from, k.from);
    }
}

// Why the default segment has fewer degrees of freedom than asked: the
// segment's own, from its segments in the record.
TEST(InputReport, DofNote)
{
    report_ask ask;
    ask.dof = 120.0;
    const plan p = make_plan(8, mean_removal::remove, window_kind::hann);
    small_run enough(p, 0.0, 16.0, {0.5, 2.0, 4.0, 8.0}, ask);
    EXPECT_EQ(enough.report().dof_note, "");
    ask.dof_short = true;
    small_run shy(p, 0.0, 16.0, {0.5, 2.0, 4.0, 8.0}, ask);
    shy.run.rec.samples = 12;
    // 12 samples hold segments of 8 from 0 and 4.
    char want[160];
    std::snprintf(want, sizeof want, "the record is too short for 120 degrees of freedom: n = 8 gives %.4g",
                  welch_dof(2, window_kind::hann, overlap_of(p)));
    EXPECT_EQ(shy.report().dof_note, want);
}

// A segment's statistics times the gain, the kurtosis as it is.
TEST(InputReport, SegmentStatisticsTimesTheGain)
{
    static segment s;
    s.ave = 0.5;
    s.std_dev = 2.0;
    s.grms = 3.0;
    s.kurt = 3.25;
    const segment_stats one = stats_of(s, 1.0);
    EXPECT_EQ(one.ave, 0.5);
    EXPECT_EQ(one.rms, 3.0);
    const segment_stats g = stats_of(s, -2.0);
    EXPECT_EQ(g.ave, -1.0);
    EXPECT_EQ(g.std_dev, -4.0);
    EXPECT_EQ(g.rms, -6.0);
    EXPECT_EQ(g.kurtosis, 3.25);
}

// A pair's cross-spectrum copied out of the accumulators: every line's
// magnitudes, phases in degrees, coherence and errors, the figures over the
// band, and the frequency step of line 1; a spectrogram frame's powers.
TEST(InputReport, CrossRowsAndFramePowers)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const plan p = make_plan(32, mean_removal::remove, window_kind::hann);
    accumulators acc;
    accumulation what;
    what.pairs = {{0, 1}};
    acc.setup(p, 2, what);
    std::vector<cpair> X(static_cast<std::size_t>(spectrum_lines(p)));
    std::vector<cpair> Y(X.size());
    for (int g = 0; g < 6; ++g) {
        for (std::size_t j = 0; j < X.size(); ++j) {
            X[j] = cpair{noise(rng), noise(rng)};
            Y[j] = cpair{0.5f * X[j].re - 0.25f * X[j].im + 0.1f * noise(rng), 0.25f * X[j].re + 0.5f * X[j].im};
        }
        const cpair* rows[2] = {X.data(), Y.data()};
        acc.add(rows);
    }
    const cross_spectrum cs(acc, 0, p, 100.0, 12.0, 1.0, 11.0, 10.0, 40.0);
    cross_report x;
    copy_cross(cs, x);
    EXPECT_TRUE(x.told);
    EXPECT_FALSE(x.done);
    EXPECT_EQ(x.nd, cs.nd);
    EXPECT_EQ(x.band_low, cs.band_low);
    EXPECT_EQ(x.band_high, cs.band_high);
    EXPECT_EQ(x.mean_coherence, cs.mean_coherence);
    EXPECT_EQ(x.h1_peak_freq, cs.h1_peak_freq);
    EXPECT_EQ(x.df, 100.0 / 32);
    ASSERT_EQ(x.rows.size(), static_cast<std::size_t>(cs.lines()));
    for (std::int32_t j = 0; j < cs.lines(); ++j) {
        SCOPED_TRACE(j);
        const cross_line c = cs.line(j);
        const cross_row& r = x.rows[static_cast<std::size_t>(j)];
        EXPECT_EQ(r.freq, c.freq);
        EXPECT_EQ(r.csd_mag, std::abs(std::complex<double>(c.g.re, c.g.im)));
        EXPECT_NEAR(r.csd_phase, std::arg(std::complex<double>(c.g.re, c.g.im)) * 180.0 / pi, 1e-12);
        EXPECT_EQ(r.coherence, c.coherence);
        EXPECT_EQ(r.h1_mag, std::hypot(c.h1.re, c.h1.im));
        EXPECT_NEAR(r.h2_phase, std::atan2(c.h2.im, c.h2.re) * 180.0 / pi, 1e-12);
        EXPECT_TRUE(r.h1_phase >= -180.0 && r.h1_phase <= 180.0);
        EXPECT_EQ(std::isnan(r.coherence_error), std::isnan(c.coherence_error));
        EXPECT_EQ(std::isnan(r.h_error), std::isnan(c.h_error));
        if (!std::isnan(c.h_error)) {
            EXPECT_EQ(r.h_error, c.h_error);
        }
    }
    // Y is X turned by atan(0.5) and scaled, with a little noise: H1's phase
    // is about that angle, in degrees.
    EXPECT_NEAR(x.rows[5].h1_phase, std::atan2(0.25, 0.5) * 180.0 / pi, 5.0);

    std::vector<double> power(3);
    const cpair F[3] = {{3.0f, 4.0f}, {0.0f, -2.0f}, {0.5f, 0.0f}};
    frame_power(F, 3, power.data());
    EXPECT_EQ(power, (std::vector<double>{25.0, 4.0, 0.25}));
}

// The segment that reaches the degrees of freedom asked: the largest whose
// average has them, the next larger not; a record too short for any gets
// 8 (or the largest power of two it allows) and says so.
TEST(InputReport, SegmentForTheDegreesOfFreedom)
{
    struct c {
        std::int64_t N;
        window_kind w;
        double dof;
        double overlap;
        bool short_of_it;
    };
    const c cases[] = {
        {20000, window_kind::hann, 120.0, 50.0, false}, {20000, window_kind::rect, 120.0, 50.0, false},
        {1 << 20, window_kind::hann, 30.0, 75.0, false}, {5000, window_kind::hann, 5000.0, 50.0, true},
        {5, window_kind::hann, 120.0, 50.0, true},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.N);
        bool too_short = false;
        const std::int32_t n = n_for_dof(k.N, k.w, k.dof, too_short, k.overlap);
        EXPECT_EQ(too_short, k.short_of_it);
        const auto dof_of = [&](std::int32_t m) {
            const plan p = with_overlap(make_plan(m, mean_removal::keep, k.w), k.overlap);
            return welch_dof(static_cast<std::int32_t>(segments_in(p, k.N)), k.w, overlap_of(p));
        };
        if (k.short_of_it) {
            EXPECT_EQ(n, k.N >= 8 ? 8 : 4);
            continue;
        }
        EXPECT_GE(dof_of(n), k.dof);
        if (n < maxseg) {
            EXPECT_LT(dof_of(2 * n), k.dof);
        }
    }
}
