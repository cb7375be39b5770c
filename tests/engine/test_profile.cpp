// Test profiles: the breakpoints read from a profile's text (levels, slopes,
// comments) and every mistake with its line; the level between breakpoints;
// the rms in closed form against a published figure and against a fine
// numerical integration, across the slope where the integral is a
// logarithm; and the verdict of a PSD against a profile.
#include "engine/report/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

// The screening profile of NAVMAT P-9492 as a test plan writes it: a rise
// of 3 dB/oct from 20 Hz to the plateau, 0.04 g^2/Hz from 80 to 350 Hz, a
// fall of 3 dB/oct to 2000 Hz. Published overall level: 6.06 g rms.
const char navmat[] =
    "# NAVMAT P-9492 random vibration screen\n"
    "20    +3 dB/oct\n"
    "80    0.04\n"
    "350   0.04\n"
    "2000  -3 dB/oct\n";

std::vector<breakpoint> points_of(const std::string& text)
{
    const profile p = read_profile(text);
    EXPECT_EQ(p.fail.text, "") << "line " << p.fail.line;
    EXPECT_EQ(p.fail.kind, fault::none);
    return p.points;
}

// The mean square of the interpolated profile by Simpson's rule in ln f
// (the integrand PSD(f) f is smooth there), n intervals per segment.
double numerical_mean_square(const std::vector<breakpoint>& p, int n)
{
    double total = 0.0;
    for (std::size_t s = 1; s < p.size(); ++s) {
        const double u0 = std::log(p[s - 1].f);
        const double u1 = std::log(p[s].f);
        const double h = (u1 - u0) / n;
        double sum = 0.0;
        for (int q = 0; q <= n; ++q) {
            // The ends exactly, so that no point falls outside the profile.
            const double f = q == 0 ? p[s - 1].f : q == n ? p[s].f : std::exp(u0 + q * h);
            const double w = q == 0 || q == n ? 1.0 : q % 2 ? 4.0 : 2.0;
            sum += w * profile_level(p, f) * f;
        }
        total += sum * h / 3.0;
    }
    return total;
}

}  // namespace

TEST(ProfileText, LevelsSlopesCommentsAndBlankLines)
{
    const double b3 = slope_exponent(3.0);
    struct c {
        std::string text;
        std::vector<breakpoint> want;   // f, level, line
    };
    const std::vector<c> cases = {
        {"10 1\n20 2\n", {{10, 1, 1}, {20, 2, 2}}},
        // Comments, blank lines, tabs, CRLF, a last line without its end,
        // numbers in any form strtod reads.
        {"# head\n\n  10\t1e-2  # first\r\n\t\n2.0e1 0.02", {{10, 0.01, 3}, {20, 0.02, 5}}},
        // A first slope from the level after it; a last one from the level
        // before it; the unit glued to the number, in any case, "octave".
        {"20 +3 dB/oct\n80 0.04\n350 0.04\n2000 -3dB/OCT\n",
         {{20, 0.04 * std::pow(0.25, b3), 1},
          {80, 0.04, 2},
          {350, 0.04, 3},
          {2000, 0.04 * std::pow(2000.0 / 350.0, -b3), 4}}},
        {"10 6 db/octave\n20 1\n", {{10, std::pow(0.5, 2.0 * b3), 1}, {20, 1, 2}}},
        // A byte-order mark before the first line (an editor's UTF-8) is
        // passed over; the least and a large level of full precision.
        {"\xEF\xBB\xBF" "20 0.04\n40 0.04\n", {{20, 0.04, 1}, {40, 0.04, 2}}},
        {"20 2.2250738585072014e-308\n2000 1e300\n", {{20, 2.2250738585072014e-308, 1}, {2000, 1e300, 2}}},
        {"20 1e300\n2000 2.2250738585072014e-308\n", {{20, 1e300, 1}, {2000, 2.2250738585072014e-308, 2}}},
        // Two slopes in a row before the first level, each from the next;
        // an inner slope from the breakpoint before it.
        {"10 +6 dB/oct\n20 +3 dB/oct\n40 1\n80 0 dB/oct\n160 -3 dB/oct\n320 1\n",
         {{10, std::pow(0.5, b3) * std::pow(0.5, 2.0 * b3), 1},
          {20, std::pow(0.5, b3), 2},
          {40, 1, 3},
          {80, 1, 4},
          {160, std::pow(2.0, -b3), 5},
          {320, 1, 6}}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.text);
        const std::vector<breakpoint> got = points_of(cs.text);
        ASSERT_EQ(got.size(), cs.want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].f, cs.want[k].f);
            EXPECT_NEAR(got[k].level, cs.want[k].level, 1e-14 * cs.want[k].level);
            EXPECT_EQ(got[k].line, cs.want[k].line);
        }
    }
}

TEST(ProfileText, EachMistakeNamesItsLine)
{
    const std::string shape = "expected FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct, not '";
    struct c {
        std::string text;
        int line;
        std::string error;
    };
    const std::vector<c> cases = {
        {"", 0, "the profile holds no breakpoint; it needs at least two"},
        {"# only a comment\n\n", 0, "the profile holds no breakpoint; it needs at least two"},
        {"\n20 0.04\n", 0, "the profile holds one breakpoint (line 2); it needs at least two"},
        // Frequencies not increasing.
        {"20 1\n20 2\n", 2, "the frequency '20' is not above the one before it ('20', line 1)"},
        {"20 1\n# x\n40 1\n30 1\n", 4, "the frequency '30' is not above the one before it ('40', line 3)"},
        {"20 1\n40 +3 dB/oct\n1e1 1\n", 3, "the frequency '1e1' is not above the one before it ('40', line 2)"},
        // Levels that are not positive, frequencies that are not.
        {"20 0\n40 1\n", 1, "the level '0' is not a positive number (levels are on log axes)"},
        {"20 1\n40 -0.04\n", 2, "the level '-0.04' is not a positive number (levels are on log axes)"},
        {"20 1\n40 nan\n", 2, "the level 'nan' is not a positive number (levels are on log axes)"},
        {"20 1\n40 1e999\n", 2, "the level '1e999' is not a positive number (levels are on log axes)"},
        // Levels of too few digits (subnormal), or whose mean square is
        // not a finite number: the verdict would say infinity or NaN.
        {"20 1e-320\n400 1e-320\n", 1, "the level '1e-320' is too small: levels start at 2.22507e-308"},
        {"20 1\n400 2.2e-308\n", 2, "the level '2.2e-308' is too small: levels start at 2.22507e-308"},
        {"20 1e-300\n40 -100 dB/oct\n", 2,
         "the slope gives a level of 1e-310, too small: levels start at 2.22507e-308"},
        {"20 1e308\n400 1e308\n", 2,
         "the levels are too large: the profile's mean square up to 400 Hz is not a finite number"},
        {"1e3 1e305\n2e3 5e304\n4e3 2.5e304\n8e3 1.25e304\n", 4,
         "the levels are too large: the profile's mean square up to 8000 Hz is not a finite number"},
        // A NUL byte: the line is refused, not cut there.
        {std::string("20 1\n40 1\0junk\n80 1\n", 20), 2, "the line holds a NUL byte: '40 1\\x00junk'"},
        // Bytes that do not show (a byte-order mark not at the start, a
        // no-break space, a control character) are written as \xHH.
        {"20 1\n\xEF\xBB\xBF" "40 1\n", 2, shape + "\\xEF\\xBB\\xBF40 1'"},
        {"20 1\n40\xC2\xA0" "1\n", 2, shape + "40\\xC2\\xA01'"},
        {"20 1\n40 1\x1b\n", 2, shape + "40 1\\x1B'"},
        {"20 1\n4\\0 1\n", 2, shape + "4\\\\0 1'"},
        {"20 1\n40\x01 1\n", 2, shape + "40\\x01 1'"},
        {"0 1\n40 1\n", 1, "the frequency '0' is not a positive number of hertz"},
        {"-20 1\n40 1\n", 1, "the frequency '-20' is not a positive number of hertz"},
        {"inf 1\n", 1, "the frequency 'inf' is not a positive number of hertz"},
        {"20 inf dB/oct\n40 1\n", 1, "the slope 'inf' dB/oct is not a finite number"},
        // No level at either end of any slope.
        {"20 +3 dB/oct\n80 -3 dB/oct\n", 1,
         "no breakpoint gives a level, so no slope has a level at either end to follow from"},
        // A slope so steep that the level it gives is not a number.
        {"1 1\n1e6 1e6 dB/oct\n", 2, "the slope gives a level that is not a positive finite number"},
        // Anything else.
        {"20\n40 1\n", 1, shape + "20'"},
        {"20 0.04 0.05\n40 1\n", 1, shape + "20 0.04 0.05'"},
        {"20 Hz 0.04\n", 1, shape + "20 Hz 0.04'"},
        {"20 0.04\n40 1 g^2/Hz\n", 2, shape + "40 1 g^2/Hz'"},
        {"20 +3 dB\n40 1\n", 1, shape + "20 +3 dB'"},
        {"20 +3 dB/decade\n40 1\n", 1, shape + "20 +3 dB/decade'"},
        {"20 dB/oct\n40 1\n", 1, shape + "20 dB/oct'"},
        {"20,0.04\n40,1\n", 1, shape + "20,0.04'"},
        {"20 0.04x\n", 1, shape + "20 0.04x'"},
        // strtod's hexadecimal numbers are not the profile's (nor the options').
        {"0x14 1\n40 1\n", 1, shape + "0x14 1'"},
        {"20 0x1p-3\n40 1\n", 1, shape + "20 0x1p-3'"},
        {"20 1\n40 -0X3 dB/oct\n80 1\n", 2, shape + "40 -0X3 dB/oct'"},
        {"twenty 0.04\n", 1, shape + "twenty 0.04'"},
        {"20 0.04\n\t40  1e-3  # fine\n80 ,\n", 3, shape + "80 ,'"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.text);
        const profile p = read_profile(cs.text);
        EXPECT_EQ(p.fail.kind, fault::bad_profile);
        EXPECT_EQ(p.fail.text, cs.error);
        EXPECT_EQ(p.fail.line, cs.line);
        EXPECT_TRUE(p.points.empty());
    }
}

TEST(ProfileLevel, StraightLinesOnLogLogAxes)
{
    const std::vector<breakpoint> p = points_of(navmat);
    // At a breakpoint, its level; none outside.
    EXPECT_EQ(profile_level(p, 80.0), 0.04);
    EXPECT_EQ(profile_level(p, 200.0), 0.04);
    EXPECT_EQ(profile_level(p, 20.0), p[0].level);
    EXPECT_EQ(profile_level(p, 2000.0), p[3].level);
    EXPECT_TRUE(std::isnan(profile_level(p, 19.999)));
    EXPECT_TRUE(std::isnan(profile_level(p, 2000.001)));
    // Each octave inside a slope changes the level by the slope.
    for (double f : {20.0, 25.0, 33.0, 40.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(10.0 * std::log10(profile_level(p, 2.0 * f) / profile_level(p, f)), 3.0, 1e-12);
    }
    for (double f : {350.0, 480.0, 1000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(10.0 * std::log10(profile_level(p, 2.0 * f) / profile_level(p, f)), -3.0, 1e-12);
    }
    // Halfway on a log scale, the geometric mean of the ends.
    const std::vector<breakpoint> q = points_of("10 1\n1000 1e-4\n");
    EXPECT_NEAR(profile_level(q, 100.0), 1e-2, 1e-16);
}

TEST(ProfileRms, NavmatScreenFromItsSlopes)
{
    const std::vector<breakpoint> p = points_of(navmat);
    ASSERT_EQ(p.size(), 4u);
    // The published 6.06 g is rounded to three figures.
    const double rms = profile_rms(p);
    EXPECT_GE(rms, 6.055);
    EXPECT_LT(rms, 6.065);
    // Each segment by its own closed form: the rise and the fall at
    // 3 dB/oct, an exponent of 3 / (10 log10 2) = 0.9966, and the plateau.
    const double b = 3.0 / (10.0 * std::log10(2.0));
    const double rise = 0.04 * 80.0 / (b + 1.0) * (1.0 - std::pow(0.25, b + 1.0));
    const double fall = 0.04 * 350.0 / (1.0 - b) * (std::pow(2000.0 / 350.0, 1.0 - b) - 1.0);
    EXPECT_NEAR(rms * rms, rise + 0.04 * 270.0 + fall, 1e-12);
}

TEST(ProfileRms, ClosedFormAgreesWithNumericalIntegration)
{
    // -10 log10 2 dB/oct is an exponent of exactly -1 (a logarithm); the
    // others lie just beside it, or far from it either way.
    const double minus_one = -10.0 * std::log10(2.0);
    const std::vector<std::string> texts = {
        navmat,
        "20 0.01\n2000 " + std::to_string(minus_one) + " dB/oct\n",
        "10 1\n1000 0.01\n",   // exactly -1: 1/f
        "10 1\n1000 0.0100000001\n",
        "10 1\n1000 0.0099999999\n",
        "10 1\n1000 0.010001\n",
        "5 1e-6\n10 +24 dB/oct\n50 -12 dB/oct\n100 1e-3\n3000 1e-3\n10000 -9.3 dB/oct\n",
        "1 1e-9\n100000 1e3\n",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        const std::vector<breakpoint> p = points_of(t);
        const double closed = profile_rms(p) * profile_rms(p);
        const double numeric = numerical_mean_square(p, 20000);
        EXPECT_NEAR(closed, numeric, 1e-10 * numeric);
    }
    // At exponent -1 the closed form is l1 f1 ln(f2/f1) on the dot.
    EXPECT_NEAR(segment_mean_square(10.0, 1.0, 1000.0, 0.01), 10.0 * std::log(100.0), 1e-13);
    // And it is continuous across it.
    const double at = segment_mean_square(10.0, 1.0, 1000.0, 0.01);
    for (double e : {1e-15, 1e-12, 1e-9, 1e-6}) {
        SCOPED_TRACE(e);
        EXPECT_NEAR(segment_mean_square(10.0, 1.0, 1000.0, 0.01 * (1.0 + e)), at, at * e);
        EXPECT_NEAR(segment_mean_square(10.0, 1.0, 1000.0, 0.01 * (1.0 - e)), at, at * e);
    }
    // Levels so far apart that their ratio is beyond double's range, rising
    // or falling: the mean square is the sum of its two halves' on log-log
    // axes, each within range.
    const double tiny = 2.2250738585072014e-308;
    const double mid = std::sqrt(tiny * 1e300);
    const double up = segment_mean_square(20.0, tiny, 2000.0, 1e300);
    EXPECT_NEAR(up, segment_mean_square(20.0, tiny, 200.0, mid) + segment_mean_square(200.0, mid, 2000.0, 1e300),
                1e-12 * up);
    const double down = segment_mean_square(20.0, 1e300, 2000.0, tiny);
    EXPECT_NEAR(down, segment_mean_square(20.0, 1e300, 200.0, mid) + segment_mean_square(200.0, mid, 2000.0, tiny),
                1e-12 * down);
}

namespace {

// The PSD of a profile sampled at lines k df, times factor, from DC to
// fmax.
std::vector<double> lines_of(const std::vector<breakpoint>& p, double df, double fmax, double factor)
{
    std::vector<double> v(static_cast<std::size_t>(fmax / df) + 1, 1e-9);
    for (std::size_t k = 1; k < v.size(); ++k) {
        const double level = profile_level(p, static_cast<double>(k) * df);
        if (!std::isnan(level)) v[k] = level * factor;
    }
    return v;
}

verdict judged(const std::vector<breakpoint>& p, const std::vector<double>& v, double df, const tolerance& tol)
{
    return judge(p, v.data(), static_cast<std::int32_t>(v.size()), df, tol);
}

}  // namespace

TEST(ProfileVerdict, LinesAndRmsAgainstTheTolerances)
{
    const std::vector<breakpoint> p = points_of(navmat);
    const double df = 1.25;
    const tolerance standard;   // +/-3 dB, 10 %
    // Lines 16 (20 Hz) to 1600 (2000 Hz) inside.
    const std::int32_t inside = 1600 - 16 + 1;

    // On the profile: every line in, the rms that of the lines' sum (within
    // the step between the sum and the integral).
    const std::vector<double> on = lines_of(p, df, 2500.0, 1.0);
    const verdict v = judged(p, on, df, standard);
    EXPECT_TRUE(v.pass);
    EXPECT_EQ(v.lines, inside);
    EXPECT_EQ(v.outside, 0);
    EXPECT_NEAR(v.worst_db, 0.0, 1e-12);
    EXPECT_NEAR(v.rms_error_pct, 0.0, 0.1);
    EXPECT_EQ(v.profile_rms, profile_rms(p));
    EXPECT_EQ(v.last_line, 2000 * df);

    // 3.5 dB over: every line out, and the rms 50 % over.
    const verdict high = judged(p, lines_of(p, df, 2500.0, std::pow(10.0, 0.35)), df, standard);
    EXPECT_FALSE(high.pass);
    EXPECT_EQ(high.outside, inside);
    EXPECT_NEAR(high.worst_db, 3.5, 1e-9);
    EXPECT_NEAR(high.rms_error_pct, 100.0 * (std::pow(10.0, 0.175) - 1.0), 0.1);

    // 1 dB over: every line within 3 dB, but the rms 12 % over, outside
    // 10 % and within 15 %.
    const std::vector<double> half = lines_of(p, df, 2500.0, std::pow(10.0, 0.1));
    const verdict a = judged(p, half, df, standard);
    EXPECT_EQ(a.outside, 0);
    EXPECT_FALSE(a.pass);
    tolerance loose;
    loose.rms_pct = 15.0;
    EXPECT_TRUE(judged(p, half, df, loose).pass);

    // One line 3.2 dB over at 500 Hz, one 2.9 dB under at 100 Hz.
    std::vector<double> one = on;
    one[400] *= std::pow(10.0, 0.32);
    one[80] *= std::pow(10.0, -0.29);
    const verdict b = judged(p, one, df, standard);
    EXPECT_FALSE(b.pass);
    EXPECT_EQ(b.outside, 1);
    EXPECT_NEAR(b.worst_db, 3.2, 1e-9);
    EXPECT_EQ(b.worst_frequency, 500.0);

    // Unequal bounds, +3 -6 dB: 5 dB under is in, and the worst relative to
    // its bound is the 2.9 dB over (2.9/3 > 5/6).
    tolerance uneven;
    uneven.down_db = 6.0;
    std::vector<double> under = on;
    under[400] *= std::pow(10.0, -0.5);
    under[800] *= std::pow(10.0, 0.29);
    const verdict u = judged(p, under, df, uneven);
    EXPECT_EQ(u.outside, 0);
    EXPECT_NEAR(u.worst_db, 2.9, 1e-9);
    EXPECT_EQ(u.worst_frequency, 1000.0);
    under[400] *= std::pow(10.0, -0.11);   // now 6.1 dB under
    const verdict u2 = judged(p, under, df, uneven);
    EXPECT_EQ(u2.outside, 1);
    EXPECT_NEAR(u2.worst_db, -6.1, 1e-9);

    // A line of 0 is the worst there can be.
    std::vector<double> zero = on;
    zero[1000] = 0.0;
    const verdict z = judged(p, zero, df, standard);
    EXPECT_EQ(z.outside, 1);
    EXPECT_EQ(z.worst_db, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(z.worst_frequency, 1250.0);

    // Lines far above the least level and far below a large one: their
    // deviations are finite numbers of dB, though the ratios are not
    // doubles.
    const std::vector<breakpoint> tiny = points_of("10 2.2250738585072014e-308\n100 2.2250738585072014e-308\n");
    const verdict t = judged(tiny, std::vector<double>(101, 1e10), 1.0, standard);
    EXPECT_NEAR(t.worst_db, 10.0 * (10.0 - std::log10(2.2250738585072014e-308)), 1e-9);
    EXPECT_NEAR(t.worst_db, 3176.5265556858878, 1e-9);
    const std::vector<breakpoint> huge = points_of("10 1e300\n100 1e300\n");
    const verdict h = judged(huge, std::vector<double>(101, 1e-300), 1.0, standard);
    EXPECT_NEAR(h.worst_db, -6000.0, 1e-9);

    // A PSD that ends at 1000 Hz: half the band unchecked, the rms short.
    const std::vector<double> short_psd(on.begin(), on.begin() + 801);
    const verdict s = judged(p, short_psd, df, standard);
    EXPECT_EQ(s.lines, 800 - 16 + 1);
    EXPECT_EQ(s.outside, 0);
    EXPECT_FALSE(s.pass);
    EXPECT_LT(s.rms_error_pct, -10.0);
    EXPECT_EQ(s.last_line, 1000.0);

    // No line in the band: no verdict but a failing one.
    const std::vector<double> below(on.begin(), on.begin() + 10);
    const verdict n = judged(p, below, df, standard);
    EXPECT_EQ(n.lines, 0);
    EXPECT_FALSE(n.pass);
    EXPECT_TRUE(std::isnan(n.worst_db));
}

// The window's bias of each line on profiles of known shape: none where
// the profile is a straight line in f and the response lies whole in the
// band (a symmetric response averages it to its centre), 1 + <nu^2>/k^2 on a level ~ f^2 with Hann (the response's
// second moment, 1/3 of a line squared), large beside a step and small far
// from it; NaN exactly where the main lobe (+/-2 lines Hann, +/-1 rect)
// reaches past an end.
TEST(ProfileEdges, TheWindowsBiasOnKnownShapes)
{
    const double bin = 1.0;
    const std::int32_t nlines = 400;
    const std::vector<breakpoint> linear = {{10.0, 1.0, 1}, {300.0, 30.0, 2}};    // level ~ f
    const std::vector<breakpoint> square = {{4.0, 16.0, 1}, {300.0, 90000.0, 2}};  // level ~ f^2
    const std::vector<breakpoint> step = {{10.0, 1.0, 1}, {100.0, 1.0, 2}, {100.01, 10.0, 3}, {300.0, 10.0, 4}};
    for (const window_kind w : {window_kind::hann, window_kind::rect}) {
        SCOPED_TRACE(w == window_kind::hann ? "hann" : "rect");
        const int lobe = main_lobe_lines(w);
        EXPECT_EQ(lobe, w == window_kind::hann ? 2 : 1);
        const std::vector<double> b = window_bias_db(linear, nlines, bin, w);
        ASSERT_EQ(b.size(), static_cast<std::size_t>(nlines));
        for (std::int32_t k = 1; k < nlines; ++k) {
            const bool past = (k - lobe) * bin < 10.0 || (k + lobe) * bin > 300.0;
            EXPECT_EQ(std::isnan(b[static_cast<std::size_t>(k)]), past) << k;
            // With the whole response (+/-32 lines) in the band, none; near
            // an end, where the response is cut to the band, little.
            const bool whole = k - 32 >= 10 && k + 32 <= 300;
            if (!past) {
                EXPECT_NEAR(b[static_cast<std::size_t>(k)], 0.0, whole ? 1e-9 : 0.1) << k;
            }
        }
        const std::vector<double> s = window_bias_db(step, nlines, bin, w);
        // The lines at the step up: the one below and the one at its foot
        // read high, by far more than a tenth of 3 dB; the one above reads a
        // little low (the lower level a tenth of the upper).
        EXPECT_GT(s[99], 0.3);
        EXPECT_GT(s[100], 3.0);
        EXPECT_LT(s[101], 0.0);
        // Far from it the profile is flat: Hann's sidelobes leak almost
        // nothing; the boxcar's, falling as 1/nu^2, still a little.
        EXPECT_LT(std::fabs(s[60]), w == window_kind::hann ? 1e-4 : 0.1);
        EXPECT_LT(std::fabs(s[200]), w == window_kind::hann ? 1e-4 : 0.1);
    }
    const std::vector<double> q = window_bias_db(square, nlines, bin, window_kind::hann);
    for (const std::int32_t k : {10, 40, 150}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(q[static_cast<std::size_t>(k)], 10.0 * std::log10(1.0 + 1.0 / (3.0 * k * k)), 1e-5);
    }
}

// The edge lines of a verdict: listed with their deviations and, by
// default of the command line (judge unset), out of the lines checked, the
// lines outside and the worst; judged as any other with judge set. The
// rms holds every line of the band either way.
TEST(ProfileEdges, ListedOrJudged)
{
    const std::vector<breakpoint> flat = {{10.0, 1.0, 1}, {100.0, 1.0, 2}};
    std::vector<double> v(128, 1.0);
    v[10] = 0.1;   // the first line of the band, 10 dB under: an edge line outside
    v[50] = 3.0;   // 4.8 dB over, inside the band: outside in both modes
    const tolerance tol;
    struct edge_case {
        window_kind w;
        std::vector<std::int32_t> edges;   // the lines whose lobe reaches past 10 or 100 Hz
    };
    for (const edge_case& c : {edge_case{window_kind::hann, {10, 11, 99, 100}}, edge_case{window_kind::rect, {10, 100}}}) {
        SCOPED_TRACE(c.w == window_kind::hann ? "hann" : "rect");
        edge_rule rule;
        rule.window = c.w;
        rule.bin = 1.0;
        rule.judge = false;
        const verdict listed = judge(flat, v.data(), 128, 1.0, tol, rule);
        rule.judge = true;
        const verdict judged = judge(flat, v.data(), 128, 1.0, tol, rule);
        for (const verdict* x : {&listed, &judged}) {
            ASSERT_EQ(x->edges.size(), c.edges.size());
            for (std::size_t q = 0; q < c.edges.size(); ++q) {
                EXPECT_EQ(x->edges[q].line, c.edges[q]);
                EXPECT_EQ(x->edges[q].frequency, c.edges[q] * 1.0);
                EXPECT_EQ(x->edges[q].outside, c.edges[q] == 10);
                EXPECT_NEAR(x->edges[q].db, c.edges[q] == 10 ? -10.0 : 0.0, 1e-12);
            }
            EXPECT_FALSE(x->pass);
            EXPECT_EQ(x->rms, listed.rms);
        }
        EXPECT_FALSE(listed.edges_judged);
        EXPECT_EQ(listed.lines, 91 - static_cast<std::int32_t>(c.edges.size()));
        EXPECT_EQ(listed.outside, 1);
        EXPECT_EQ(listed.worst_frequency, 50.0);
        EXPECT_TRUE(judged.edges_judged);
        EXPECT_EQ(judged.lines, 91);
        EXPECT_EQ(judged.outside, 2);
        EXPECT_EQ(judged.worst_frequency, 10.0);
        EXPECT_NEAR(judged.worst_db, -10.0, 1e-12);

        // Without the line at 50 Hz: list mode passes, judge mode fails on
        // the edge line alone.
        std::vector<double> edge_only = v;
        edge_only[50] = 1.0;
        rule.judge = false;
        EXPECT_TRUE(judge(flat, edge_only.data(), 128, 1.0, tol, rule).pass);
        rule.judge = true;
        EXPECT_FALSE(judge(flat, edge_only.data(), 128, 1.0, tol, rule).pass);
    }
}
