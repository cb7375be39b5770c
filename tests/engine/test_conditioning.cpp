// Mean removal and the scaled Hann window.
#include "engine/plan.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace spectrel;

namespace {

// The scaled Hann window of the program's tables on y[0 .. n-1].
void window(std::int32_t n, cpair* y)
{
    static auto tb = std::make_unique<tables>();
    make_tables(n, *tb);
    hanning(n, tb->win, y);
}

// A segment buffer of the given real parts; the imaginary parts are 0.5 so
// that a stage touching them shows.
std::vector<cpair> load(const std::vector<float>& x, float im = 0.5f)
{
    std::vector<cpair> y(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) y[t] = cpair{x[t], im};
    return y;
}

std::int32_t size_of(const std::vector<cpair>& y)
{
    return static_cast<std::int32_t>(y.size());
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
        SCOPED_TRACE(cs.mean);
        // One element past the segment must stay as it was.
        std::vector<float> x = cs.x;
        x.push_back(9.0f);
        auto y = load(x);
        meanremove(static_cast<std::int32_t>(cs.x.size()), cs.mean, y.data());
        for (std::size_t t = 0; t < cs.x.size(); ++t) {
            EXPECT_EQ(y[t].re, cs.want[t]) << t;
            EXPECT_EQ(y[t].im, 0.5f);
        }
        EXPECT_EQ(y[cs.x.size()].re, 9.0f);
    }
}

TEST(Hanning, ScaledWindowValues)
{
    EXPECT_EQ(ae, 1.632993161855452);
    struct c {
        const char* name;
        std::vector<float> x;
        std::vector<float> want;
    };
    const c cases[] = {
        {"four_ones", {1, 1, 1, 1}, {0.0f, 0.8164966f, static_cast<float>(ae), 0.8164966f}},
        {"two_ones", {1, 1}, {0.0f, static_cast<float>(ae)}},
        {"two_values", {5, 3}, {0.0f, static_cast<float>(ae * 3.0)}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        auto y = load(cs.x);
        window(size_of(y), y.data());
        for (std::size_t t = 0; t < cs.x.size(); ++t) {
            EXPECT_FLOAT_EQ(y[t].re, cs.want[t]) << t;
            EXPECT_EQ(y[t].im, 0.5f) << t;
        }
        // The ends and the middle are exact.
        EXPECT_EQ(y[0].re, 0.0f);
        EXPECT_EQ(y[cs.x.size() / 2].re, cs.want[cs.x.size() / 2]);
    }
    auto y = load({1, 1, 1, 1});
    window(4, y.data());
    EXPECT_NEAR(y[1].re, 0.8164966, 1e-7);
    EXPECT_NEAR(y[2].re, 1.632993, 1e-6);
}

TEST(Hanning, KeepsTheMeanSquareOfBroadbandData)
{
    for (int nn : {4, 8, 64, 1024, 65536}) {
        SCOPED_TRACE(nn);
        auto y = load(std::vector<float>(static_cast<std::size_t>(nn), 1.0f));
        window(nn, y.data());
        double ms = 0.0;
        for (int t = 0; t < nn; ++t) ms += double(y[t].re) * y[t].re;
        EXPECT_NEAR(ms / nn, 1.0, 1e-6);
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
    auto y = load(std::vector<float>(nn, v), 0.0f);
    auto sp = std::make_unique<spectrum>();
    auto tb = std::make_unique<tables>();
    clear(*sp);
    make_tables(nn, *tb);
    hanning(nn, tb->win, y.data());
    bitrev(6, y.data());
    ctfourier(6, y.data(), tb->tw, sp->mag);
    EXPECT_NEAR(sp->mag[0], 2.0 * v * v / 3.0, 1e-6);
    EXPECT_NEAR(sp->mag[1], v * v / 6.0, 1e-6);
    EXPECT_NEAR(sp->mag[nn - 1], v * v / 6.0, 1e-6);
    double total = 0.0;
    for (int q = 0; q < nn; ++q) total += sp->mag[q];
    for (int q = 2; q < nn - 1; ++q) EXPECT_LT(sp->mag[q], 1e-12) << q;
    EXPECT_NEAR(total, v * v, 1e-5);
}

TEST(Conditioning, BothStepsOnAConstantSegmentLeaveZeros)
{
    auto y = load({3, 3, 3, 3, 3, 3, 3, 3});
    meanremove(8, 3.0, y.data());
    window(8, y.data());
    for (int t = 0; t < 8; ++t) EXPECT_EQ(y[t].re, 0.0f);
}
