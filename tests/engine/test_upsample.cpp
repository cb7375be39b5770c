// The band-limited interpolator of the shock response spectrum: each input
// sample comes out as it went in, a constant stays constant, the count of
// outputs, a sine in its passband interpolated to its continuous values,
// one above it kept out of the images, the record's ends held.
#include "engine/shock/upsample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace spectrel;

namespace {

std::vector<double> upsampled(int L, const std::vector<double>& x)
{
    upsampler u;
    u.setup(L);
    std::vector<double> y(x.size() * static_cast<std::size_t>(L) + upsampler::half * static_cast<std::size_t>(L));
    std::size_t n = 0;
    for (const double v : x) n += static_cast<std::size_t>(u.push(v, y.data() + n));
    n += static_cast<std::size_t>(u.finish(y.data() + n));
    y.resize(n);
    return y;
}

TEST(Upsample, SamplesComeOutAsTheyWentInAndTheCountIsExact)
{
    for (const int L : {1, 2, 3, 7, 25})
        for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{17}, std::size_t{300}}) {
            SCOPED_TRACE("L " + std::to_string(L) + ", " + std::to_string(n) + " samples");
            std::vector<double> x(n);
            for (std::size_t k = 0; k < n; ++k) x[k] = std::sin(0.37 * double(k)) + 0.01 * double(k);
            const std::vector<double> y = upsampled(L, x);
            ASSERT_EQ(y.size(), (n - 1) * static_cast<std::size_t>(L) + 1);
            for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(y[k * static_cast<std::size_t>(L)], x[k]) << k;
        }
}

TEST(Upsample, AConstantStaysConstantToTheLastBitButRounding)
{
    const std::vector<double> y = upsampled(9, std::vector<double>(100, 3.25));
    for (const double v : y) EXPECT_NEAR(v, 3.25, 1e-14);
}

// Each phase's taps are the Kaiser-windowed sinc at their distance, all
// scaled by one factor so that they add to 1; that factor is within 1e-4
// of 1 (the window of 90 dB leaves the sum that close).
TEST(Upsample, TapsAreTheWindowedSinc)
{
    constexpr int L = 4, M = upsampler::half;
    upsampler u;
    u.setup(L);
    for (int p = 1; p < L; ++p) {
        SCOPED_TRACE(p);
        double sum = 0.0, scale = 0.0;
        for (int i = 0; i < 2 * M; ++i) {
            const double t = double(p) / L + (M - 1 - i), v = t / M;
            const double g = std::sin(M_PI * t) / (M_PI * t) * std::cyl_bessel_i(0.0, upsampler::beta * std::sqrt(1 - v * v)) /
                             std::cyl_bessel_i(0.0, upsampler::beta);
            if (i == 0) scale = u.tap(p, i) / g;
            EXPECT_NEAR(u.tap(p, i), scale * g, 1e-14 * std::fabs(g)) << i;
            sum += u.tap(p, i);
        }
        EXPECT_NEAR(sum, 1.0, 1e-15);
        EXPECT_NEAR(scale, 1.0, 1e-4);
    }
}

// A sine below 0.41 of the rate comes out as its continuous values between
// the samples (away from the ends, where the record is held); one at the
// images' place is not there to come out.
TEST(Upsample, ASineInThePassbandIsItsContinuousSelf)
{
    constexpr int L = 8;
    constexpr std::size_t n = 400;
    for (const double f : {0.02, 0.1, 0.25, 0.35, 0.4}) {
        SCOPED_TRACE(f);
        std::vector<double> x(n);
        for (std::size_t k = 0; k < n; ++k) x[k] = std::sin(2 * M_PI * f * double(k) + 0.3);
        const std::vector<double> y = upsampled(L, x);
        double worst = 0.0;
        for (std::size_t j = 40 * L; j < y.size() - 40 * L; ++j)
            worst = std::max(worst, std::fabs(y[j] - std::sin(2 * M_PI * f * double(j) / L + 0.3)));
        EXPECT_LT(worst, f <= 0.35 ? 1e-4 : 1e-3);
    }
}

// The held ends: a record that ends on its peak (a terminal-peak sawtooth)
// does not ring past it.
TEST(Upsample, TheEndsAreHeldAndDoNotRing)
{
    std::vector<double> x(64);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = double(k) / 63.0;
    const std::vector<double> y = upsampled(10, x);
    double top = 0.0;
    for (const double v : y) top = std::max(top, v);
    EXPECT_LE(top, 1.0 + 1e-4);
    EXPECT_EQ(y.back(), 1.0);
}

}  // namespace
