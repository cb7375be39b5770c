// Bands of a PSD and the PSD in other units: the rms over a band of lines,
// the fractional-octave bands (their IEC 61260-1 frequencies, the lines
// split between them, their sum against the range they cover), and the
// gain and time integrals of the lines with their units.
#include "engine/psd.h"
#include "engine/report/bands.h"
#include "engine/report/weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

std::int32_t count(const std::vector<double>& v)
{
    return static_cast<std::int32_t>(v.size());
}

// Lines of random levels (a fixed seed), DC included.
std::vector<double> random_lines(std::int32_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

// The power of lines 1 .. n-1, each spread evenly over [(k - 1/2) df,
// (k + 1/2) df], that falls between a and b: line by line.
double power_between(const std::vector<double>& v, double df, double a, double b)
{
    double total = 0.0;
    for (std::size_t k = 1; k < v.size(); ++k) {
        const double lo = (static_cast<double>(k) - 0.5) * df;
        const double hi = lo + df;
        const double part = std::fmin(hi, b) - std::fmax(lo, a);
        if (part > 0.0) total += v[k] * part;
    }
    return total;
}

}  // namespace

TEST(BandRms, LinesFromF1ToF2BothIncluded)
{
    // Line k holds k; df 0.5.
    std::vector<double> v(101);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k);
    const double df = 0.5;
    struct c {
        double f1, f2, sum;
    };
    const std::vector<c> cases = {
        {1.0, 2.0, 2 + 3 + 4},       // lines 2, 3, 4 at their exact frequencies
        {0.9, 2.1, 2 + 3 + 4},
        {1.1, 1.9, 3},
        {0.0, 0.5, 1},               // DC never counts
        {0.0, 1000.0, 5050},         // the overall rms
        {49.9, 60.0, 100},
        {60.0, 70.0, 0},             // above the last line
        {1.2, 1.3, 0},               // between two lines
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.f1) + " to " + std::to_string(cs.f2));
        EXPECT_DOUBLE_EQ(band_rms(v.data(), count(v), df, cs.f1, cs.f2), std::sqrt(df * cs.sum));
    }
}

TEST(OctaveBands, FrequenciesOfIec61260)
{
    struct c {
        int b;
        std::int64_t j;   // the band's lower edge index
        double low, center, high;
    };
    // Base-10 exact frequencies, G = 10^(3/10): odd b midbands at
    // 1000 G^(x/b), even b at 1000 G^((2x+1)/(2b)).
    const double G = std::pow(10.0, 0.3);
    const std::vector<c> cases = {
        {1, -1, 1000.0 / std::sqrt(G), 1000.0, 1000.0 * std::sqrt(G)},   // 707.946, 1000, 1412.54
        {1, 5, 1000.0 * G * G * G / std::sqrt(G), 1000.0 * G * G * G, 1000.0 * G * G * G * std::sqrt(G)},
        {3, 1, 1122.0184543019636, 1258.9254117941673, 1412.5375446227545},
        {3, -21, 89.125093813374562, 100.0, 112.20184543019634},
        {3, -31, 28.183829312644537, 31.622776601683793, 35.481338923357555},
        {6, 0, 1000.0, 1059.2537251772889, 1122.0184543019636},
        {6, -2, 891.25093813374550, 944.06087628592339, 1000.0},
        {12, 0, 1000.0, 1029.2005271944283, 1059.2537251772889},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE("1/" + std::to_string(cs.b) + " j " + std::to_string(cs.j));
        EXPECT_NEAR(octave_edge(cs.b, cs.j), cs.low, 1e-13 * cs.low);
        EXPECT_NEAR(octave_edge(cs.b, cs.j + 1), cs.center, 1e-13 * cs.center);
        EXPECT_NEAR(octave_edge(cs.b, cs.j + 2), cs.high, 1e-13 * cs.high);
    }
    EXPECT_TRUE(octave_fraction(1));
    EXPECT_TRUE(octave_fraction(12));
    EXPECT_FALSE(octave_fraction(2));
    EXPECT_FALSE(octave_fraction(24));
    EXPECT_FALSE(octave_fraction(0));
}

TEST(OctaveBands, WholeBandsOverTheRangeOfTheLines)
{
    // A flat PSD: each band's level is the PSD's, its mean square the level
    // times its width.
    const double level = 2.5e-3;
    const double df = 0.5;
    std::vector<double> flat(20001, level);   // to 10 kHz
    for (int b : {1, 3, 6, 12}) {
        SCOPED_TRACE(b);
        const std::vector<octave_band> bands = octave_bands(flat.data(), count(flat), df, b);
        ASSERT_FALSE(bands.empty());
        const double bottom = 0.5 * df;
        const double top = (20001 - 0.5) * df;
        for (std::size_t k = 0; k < bands.size(); ++k) {
            const octave_band& ob = bands[k];
            EXPECT_NEAR(ob.psd, level, 1e-12 * level);
            EXPECT_NEAR(ob.ms, level * (ob.high - ob.low), 1e-12 * ob.ms);
            EXPECT_EQ(ob.rms, std::sqrt(ob.ms));
            EXPECT_NEAR(ob.center, std::sqrt(ob.low * ob.high), 1e-12 * ob.center);
            EXPECT_NEAR(ob.high / ob.low, std::pow(10.0, 0.3 / b), 1e-13);
            EXPECT_GE(ob.low, bottom);
            EXPECT_LE(ob.high, top);
            EXPECT_GE(ob.high - ob.low, df);
            if (k > 0) {
                EXPECT_EQ(ob.low, bands[k - 1].high);
            }
        }
        // The next band up would pass the last line; the one below the
        // first is narrower than a line or below line 1.
        const double ratio = std::pow(10.0, 0.3 / b);
        EXPECT_GT(bands.back().high * ratio, top);
        const double below = bands.front().low / ratio;
        EXPECT_TRUE(below < bottom || bands.front().low - below < df);
    }
    // 1/3 octave at df 0.5 Hz to 10 kHz: the first band at least 0.5 Hz wide
    // is the one at 2.512 Hz (2.239 to 2.818 Hz; the one at 1.995 Hz is
    // 0.46 Hz wide); the last ends at 8913 Hz (midband 7943 Hz), the next
    // would end at 11220 Hz.
    const std::vector<octave_band> third = octave_bands(flat.data(), count(flat), df, 3);
    EXPECT_NEAR(third.front().center, 2.5118864315095801, 1e-12);
    EXPECT_NEAR(third.back().center, 7943.2823472428154, 1e-9);
    // No band fits a PSD of one line above DC, nor a fraction not offered.
    const std::vector<double> two = {1.0, 1.0};
    EXPECT_TRUE(octave_bands(two.data(), 2, 1.0, 1).empty());
    EXPECT_TRUE(octave_bands(flat.data(), count(flat), df, 2).empty());
}

TEST(OctaveBands, LinesSplitInProportionAndSumsKept)
{
    const double df = 1.0;
    // One line straddling the 1/1-octave edge at 707.946 Hz: line 708
    // covers 707.5 to 708.5.
    std::vector<double> one(4001, 0.0);
    one[708] = 3.0;
    const std::vector<octave_band> oct = octave_bands(one.data(), count(one), df, 1);
    const double edge = 1000.0 / std::sqrt(std::pow(10.0, 0.3));
    double lower = 0.0;
    double upper = 0.0;
    double others = 0.0;
    for (const octave_band& ob : oct) {
        if (ob.high == octave_edge(1, -1)) lower = ob.ms;
        else if (ob.low == octave_edge(1, -1)) upper = ob.ms;
        else others += ob.ms;
    }
    EXPECT_NEAR(lower, 3.0 * (edge - 707.5), 1e-12);
    EXPECT_NEAR(upper, 3.0 * (708.5 - edge), 1e-12);
    EXPECT_EQ(others, 0.0);

    // Random lines: the bands' mean squares add up to the power of the
    // range they cover, counted line by line.
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<double> v = random_lines(2049, seed);
        const double step = 1.2207031 * seed;
        for (int b : {1, 3, 6, 12}) {
            SCOPED_TRACE(std::to_string(seed) + " 1/" + std::to_string(b));
            const std::vector<octave_band> bands = octave_bands(v.data(), count(v), step, b);
            ASSERT_FALSE(bands.empty());
            double sum = 0.0;
            for (const octave_band& ob : bands) sum += ob.ms;
            const double want = power_between(v, step, bands.front().low, bands.back().high);
            EXPECT_NEAR(sum, want, 1e-12 * want);
            EXPECT_NEAR(mean_square_between(v.data(), count(v), step, bands.front().low, bands.back().high), want,
                        1e-12 * want);
        }
    }
}

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

}  // namespace

TEST(Weighting, NoChangeGivesTheScaledFiguresBitForBit)
{
    // The peak and rms taken again from unchanged lines are the scaling's
    // own, in both conventions.
    auto sp = std::make_unique<spectrum>();
    const std::vector<double> v = random_lines(1024, 7);
    for (int conv = 0; conv < 2; ++conv) {
        SCOPED_TRACE(conv);
        std::copy(v.begin(), v.end(), sp->mag);
        sp->nave = 9;
        const psd_summary s =
            conv == 0 ? psd_scaled(*sp, 1024, 0.97) : psd_standard_scaled(*sp, 1024, 1000.0, 384.0);
        std::vector<double> copy(sp->mag, sp->mag + s.nlines);
        const psd_summary w = weighted(s, copy.data(), weighting{});
        EXPECT_EQ(bits(w.rms), bits(s.rms));
        EXPECT_EQ(bits(w.peak), bits(s.peak));
        EXPECT_EQ(bits(w.peak_freq), bits(s.peak_freq));
        EXPECT_EQ(w.nlines, s.nlines);
        EXPECT_EQ(std::memcmp(copy.data(), sp->mag, copy.size() * sizeof(double)), 0);
    }
}

TEST(Weighting, GainAndIntegralsOfEachLine)
{
    auto sp = std::make_unique<spectrum>();
    const std::vector<double> v = random_lines(512, 11);
    std::copy(v.begin(), v.end(), sp->mag);
    sp->nave = 4;
    const psd_summary s = psd_scaled(*sp, 512, 0.5);
    const std::vector<double> scaled(sp->mag, sp->mag + s.nlines);
    struct c {
        double gain;
        int integrals;
    };
    for (const c& cs : {c{4.0, 0}, c{9.80665, 0}, c{1.0, 1}, c{1.0, 2}, c{9.80665, 2}}) {
        SCOPED_TRACE(std::to_string(cs.gain) + " " + std::to_string(cs.integrals));
        std::vector<double> lines = scaled;
        weighting how{cs.gain, cs.integrals};
        how.band_low = 0.0;   // every line (the default band starts above DC's leakage)
        const psd_summary w = weighted(s, lines.data(), how);
        EXPECT_EQ(w.lines, lines.data());
        double total = 0.0;
        for (std::int32_t k = 0; k < s.nlines; ++k) {
            const double omega = 2.0 * std::acos(-1.0) * k * 0.5;
            const double want = k == 0 && cs.integrals > 0
                                    ? 0.0
                                    : scaled[k] * cs.gain * cs.gain / std::pow(omega, 2.0 * cs.integrals);
            EXPECT_NEAR(lines[k], want, 1e-14 * want) << k;
            if (k > 0) total += want;
        }
        EXPECT_NEAR(w.rms, std::sqrt(total * 0.5), 1e-13 * w.rms);
        // A gain of 4 is exact: 16 times each line.
        if (cs.gain == 4.0) {
            for (std::int32_t k = 0; k < s.nlines; ++k) EXPECT_EQ(lines[k], 16.0 * scaled[k]);
        }
    }

    // One line at f: the velocity's rms is the acceleration's over 2 pi f,
    // the displacement's over (2 pi f)^2.
    ASSERT_EQ(s.nlines, 256);
    std::vector<double> single(256, 0.0);
    single.at(100) = 0.02;
    psd_summary one = s;
    one.lines = single.data();
    const double a_rms = std::sqrt(0.02 * 0.5);
    const double omega = 2.0 * std::acos(-1.0) * 50.0;
    std::vector<double> vel = single;
    std::vector<double> dis = single;
    EXPECT_NEAR(weighted(one, vel.data(), weighting{1.0, 1}).rms, a_rms / omega, 1e-15);
    EXPECT_NEAR(weighted(one, dis.data(), weighting{1.0, 2}).rms, a_rms / (omega * omega), 1e-18);
    EXPECT_EQ(weighted(one, dis.data(), weighting{1.0, 0}).peak_freq, 50.0);
}

// An integral divides each line at its bin's true frequency (the classic
// df is n/(n-1) times it), and its peak and rms cover its band only: by
// default from the lowest line clear of DC's leakage, so a large residue
// at the lowest lines, which the division magnifies most, is left out.
TEST(Weighting, IntegralsAtTheBinsFrequencyOverTheBand)
{
    const std::int32_t n = 512;
    const double fs = 1000.0;
    const double df = fs / (n - 1);   // the classic step
    std::vector<double> lines(n / 2, 0.0);
    lines[1] = 1.0;    // residue of the mean: left out by default
    lines[2] = 0.5;
    lines[100] = 0.02;
    psd_summary s;
    s.m = n;
    s.df = df;
    s.nlines = n / 2;
    const double omega = 2.0 * std::acos(-1.0) * 100.0 * fs / n;
    const double a_rms = std::sqrt(0.02 * df);
    struct c {
        window_kind window;
        double low, high;   // the band asked (low < 0: the default)
        double want_low;    // the band's first line's frequency
        bool tone;          // the tone's line is in the band
        double rms_all;
    };
    const double all = std::sqrt(df * (1.0 / std::pow(2.0 * std::acos(-1.0) * fs / n, 2.0) +
                                       0.5 / std::pow(2.0 * std::acos(-1.0) * 2.0 * fs / n, 2.0) +
                                       0.02 / (omega * omega)));
    const std::vector<c> cases = {
        {window_kind::hann, -1.0, HUGE_VAL, 4 * df, true, all},
        {window_kind::rect, -1.0, HUGE_VAL, 3 * df, true, all},
        {window_kind::hann, 50.0, 300.0, 26 * df, true, all},
        {window_kind::hann, 300.0, 400.0, 154 * df, false, all},
    };
    for (const c& cs : cases) {
        std::vector<double> v = lines;
        weighting w{1.0, 1};
        w.bin_hz = fs / n;
        w.window = cs.window;
        w.band_low = cs.low;
        w.band_high = cs.high;
        const psd_summary got = weighted(s, v.data(), w);
        EXPECT_TRUE(got.banded);
        EXPECT_DOUBLE_EQ(got.band_low, cs.want_low);
        EXPECT_NEAR(v[100], 0.02 / (omega * omega), 1e-15 * v[100]);   // not at 100 df
        EXPECT_NEAR(got.rms, cs.tone ? a_rms / omega : 0.0, 1e-15);
        EXPECT_EQ(got.peak_freq, cs.tone ? 100 * df : 0.0);
        EXPECT_NEAR(got.rms_all, cs.rms_all, 1e-14 * cs.rms_all);
    }
}

TEST(Weighting, UnitOfTheIntegral)
{
    struct c {
        std::string unit;
        int integrals;
        std::string want;
    };
    const std::vector<c> cases = {
        {"m/s^2", 0, "m/s^2"}, {"m/s^2", 1, "m/s"},  {"m/s^2", 2, "m"},       {"mm/s^2", 1, "mm/s"},
        {"in/s^2", 2, "in"},   {"G", 1, "G*s"},      {"G", 2, "G*s^2"},       {"unit", 1, "unit*s"},
        {"/s^2", 1, "/s^2*s"}, {"m/s2", 1, "m/s2*s"}, {"m/s^2 ", 1, "m/s^2 *s"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.unit + " " + std::to_string(cs.integrals));
        EXPECT_EQ(integrated_unit(cs.unit, cs.integrals), cs.want);
    }
}
