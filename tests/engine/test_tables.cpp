// The window and twiddle tables, made once per run, against evaluation
// afresh; and the program's conditioning and transform against the plainest
// form of the same arithmetic, bit for bit, for every segment size.
#include "reference.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

template <class T>
bool same_bits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(Tables, EveryValueHasTheBitsOfAFreshEvaluation)
{
    auto sp = std::make_unique<spectrum>();
    for (std::int32_t n = 2; n <= maxseg; n *= 2) {
        SCOPED_TRACE(n);
        make_tables(n, *sp);
        std::int32_t bad = 0;
        for (std::int32_t t = 0; t < n; ++t) {
            const double s = std::sin((t * pi) / n);
            if (!same_bits(sp->win[t], (s * s) * 1.632993161855452)) ++bad;
        }
        for (std::int32_t L = 4; L <= n; L *= 2) {
            for (std::int32_t q = 0; q < L / 2; ++q) {
                const double theta = (q * tp) / L;
                const cpair w = sp->tw[L / 2 - 2 + q];
                if (!same_bits(w.re, static_cast<float>(std::cos(theta))) ||
                    !same_bits(w.im, -static_cast<float>(std::sin(theta))))
                    ++bad;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(Tables, RemadeOnlyForANewSize)
{
    auto sp = std::make_unique<spectrum>();
    make_tables(1024, *sp);
    EXPECT_EQ(sp->ntables, 1024);
    sp->win[5] = 99.0;
    make_tables(1024, *sp);
    EXPECT_EQ(sp->win[5], 99.0);   // the same size: kept
    make_tables(512, *sp);
    EXPECT_EQ(sp->ntables, 512);
    EXPECT_NE(sp->win[5], 99.0);
}

// Random segments through transform() and through the plain stages: the
// same spectrum and the same power sums, over several segments, for every
// size and every choice of conditioning.
TEST(Tables, TransformEqualsThePlainStagesBitForBit)
{
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    auto sp = std::make_unique<spectrum>();
    std::vector<double> mag(maxseg);
    std::vector<cpair> y(maxseg);
    std::vector<cpair> want(maxseg);
    for (std::int32_t n = 2; n <= maxseg; n *= 2) {
        for (std::int32_t choice = 0; choice < 4; ++choice) {
            const plan p = make_plan(n, choice & 1 ? 1 : 2, choice & 2 ? 2 : 1);
            SCOPED_TRACE(::testing::Message() << "n=" << n << " imr=" << p.imr << " ihw=" << p.ihw);
            clear(*sp);
            std::fill(mag.begin(), mag.end(), 0.0);
            const int segments = n <= 4096 ? 3 : 1;
            std::int32_t bad = 0;
            for (int g = 0; g < segments; ++g) {
                for (std::int32_t t = 0; t < n; ++t) y[t] = want[t] = cpair{noise(rng) + 0.25f, 0.0f};
                const double ave = 0.2;
                transform(p, ave, y.data(), *sp);
                if (p.imr == 1) meanremove(n, ave, want.data());
                if (p.ihw == 2) reference::hanning(n, want.data());
                reference::bitrev(p.nstages, want.data());
                reference::ctfourier(p.nstages, want.data(), mag.data());
                for (std::int32_t k = 0; k < n; ++k)
                    if (!same_bits(y[k].re, want[k].re) || !same_bits(y[k].im, want[k].im)) ++bad;
            }
            for (std::int32_t k = 0; k < n; ++k)
                if (!same_bits(sp->mag[k], mag[k])) ++bad;
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(sp->nave, segments);
        }
    }
}
