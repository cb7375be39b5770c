// The accumulators against plain loops over un-averaged segment spectra;
// the segments of every overlap against slices of the record; the
// stationarity test against the exact distribution and its fixed memory;
// the degrees of freedom of overlapping segments.
#include "engine/accumulate.h"
#include "engine/report/confidence.h"
#include "engine/report/cross.h"
#include "engine/report/stationarity.h"
#include "engine/segments.h"
#include "engine/source/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

std::complex<double> at(const cpair& c)
{
    return {wide(c.re), wide(c.im)};
}

// A source of given amplitudes at times 0, 1, 2, ...
class amplitudes final : public pair_source {
public:
    explicit amplitudes(std::vector<float> v) : v_(std::move(v)) {}
    int read(double& t, float& a) override
    {
        if (i_ >= v_.size()) return 0;
        t = static_cast<double>(i_);
        a = v_[i_++];
        return 1;
    }
    int read_time(double& t) override
    {
        float a = 0.0f;
        return read(t, a);
    }
    fault failure() const override { return fault::none; }
    std::int64_t line() const override { return static_cast<std::int64_t>(i_); }
    std::int64_t offset() const override { return 0; }
    spectrel::failure why() const override { return {}; }

private:
    std::vector<float> v_;
    std::size_t i_ = 0;
};

}  // namespace

TEST(Accumulators, EachAgainstAPlainLoopOverTheSegmentSpectra)
{
    std::mt19937 rng(77);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const plan p = make_plan(64, mean_removal::remove, window_kind::hann);
    const std::int32_t L = spectrum_lines(p);
    accumulators acc;
    accumulation what;
    what.max_hold = true;
    what.pairs = {{0, 1}, {1, 0}, {2, 2}};
    acc.setup(p, 3, what);
    std::vector<std::vector<std::vector<cpair>>> seen;   // segment, channel, line
    for (int g = 0; g < 9; ++g) {
        std::vector<std::vector<cpair>> X(3, std::vector<cpair>(static_cast<std::size_t>(L)));
        for (auto& ch : X)
            for (auto& v : ch) v = cpair{noise(rng), noise(rng)};
        const cpair* rows[3] = {X[0].data(), X[1].data(), X[2].data()};
        acc.add(rows);
        seen.push_back(X);
    }
    ASSERT_EQ(acc.nave(), 9);
    for (int k = 0; k < 3; ++k) {
        for (std::int32_t j = 0; j < L; ++j) {
            double sum = 0.0, top = 0.0;
            for (const auto& X : seen) {
                const double pw = std::norm(at(X[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]));
                sum += pw;
                top = std::max(top, pw);
            }
            EXPECT_NEAR(acc.power(k)[j], sum, 1e-12 * sum);
            EXPECT_EQ(acc.peak(k)[j], top);
        }
    }
    for (int q = 0; q < 3; ++q) {
        const channel_pair pr = what.pairs[static_cast<std::size_t>(q)];
        for (std::int32_t j = 0; j < L; ++j) {
            std::complex<double> sum = 0.0;
            for (const auto& X : seen)
                sum += std::conj(at(X[static_cast<std::size_t>(pr.a)][static_cast<std::size_t>(j)])) *
                       at(X[static_cast<std::size_t>(pr.b)][static_cast<std::size_t>(j)]);
            EXPECT_NEAR(acc.cross(q)[j].re, sum.real(), 1e-12 * std::abs(sum) + 1e-300);
            EXPECT_NEAR(acc.cross(q)[j].im, sum.imag(), 1e-12 * std::abs(sum) + 1e-300);
        }
    }
    // A channel with itself: its power, no imaginary part; the pair (0, 1)
    // and (1, 0) conjugates.
    for (std::int32_t j = 0; j < L; ++j) {
        EXPECT_EQ(acc.cross(2)[j].im, 0.0);
        EXPECT_NEAR(acc.cross(2)[j].re, acc.power(2)[j], 1e-12 * acc.power(2)[j]);
        EXPECT_NEAR(acc.cross(0)[j].im, -acc.cross(1)[j].im, 1e-12 * std::abs(acc.cross(0)[j].im) + 1e-300);
    }
    // Without max hold there is no peak; a second setup starts from zero.
    acc.setup(p, 1, accumulation{});
    EXPECT_EQ(acc.peak(0), nullptr);
    EXPECT_EQ(acc.nave(), 0);
    EXPECT_EQ(acc.power(0)[5], 0.0);
}

TEST(Accumulators, CrossOfAChannelWithItselfHasCoherenceOneAndUnitH)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const plan p = make_plan(32, mean_removal::remove, window_kind::hann);
    accumulators acc;
    accumulation what;
    what.pairs = {{0, 0}};
    acc.setup(p, 1, what);
    std::vector<cpair> X(static_cast<std::size_t>(spectrum_lines(p)));
    for (int g = 0; g < 5; ++g) {
        for (auto& v : X) v = cpair{noise(rng), noise(rng)};
        const cpair* rows[1] = {X.data()};
        acc.add(rows);
    }
    const cross_spectrum cs(acc, 0, p, 100.0, 12.0, 2.0, 9.0, 1.0, -1.0);
    EXPECT_EQ(cs.nd, 4.5);
    ASSERT_EQ(cs.lines(), 17);
    for (std::int32_t j = 0; j < cs.lines(); ++j) {
        EXPECT_NEAR(cs.line(j).coherence, 1.0, 1e-14);
        EXPECT_NEAR(cs.line(j).h1.re, 1.0, 1e-14);
        EXPECT_EQ(cs.line(j).h1.im, 0.0);
        EXPECT_NEAR(cs.line(j).h_error, 0.0, 1e-6);
    }
    EXPECT_NEAR(cs.mean_coherence, 1.0, 1e-14);
    // The density scaling of the standard convention with the gain's square.
    const double scale = 32.0 * 32.0 / (100.0 * 12.0 * 5) * 4.0;
    EXPECT_NEAR(cs.line(3).g.re, acc.power(0)[3] * scale * 2.0, 1e-12 * cs.line(3).g.re);
    EXPECT_NEAR(cs.line(0).g.re, acc.power(0)[0] * scale, 1e-12 * cs.line(0).g.re);
    EXPECT_EQ(cs.band_low, 100.0 / 32);
    EXPECT_EQ(cs.band_high, 50.0);
}

// Pairs whose channel, or a line of one, has no power: the coherence and
// both transfer functions undefined there (NaN, not 0), the figures over
// the band undefined when no line has them, and the channel's kind kept
// for the front end's note.
TEST(Accumulators, CrossWithoutPowerIsUndefined)
{
    struct cross_case {
        const char* name;
        int zero_a_line;    // a line of channel a made 0 in every segment (-1: none)
        int zero_b_line;
        bool a_zero;        // channel a 0 at every line
        bool a_constant;    // channel a a constant's DC and its Hann leakage alone
        bool b_zero;
        channel_power power_a;
        channel_power power_b;
        int undefined;      // lines of the band (1 to 16) whose coherence is undefined
    };
    const cross_case cases[] = {
        {"one line of a", 5, -1, false, false, false, channel_power::some, channel_power::some, 1},
        {"one line of b", -1, 7, false, false, false, channel_power::some, channel_power::some, 1},
        {"a line of each", 3, 11, false, false, false, channel_power::some, channel_power::some, 2},
        {"a zero", -1, -1, true, false, false, channel_power::zero, channel_power::some, 16},
        {"a constant", -1, -1, false, true, false, channel_power::constant, channel_power::some, 16},
        {"b zero", -1, -1, false, false, true, channel_power::some, channel_power::zero, 16},
    };
    for (const cross_case& k : cases) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(23);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const plan p = make_plan(32, mean_removal::remove, window_kind::hann);
        accumulators acc;
        accumulation what;
        what.pairs = {{0, 1}};
        acc.setup(p, 2, what);
        std::vector<cpair> X(static_cast<std::size_t>(spectrum_lines(p)));
        std::vector<cpair> Y(X.size());
        for (int g = 0; g < 8; ++g) {
            for (std::size_t j = 0; j < X.size(); ++j) {
                X[j] = cpair{noise(rng), noise(rng)};
                Y[j] = cpair{0.5f * X[j].re + 0.3f * noise(rng), 0.5f * X[j].im + 0.3f * noise(rng)};
            }
            if (k.zero_a_line >= 0) X[static_cast<std::size_t>(k.zero_a_line)] = cpair{0.0f, 0.0f};
            if (k.zero_b_line >= 0) Y[static_cast<std::size_t>(k.zero_b_line)] = cpair{0.0f, 0.0f};
            if (k.a_zero || k.a_constant) std::fill(X.begin(), X.end(), cpair{0.0f, 0.0f});
            if (k.a_constant) {
                X[0] = cpair{16.0f, 0.0f};
                X[1] = cpair{-8.0f, 0.0f};
            }
            if (k.b_zero) std::fill(Y.begin(), Y.end(), cpair{0.0f, 0.0f});
            const cpair* rows[2] = {X.data(), Y.data()};
            acc.add(rows);
        }
        const cross_spectrum cs(acc, 0, p, 100.0, 12.0, 1.0, 15.0, 0.0, 50.0);
        EXPECT_EQ(cs.power_a, k.power_a);
        EXPECT_EQ(cs.power_b, k.power_b);
        EXPECT_EQ(cs.band_lines, 16);
        EXPECT_EQ(cs.undefined_lines, k.undefined);
        double sum = 0.0;
        int defined = 0;
        for (std::int32_t j = 0; j < cs.lines(); ++j) {
            SCOPED_TRACE(j);
            const cross_line c = cs.line(j);
            const bool none = k.power_a != channel_power::some || k.power_b != channel_power::some ||
                              j == k.zero_a_line || j == k.zero_b_line;
            EXPECT_EQ(std::isnan(c.coherence), none);
            EXPECT_EQ(std::isnan(c.h1.re) && std::isnan(c.h1.im), none);
            EXPECT_EQ(std::isnan(c.h2.re) && std::isnan(c.h2.im), none);
            EXPECT_EQ(std::isnan(c.coherence_error) && std::isnan(c.h_error), none);
            // The cross-spectral density itself is a measured value.
            EXPECT_TRUE(std::isfinite(c.g.re) && std::isfinite(c.g.im));
            if (!none) {
                EXPECT_GT(c.coherence, 0.0);
                EXPECT_LE(c.coherence, 1.0 + 1e-12);
                if (j >= 1) {
                    sum += c.coherence;
                    ++defined;
                }
            }
        }
        if (defined > 0) {
            EXPECT_NEAR(cs.mean_coherence, sum / defined, 1e-14);
            EXPECT_GT(cs.h1_peak, 0.0);
        } else {
            EXPECT_TRUE(std::isnan(cs.mean_coherence));
            EXPECT_TRUE(std::isnan(cs.h1_peak));
            EXPECT_TRUE(std::isnan(cs.h1_peak_freq));
            EXPECT_EQ(cs.resonance, resonance_gap::no_peak);
            EXPECT_TRUE(std::isnan(cs.fn) && std::isnan(cs.q_factor) && std::isnan(cs.damping_ratio));
        }
        EXPECT_EQ(cs.significant_lines > 0, defined > 0);
        // 1 - 0.05^(1 / (nd - 1)), nd = 7.5.
        EXPECT_NEAR(cs.coherence_floor, 1.0 - std::pow(0.05, 1.0 / 6.5), 1e-15);
    }
}

// A resonance sampled exactly: b is a times a single degree of freedom's
// transmissibility at each line, so H1 is it, and the half-power points
// interpolated between lines give fn, Q and the damping ratio near the
// system's; a band whose end is at the peak, or that cuts a half-power
// point off, gives none and says which.
TEST(Accumulators, CrossResonanceByHalfPowerPoints)
{
    const plan p = make_plan(512, mean_removal::remove, window_kind::hann);
    const double fs = 512.0;   // df 1 Hz
    const double fn = 64.0;
    const double zeta = 0.05;
    const auto t = [&](double f) {
        const double r = f / fn;
        return std::complex<double>(1.0, 2.0 * zeta * r) / std::complex<double>(1.0 - r * r, 2.0 * zeta * r);
    };
    accumulators acc;
    accumulation what;
    what.pairs = {{0, 1}};
    acc.setup(p, 2, what);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<cpair> X(static_cast<std::size_t>(spectrum_lines(p)));
    std::vector<cpair> Y(X.size());
    for (int g = 0; g < 4; ++g) {
        for (std::size_t j = 0; j < X.size(); ++j) {
            X[j] = cpair{noise(rng), noise(rng)};
            const std::complex<double> y = t(static_cast<double>(j)) * at(X[j]);
            Y[j] = cpair{static_cast<float>(y.real()), static_cast<float>(y.imag())};
        }
        const cpair* rows[2] = {X.data(), Y.data()};
        acc.add(rows);
    }
    // The system's own half-power points: |T| = peak / sqrt(2), found on a
    // fine grid.
    double top = 0.0;
    double f_top = 0.0;
    for (double f = 40.0; f < 90.0; f += 1e-4)
        if (std::abs(t(f)) > top) {
            top = std::abs(t(f));
            f_top = f;
        }
    double f1 = f_top;
    double f2 = f_top;
    while (std::abs(t(f1)) > top / std::sqrt(2.0)) f1 -= 1e-4;
    while (std::abs(t(f2)) > top / std::sqrt(2.0)) f2 += 1e-4;
    {
        const cross_spectrum cs(acc, 0, p, fs, 12.0, 1.0, 7.0, 0.0, 256.0);
        EXPECT_EQ(cs.rule, cross_band_rule::given);
        ASSERT_EQ(cs.resonance, resonance_gap::none);
        EXPECT_EQ(cs.h1_peak_freq, 64.0);
        EXPECT_EQ(cs.fn, 64.0);
        // Within a tenth of a line each, and Q within 2 %.
        EXPECT_NEAR(cs.half_power_low, f1, 0.1);
        EXPECT_NEAR(cs.half_power_high, f2, 0.1);
        EXPECT_NEAR(cs.q_factor, f_top / (f2 - f1), 0.02 * f_top / (f2 - f1));
        EXPECT_NEAR(cs.damping_ratio, zeta, 0.02 * zeta);
        EXPECT_EQ(cs.q_factor, cs.fn / (cs.half_power_high - cs.half_power_low));
        EXPECT_EQ(cs.damping_ratio, (cs.half_power_high - cs.half_power_low) / (2.0 * cs.fn));
    }
    const struct {
        double low, high;
        resonance_gap gap;
    } bands[] = {
        {30.0, 64.0, resonance_gap::edge},
        {64.0, 120.0, resonance_gap::edge},
        {62.0, 120.0, resonance_gap::low_out},
        {30.0, 66.0, resonance_gap::high_out},
    };
    for (const auto& b : bands) {
        SCOPED_TRACE(b.low);
        const cross_spectrum cs(acc, 0, p, fs, 12.0, 1.0, 7.0, b.low, b.high);
        EXPECT_EQ(cs.resonance, b.gap);
        EXPECT_EQ(cs.h1_peak_freq, 64.0);
        EXPECT_TRUE(std::isnan(cs.fn) && std::isnan(cs.q_factor) && std::isnan(cs.damping_ratio));
        EXPECT_TRUE(std::isnan(cs.half_power_low) && std::isnan(cs.half_power_high));
    }
}

// Without a band, the input's own: a's lines where its running median is
// within 20 dB of its highest, a tone on it (narrower than the median)
// counting for nothing; with --fmin's low end, only lines above it.
TEST(Accumulators, CrossBandIsTheInputsOwnWithoutOne)
{
    const plan p = make_plan(256, mean_removal::remove, window_kind::hann);
    accumulators acc;
    accumulation what;
    what.pairs = {{0, 1}};
    acc.setup(p, 2, what);
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<cpair> X(static_cast<std::size_t>(spectrum_lines(p)));
    std::vector<cpair> Y(X.size());
    for (int g = 0; g < 40; ++g) {
        for (std::size_t j = 0; j < X.size(); ++j) {
            // Lines 20 to 80 at unit level, a floor 40 dB down elsewhere, a
            // tone 30 dB up at line 100.
            const float level = j >= 20 && j <= 80 ? 1.0f : j == 100 ? 31.6f : 0.01f;
            X[j] = cpair{level * noise(rng), level * noise(rng)};
            Y[j] = cpair{X[j].re + 0.01f * noise(rng), X[j].im + 0.01f * noise(rng)};
        }
        const cpair* rows[2] = {X.data(), Y.data()};
        acc.add(rows);
    }
    const double fs = 256.0;   // df 1 Hz
    const cross_spectrum cs(acc, 0, p, fs, 12.0, 1.0, 79.0, -1.0, HUGE_VAL);
    EXPECT_EQ(cs.rule, cross_band_rule::input);
    EXPECT_EQ(cs.band_low, 20.0);
    EXPECT_EQ(cs.band_high, 80.0);
    EXPECT_EQ(cs.band_lines, 61);
    const cross_spectrum from(acc, 0, p, fs, 12.0, 1.0, 79.0, 50.0, HUGE_VAL);
    EXPECT_EQ(from.rule, cross_band_rule::input);
    EXPECT_EQ(from.band_low, 50.0);
    EXPECT_EQ(from.band_high, 80.0);
    // A band given holds as given.
    const cross_spectrum given(acc, 0, p, fs, 12.0, 1.0, 79.0, 10.0, 120.0);
    EXPECT_EQ(given.rule, cross_band_rule::given);
    EXPECT_EQ(given.band_low, 10.0);
    EXPECT_EQ(given.band_high, 120.0);
    EXPECT_EQ(given.band_lines, 111);
}

// Segments of every overlap, read with read2, read3 and holddat, against
// slices of the record: segment k holds samples (k - 1) step .. on, and its
// statistics are those of its first `step` values.
TEST(Overlap, EverySegmentIsTheRecordsSlice)
{
    std::vector<float> rec(1000);
    for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<float>(std::sin(0.37 * i) + 0.001 * i);
    auto seg = std::make_unique<segment>();
    for (const double pct : {0.0, 10.0, 25.0, 50.0, 75.0, 90.0, 95.0}) {
        const plan p = with_overlap(make_plan(64, mean_removal::keep, window_kind::rect), pct);
        SCOPED_TRACE(pct);
        EXPECT_EQ(p.nkeep, std::min(62, static_cast<int>(64 * pct / 100)));
        EXPECT_EQ(p.nstep + p.nkeep, 64);
        amplitudes src(rec);
        timing tm;
        seg->nread = 0;
        ASSERT_FALSE(read2(src, p, *seg, tm).end);
        holddat(p, *seg);
        int segments = 1;
        for (;;) {
            const read_result r = read3(src, p, *seg);
            ASSERT_FALSE(r.fail);
            if (r.end) break;
            holddat(p, *seg);
            const std::size_t start = static_cast<std::size_t>(segments) * static_cast<std::size_t>(p.nstep);
            for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(seg->y[i].re, rec[start + i]) << segments << " " << i;
            double s = 0.0;
            for (std::int32_t i = 0; i < p.nstep; ++i) s += rec[start + static_cast<std::size_t>(i)];
            EXPECT_NEAR(seg->ave, s / p.nstep, 1e-12);
            ++segments;
        }
        EXPECT_EQ(segments, 1 + (1000 - 64) / p.nstep);
    }
    // Half overlap is the plan's own.
    const plan half = make_plan(64, mean_removal::keep, window_kind::rect);
    const plan again = with_overlap(half, 50.0);
    EXPECT_EQ(again.nstep, half.nstep);
    EXPECT_EQ(again.nkeep, half.nkeep);
}

// Under stationarity every order of N intervals is equally likely, so A is
// the number of inversions of a random permutation (its distribution from
// the Mahonian numbers): the acceptance region at 5 % holds close to 95 %
// of it.
TEST(Stationarity, AcceptanceRegionHoldsNinetyFivePercentOfOrders)
{
    for (const int n : {10, 20, 50}) {
        // count[a]: permutations of n with a inversions.
        std::vector<double> count{1.0};
        for (int m = 2; m <= n; ++m) {
            std::vector<double> next(count.size() + static_cast<std::size_t>(m) - 1, 0.0);
            for (std::size_t a = 0; a < count.size(); ++a)
                for (int j = 0; j < m; ++j) next[a + static_cast<std::size_t>(j)] += count[a];
            count.swap(next);
        }
        double total = 0.0;
        for (const double c : count) total += c;
        trend_test t;
        for (int i = 0; i < n; ++i) t.add(i);
        const stationarity s = reverse_arrangements(t, 0.05);
        ASSERT_TRUE(s.tested);
        EXPECT_DOUBLE_EQ(s.mean, n * (n - 1) / 4.0);
        double inside = 0.0;
        for (std::size_t a = 0; a < count.size(); ++a)
            if (a >= s.low && a <= s.high) inside += count[a];
        EXPECT_NEAR(inside / total, 0.95, 0.015) << n;
        // Rising values: no reverse arrangement, a trend.
        EXPECT_EQ(s.statistic, 0.0);
        EXPECT_FALSE(s.pass);
    }
    // Falling values: every pair reversed.
    trend_test down;
    for (int i = 0; i < 20; ++i) down.add(20 - i);
    EXPECT_EQ(reverse_arrangements(down, 0.05).statistic, 190.0);
    // Too few intervals: not tested, and no verdict against it.
    trend_test few;
    for (int i = 0; i < min_intervals - 1; ++i) few.add(i);
    const stationarity s = reverse_arrangements(few, 0.05);
    EXPECT_FALSE(s.tested);
    EXPECT_TRUE(s.pass);
}

TEST(Stationarity, LongRecordsKeepAtMostAHundredEqualIntervals)
{
    // 1000 segments of value i: the intervals are means of equal groups of
    // consecutive segments, in order; a group still filling is left out.
    trend_test t;
    for (int i = 0; i < 1000; ++i) t.add(i);
    EXPECT_LE(t.size(), trend_test::cap);
    EXPECT_GE(t.size(), trend_test::cap / 2);
    const std::int32_t g = t.group();
    EXPECT_EQ(g, 16);
    for (int k = 0; k < t.size(); ++k) EXPECT_DOUBLE_EQ(t.value(k), k * g + (g - 1) / 2.0) << k;
    EXPECT_EQ(t.size(), 1000 / g);
}

TEST(Confidence, OverlapDegreesOfFreedom)
{
    // Half overlap is Welch's tabulated case; no overlap gives 2K (the
    // segments are independent); more overlap gives more dof for the same
    // segments' span but less per segment.
    for (const window_kind w : {window_kind::hann, window_kind::rect}) {
        EXPECT_EQ(welch_dof(40, w, 0.5), welch_dof(40, w));
        EXPECT_DOUBLE_EQ(welch_dof(40, w, 0.0), 80.0);
        EXPECT_LT(welch_dof(40, w, 0.75), welch_dof(40, w, 0.5));
        // The same record: four times the segments at 75 % as at none.
        EXPECT_GT(welch_dof(157, w, 0.75), welch_dof(40, w, 0.0));
    }
    // The continuous Hann window's correlation at half a segment is 1/6:
    // the general sum gives Welch's figure at 0.5 too.
    const double k = 40;
    const double rho = 1.0 / 6.0;
    EXPECT_NEAR(welch_dof(40, window_kind::hann, 0.5), 2 * k / (1 + 2 * rho * rho * (1 - 1 / k)), 1e-12);
    // Hann at 75 %: rho(1/4) = (3/4 * 2 + 3 / (2 pi)) / 3 and rho(1/2) = 1/6, rho(3/4) ~ 0.0075.
    const double r1 = (0.75 * 2.0 + 3.0 / (2 * pi)) / 3.0;
    const double r3 = (0.25 * (2.0 + std::cos(1.5 * pi)) + 3.0 * std::sin(1.5 * pi) / (2 * pi)) / 3.0;
    const double want = 2 * k / (1 + 2 * ((1 - 1 / k) * r1 * r1 + (1 - 2 / k) * rho * rho + (1 - 3 / k) * r3 * r3));
    EXPECT_NEAR(welch_dof(40, window_kind::hann, 0.75), want, 1e-9);
}
