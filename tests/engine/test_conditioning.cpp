// Mean removal and the scaled Hann window.
#include "state.h"

#include <gtest/gtest.h>

#include <vector>

using namespace spectrel;

namespace {

void load(const std::vector<float>& x)
{
    reset_state();
    nsegment = static_cast<std::int32_t>(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) y[t] = cpair{x[t], 0.5f};
}

}  // namespace

TEST(MeanRemove, SubtractsTheReadersMeanAndTouchesNothingElse)
{
    struct c {
        std::vector<float> x;
        double mean;
        std::vector<float> want;
    };
    const c cases[] = {
        {{1, 2, 3, 4}, 2.5, {-1.5f, -0.5f, 0.5f, 1.5f}},
        // A later segment: the mean is that of its retained half (3 and 4),
        // so the result keeps a mean of 1.
        {{3, 4, 5, 6}, 3.5, {-0.5f, 0.5f, 1.5f, 2.5f}},
        {{0.1f, -7, 2}, 0.0, {0.1f, -7, 2}},
        // The difference is formed in double and rounded once.
        {{1.0f}, 1e-9, {static_cast<float>(1.0 - 1e-9)}},
    };
    for (const auto& cs : cases) {
        load(cs.x);
        ave = cs.mean;
        meanremove(nsegment);
        for (std::size_t t = 0; t < cs.x.size(); ++t) {
            EXPECT_EQ(y[t].re, cs.want[t]) << t;
            EXPECT_EQ(y[t].im, 0.5f);
        }
        EXPECT_EQ(ave, cs.mean);
    }
}

TEST(Hanning, ScaledWindowValues)
{
    load({1, 1, 1, 1});
    hanning(nsegment);
    EXPECT_EQ(ae, 1.632993161855452);
    EXPECT_EQ(y[0].re, 0.0f);
    EXPECT_FLOAT_EQ(y[1].re, 0.8164966f);
    EXPECT_EQ(y[2].re, static_cast<float>(1.632993161855452));
    EXPECT_FLOAT_EQ(y[3].re, 0.8164966f);
    EXPECT_EQ(y[3].im, 0.5f);

    load({5, 3});
    hanning(nsegment);
    EXPECT_EQ(y[0].re, 0.0f);
    EXPECT_EQ(y[1].re, static_cast<float>(1.632993161855452 * 3.0));
}

TEST(Hanning, KeepsTheMeanSquareOfBroadbandData)
{
    for (int nn : {4, 8, 64, 1024, 65536}) {
        std::vector<float> ones(static_cast<std::size_t>(nn), 1.0f);
        load(ones);
        hanning(nsegment);
        double ms = 0.0;
        for (int t = 0; t < nn; ++t) ms += double(y[t].re) * y[t].re;
        EXPECT_NEAR(ms / nn, 1.0, 1e-6) << nn;
        // Zero at the start, ae alone at the middle, not zero at the end.
        EXPECT_EQ(y[0].re, 0.0f);
        EXPECT_EQ(y[nn / 2].re, static_cast<float>(1.632993161855452));
        EXPECT_GT(y[nn - 1].re, 0.0f);
        EXPECT_NEAR(y[nn / 2 - 1].re, y[nn / 2 + 1].re, 1e-6);
    }
}

TEST(Hanning, ConstantSegmentSpreadsOverThreeLinesAndKeepsItsPower)
{
    const float v = 2.0f;
    const int nn = 64;
    std::vector<float> x(nn, v);
    load(x);
    for (int t = 0; t < nn; ++t) y[t].im = 0.0f;
    nstages = 6;
    hanning(nsegment);
    bitrev();
    ctfourier();
    EXPECT_NEAR(mag[0], 2.0 * v * v / 3.0, 1e-6);
    EXPECT_NEAR(mag[1], v * v / 6.0, 1e-6);
    EXPECT_NEAR(mag[nn - 1], v * v / 6.0, 1e-6);
    double total = 0.0;
    for (int q = 0; q < nn; ++q) total += mag[q];
    for (int q = 2; q < nn - 1; ++q) EXPECT_LT(mag[q], 1e-12) << q;
    EXPECT_NEAR(total, v * v, 1e-5);
}

TEST(Conditioning, BothStepsOnAConstantSegmentLeaveZeros)
{
    load({3, 3, 3, 3, 3, 3, 3, 3});
    ave = 3.0;
    meanremove(nsegment);
    hanning(nsegment);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(y[t].re, 0.0f);
}
