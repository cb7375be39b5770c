// The bit-reversal and the radix-2 transform with its power sums: small
// transforms worked by hand, exact identities, and a slow DFT as reference.
#include "state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

void load(const std::vector<float>& x)
{
    reset_state();
    nsegment = static_cast<std::int32_t>(x.size());
    nstages = 0;
    while ((1 << nstages) < nsegment) ++nstages;
    for (std::size_t t = 0; t < x.size(); ++t) y[t] = cpair{x[t], 0.0f};
}

void transform()
{
    bitrev();
    for (std::int32_t q = 0; q < nsegment; ++q) ww[q] = cpair{0.0f, 0.0f};
    ctfourier();
}

}  // namespace

TEST(Bitrev, PutsEightSamplesInBitReversedOrder)
{
    load({0, 1, 2, 3, 4, 5, 6, 7});
    y[3].im = 9.0f;   // imaginary parts on entry are dropped
    bitrev();
    const float want[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(y[t].re, want[t]) << t;
        EXPECT_EQ(y[t].im, 0.0f) << t;
    }
}

TEST(Bitrev, IsTheBitReversalPermutationAtEverySize)
{
    for (int p = 1; p <= 16; ++p) {
        SCOPED_TRACE(p);
        std::vector<float> x(std::size_t{1} << p);
        for (std::size_t t = 0; t < x.size(); ++t) x[t] = static_cast<float>(t);
        load(x);
        bitrev();
        for (std::size_t t = 0; t < x.size(); ++t) {
            std::size_t r = 0;
            for (int b = 0; b < p; ++b)
                if (t & (std::size_t{1} << b)) r |= std::size_t{1} << (p - 1 - b);
            ASSERT_EQ(y[t].re, static_cast<float>(r)) << t;
        }
    }
}

// Small transforms whose results are exact: every value and every power
// gain is compared for equality.
struct exact_case {
    const char* name;
    std::vector<float> x;
    std::vector<std::complex<float>> spectrum;   // y after the transform
    std::vector<double> gains;                   // what mag gains
};

void PrintTo(const exact_case& c, std::ostream* os)
{
    *os << c.name;
}

class ExactTransform : public ::testing::TestWithParam<exact_case> {};

TEST_P(ExactTransform, GivesTheWorkedValues)
{
    const exact_case& c = GetParam();
    load(c.x);
    transform();
    for (std::size_t q = 0; q < c.x.size(); ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(y[q].re, c.spectrum[q].real());
        EXPECT_EQ(y[q].im, c.spectrum[q].imag());
        EXPECT_EQ(mag[q], c.gains[q]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactTransform,
    ::testing::Values(
        exact_case{"n2", {3, 1}, {{2, 0}, {1, 0}}, {4, 1}},
        // The positive imaginary part at line 1 shows the forward sign.
        exact_case{"n4_forward_sign", {1, 2, 3, 4},
                   {{2.5f, 0}, {-0.5f, 0.5f}, {-0.5f, 0}, {-0.5f, -0.5f}}, {6.25, 0.5, 0.25, 0.5}},
        exact_case{"n8_cosine_at_line_2", {1, 0, -1, 0, 1, 0, -1, 0},
                   {{0, 0}, {0, 0}, {0.5f, 0}, {0, 0}, {0, 0}, {0, 0}, {0.5f, 0}, {0, 0}},
                   {0, 0, 0.25, 0, 0, 0, 0.25, 0}}),
    [](const ::testing::TestParamInfo<exact_case>& p) { return std::string(p.param.name); });

TEST(Transform, ConstantAndAlternatingSegmentsLandOnOneLineExactly)
{
    for (int p = 1; p <= 16; p += 3) {
        const std::size_t nn = std::size_t{1} << p;
        for (bool alternating : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << nn << " alternating=" << alternating);
            const float v = 1.75f;
            std::vector<float> x(nn);
            for (std::size_t t = 0; t < nn; ++t) x[t] = alternating && (t % 2) ? -v : v;
            load(x);
            transform();
            const std::size_t line = alternating ? nn / 2 : 0;
            for (std::size_t q = 0; q < nn; ++q)
                ASSERT_EQ(mag[q], q == line ? double(v) * v : 0.0) << q;
        }
    }
}

TEST(Transform, AgreesWithASlowDftAndKeepsParseval)
{
    std::mt19937 gen(1234);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int p : {3, 6, 10}) {
        const std::size_t nn = std::size_t{1} << p;
        SCOPED_TRACE(nn);
        std::vector<float> x(nn);
        for (auto& v : x) v = noise(gen);
        load(x);
        transform();
        double energy = 0.0;
        for (float v : x) energy += double(v) * v;
        double total = 0.0;
        for (std::size_t q = 0; q < nn; ++q) {
            std::complex<double> X = 0.0;
            for (std::size_t t = 0; t < nn; ++t)
                X += double(x[t]) * std::polar(1.0, -6.283185307179586 * double(q * t % nn) / double(nn));
            X /= double(nn);
            EXPECT_NEAR(y[q].re, X.real(), 1e-5) << q;
            EXPECT_NEAR(y[q].im, X.imag(), 1e-5) << q;
            total += mag[q];
            // Real input: lines q and n-q carry the same power.
            if (q > 0) {
                EXPECT_NEAR(mag[q], mag[nn - q], 1e-6 * (mag[q] + 1e-12));
            }
        }
        EXPECT_NEAR(total, energy / double(nn), 1e-5 * energy / double(nn));
    }
}

TEST(Transform, AccumulatesOverSegmentsAndLeavesHigherEntriesAlone)
{
    load({1, 2, 3, 4});
    transform();
    for (int t = 0; t < 4; ++t) y[t] = cpair{static_cast<float>(t + 1), 0.0f};
    transform();
    const double want[] = {12.5, 1.0, 0.5, 1.0};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(mag[q], want[q]) << q;
    EXPECT_EQ(mag[4], 0.0);
    EXPECT_EQ(y[4].re, 0.0f);
}
