// The degrees of freedom of an average of half-overlapping segments and the
// chi-square factors of its confidence bounds: the formula's values, known
// quantiles, and the coverage the bounds reach on white noise put through
// the engine's own stages.
#include "engine/plan.h"
#include "engine/report/confidence.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

constexpr double exact = 1e-13;   // relative, for values worked out by hand

double quantile_from_lower(const confidence& c)
{
    return c.nu / c.lower;
}

double quantile_from_upper(const confidence& c)
{
    return c.nu / c.upper;
}

}  // namespace

TEST(ConfidenceDof, WelchFormulaForBothWindows)
{
    // nu = 2K / (1 + 2 rho^2 (1 - 1/K)) with rho^2 = 1/36 (Hann) or 1/4
    // (rectangular), worked out as fractions.
    struct row {
        std::int32_t K;
        window_kind w;
        double nu;
    };
    const row rows[] = {
        {1, window_kind::hann, 2.0},
        {1, window_kind::rect, 2.0},
        {2, window_kind::hann, 144.0 / 37.0},   // 4 / (1 + 1/36)
        {2, window_kind::rect, 16.0 / 5.0},     // 4 / (1 + 1/4)
        {10, window_kind::hann, 400.0 / 21.0},  // 20 / (1 + 0.9/18)
        {10, window_kind::rect, 400.0 / 29.0},  // 20 / (1 + 0.45)
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "K " << r.K << (r.w == window_kind::hann ? " hann" : " rect"));
        EXPECT_NEAR(welch_dof(r.K, r.w), r.nu, exact * r.nu);
        EXPECT_NEAR(welch_dof_dc(r.K, r.w), r.nu / 2, exact * r.nu);
    }

    // For many segments the ratio nu/K tends to 36/19 = 1.895 and 4/3.
    const std::int32_t many = 1000000;
    EXPECT_NEAR(welch_dof(many, window_kind::hann) / many, 36.0 / 19.0, 1e-6);
    EXPECT_NEAR(welch_dof(many, window_kind::rect) / many, 4.0 / 3.0, 1e-6);

    // No segment, no degrees of freedom.
    EXPECT_EQ(welch_dof(0, window_kind::hann), 0.0);
    EXPECT_EQ(welch_dof(-3, window_kind::rect), 0.0);
}

TEST(ConfidenceFactors, TwoDegreesOfFreedomAreExact)
{
    // With 2 degrees of freedom the chi-square distribution is exponential:
    // its q-quantile is -2 ln(1 - q).
    for (const double P : {0.5, 0.8, 0.9, 0.95, 0.99, 0.999}) {
        SCOPED_TRACE(testing::Message() << "P " << P);
        const confidence c = confidence_for(2.0, P);
        EXPECT_EQ(c.nu, 2.0);
        EXPECT_EQ(c.p, P);
        const double q_hi = -2.0 * std::log((1.0 - P) / 2.0);   // q = (1 + P)/2
        const double q_lo = -2.0 * std::log((1.0 + P) / 2.0);   // q = (1 - P)/2
        EXPECT_NEAR(c.lower, 2.0 / q_hi, 1e-12 * (2.0 / q_hi));
        EXPECT_NEAR(c.upper, 2.0 / q_lo, 1e-12 * (2.0 / q_lo));
        EXPECT_LT(c.lower, 1.0);
        EXPECT_GT(c.upper, 1.0);
    }
}

TEST(ConfidenceFactors, AgreeWithPublishedQuantiles)
{
    // Chi-square quantiles as printed in statistical tables (3 decimals),
    // and for a real nu the Wilson-Hilferty approximation, good to about
    // 1e-4 relative at this size (E. B. Wilson, M. M. Hilferty, "The
    // distribution of chi-square", Proc. Natl. Acad. Sci. 17, 1931).
    constexpr double table = 5e-4;   // half a unit in the third decimal
    struct row {
        double nu;
        double P;
        double q_low;    // chi2(nu, (1 - P)/2)
        double q_high;   // chi2(nu, (1 + P)/2)
        double tol_low;
        double tol_high;
    };
    const double z95 = 1.6448536269514722;   // standard normal 0.95-quantile
    const double nu_real = welch_dof(64, window_kind::hann);   // 121.26...
    const auto wilson_hilferty = [nu_real](double z) {
        const double a = 2.0 / (9.0 * nu_real);
        const double b = 1.0 - a + z * std::sqrt(a);
        return nu_real * b * b * b;
    };
    const row rows[] = {
        {10, 0.90, 3.940, 18.307, table, table},
        {4, 0.95, 0.484, 11.143, table, table},
        {1, 0.95, 0.000982, 5.024, 5e-7, table},   // the low one printed as 9.82e-4
        {20, 0.90, 10.851, 31.410, table, table},
        {100, 0.90, 77.929, 124.342, table, table},
        {nu_real, 0.90, wilson_hilferty(-z95), wilson_hilferty(z95), 2e-4 * nu_real, 2e-4 * nu_real},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "nu " << r.nu << " P " << r.P);
        const confidence c = confidence_for(r.nu, r.P);
        EXPECT_NEAR(quantile_from_lower(c), r.q_high, r.tol_high);
        EXPECT_NEAR(quantile_from_upper(c), r.q_low, r.tol_low);
    }
}

TEST(ConfidenceFactors, NaNOutsideTheRangeAndFactorsAtItsEdges)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct row {
        double nu;
        double P;
    };
    const row rows[] = {
        {0.0, 0.9}, {-2.0, 0.9}, {nan, 0.9}, {inf, 0.9},     // no degrees of freedom that mean anything
        {8.0, 0.0}, {8.0, 1.0}, {8.0, -0.1}, {8.0, 1.5}, {8.0, nan},   // no level in (0, 1)
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "nu " << r.nu << " P " << r.P);
        confidence c{};
        EXPECT_NO_THROW(c = confidence_for(r.nu, r.P));
        EXPECT_TRUE(std::isnan(c.lower));
        EXPECT_TRUE(std::isnan(c.upper));
    }
    // Arguments at the edges of the range still give factors, never NaN.
    // Boost's default error policy would throw for the last two: its
    // quantile overflows that close to 1, and its series gives up at so
    // large a nu.
    const confidence narrow = confidence_for(8.0, 1e-9);
    EXPECT_TRUE(std::isfinite(narrow.lower));
    EXPECT_LT(narrow.lower, narrow.upper);
    EXPECT_NEAR(narrow.upper / narrow.lower, 1.0, 1e-8);
    const confidence wide = confidence_for(8.0, 1.0 - 1e-12);
    EXPECT_GT(wide.lower, 0.0);
    EXPECT_TRUE(std::isfinite(wide.upper));
    EXPECT_GT(wide.upper / wide.lower, 1e3);
    const confidence widest = confidence_for(3.7, 1.0 - 1e-16);
    EXPECT_GE(widest.lower, 0.0);
    EXPECT_LT(widest.lower, 0.1);
    EXPECT_GT(widest.upper, 1e3);
    const confidence huge = confidence_for(1e15, 0.9);
    EXPECT_NEAR(huge.lower, 1.0, 1e-6);
    EXPECT_NEAR(huge.upper, 1.0, 1e-6);
}

// Gaussian white noise of variance sigma^2 through the engine's stages: K
// segments of n samples overlapping by half, each transformed into the
// power sums, scaled as the PSD scales them. For the Hann window scaled by
// sqrt(8/3) and for the rectangular one the sum of squares of the window is
// n, so E|X[k]/n|^2 = sigma^2 / n and the true level of a line between DC
// and Nyquist is 2 sigma^2 / (n df), df = 1 / ((n - 1) dt). Over many
// records, the bounds at P = 0.90 must miss it as often as theory says.
//
// How often: a line of segment s is X_s = sqrt(level/2) (a + ib) with a, b
// standard normal; overlapping neighbours are correlated by rho (1/6 Hann,
// 1/2 rectangular), others not, so K times the averaged line over its level
// is sum lambda_j E_j, E_j independent unit exponentials and lambda_j =
// 1 + 2 rho cos(pi j / (K + 1)) the eigenvalues of the segments' correlation
// matrix. Its tails at K / lower and K / upper (the factors at Welch's nu)
// were computed from P(sum > x) = sum_i prod_{j != i} lambda_i / (lambda_i -
// lambda_j) exp(-x / lambda_i) in 120-digit arithmetic, and agree with
// J. P. Imhof's integral ("Computing the distribution of quadratic forms in
// normal variables", Biometrika 48, 1961). They are near the nominal 5% per
// side but not at it: Welch's equivalent chi-square matches the mean and
// the variance of the average, not its skew, most visibly for the
// rectangular window and few segments (the upper bound at K = 4 is missed
// 4.0% of the time). With nu = 2K, ignoring the overlap, the Hann cases
// would miss 10.5%, 10.8% and 10.9%.
//
// The lines tested are 4 apart from 4 to n/2 - 4: for an even distance
// other than 2 the lines are uncorrelated within a segment (the square of
// the Hann window has harmonics 1 and 2 only) and between overlapping
// segments (the n/2 shared samples hold whole cycles of the difference),
// and away from DC and Nyquist each is circular. So every line-test is
// independent of the others and the count of misses is binomial.
TEST(ConfidenceCoverage, BoundsHoldTheTrueLevelOfWhiteNoise)
{
    constexpr std::int32_t n = 256;
    constexpr std::int32_t stride = 4;
    constexpr double sigma = 1.5;
    constexpr double dt = 1e-3;
    constexpr double P = 0.90;
    constexpr std::int32_t line_tests = 60000;   // per case
    constexpr double limit = 4.0;   // binomial standard errors

    const double df = 1.0 / ((n - 1) * dt);
    const double level = 2.0 * sigma * sigma / (n * df);

    std::vector<std::int32_t> lines;
    for (std::int32_t k = stride; k <= n / 2 - stride; k += stride) lines.push_back(k);
    const auto per_record = static_cast<std::int32_t>(lines.size());
    const std::int32_t records = (line_tests + per_record - 1) / per_record;

    auto tb = std::make_unique<tables>();
    make_tables(n, *tb);
    auto sp = std::make_unique<spectrum>();
    std::vector<cpair> y(n);

    struct case_ {
        std::int32_t K;
        window_kind w;
        double below;   // P(true level < PSD x lower), exact
        double above;   // P(true level > PSD x upper), exact
    };
    const case_ cases[] = {
        {4, window_kind::hann, 0.05012, 0.04805},  {16, window_kind::hann, 0.05034, 0.04901},
        {64, window_kind::hann, 0.05026, 0.04956}, {4, window_kind::rect, 0.05058, 0.04016},
        {16, window_kind::rect, 0.05097, 0.04657}, {64, window_kind::rect, 0.05072, 0.04867},
    };
    std::uint32_t seed = 20240601;
    for (const case_& cs : cases) {
        const char* wname = cs.w == window_kind::hann ? "hann" : "rect";
        SCOPED_TRACE(testing::Message() << "K " << cs.K << " " << wname);
        const plan p = make_plan(n, mean_removal::keep, cs.w);
        const confidence c = confidence_for(welch_dof(cs.K, cs.w), P);
        std::mt19937 gen(seed++);
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<float> x(static_cast<std::size_t>((cs.K + 1) * p.nhs));

        std::int64_t tests = 0, below = 0, above = 0, missed = 0;
        for (std::int32_t r = 0; r < records; ++r) {
            for (float& v : x) v = static_cast<float>(noise(gen));
            clear(*sp);
            for (std::int32_t s = 0; s < cs.K; ++s) {
                for (std::int32_t t = 0; t < n; ++t) y[t] = cpair{x[s * p.nhs + t], 0.0f};
                transform(p, *tb, 0.0, y.data(), *sp);
            }
            ASSERT_EQ(sp->nave, cs.K);
            for (const std::int32_t k : lines) {
                const double psd = 2.0 * sp->mag[k] / (df * sp->nave);
                const bool low = level < psd * c.lower;
                const bool high = level > psd * c.upper;
                ++tests;
                below += low;
                above += high;
                missed += low || high;
            }
        }
        const auto frac = [tests](std::int64_t count) { return static_cast<double>(count) / tests; };
        const auto se = [tests](double q) { return std::sqrt(q * (1 - q) / tests); };
        std::printf("  K %2d %s, nu %.3f: %lld line-tests, missed %.4f (%.4f below, %.4f above)\n", cs.K, wname,
                    c.nu, static_cast<long long>(tests), frac(missed), frac(below), frac(above));
        EXPECT_NEAR(frac(below), cs.below, limit * se(cs.below));
        EXPECT_NEAR(frac(above), cs.above, limit * se(cs.above));
        EXPECT_NEAR(frac(missed), cs.below + cs.above, limit * se(cs.below + cs.above));
    }
}
