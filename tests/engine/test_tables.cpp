// The window and twiddle tables, made once per run and remade only for a new
// size; and the program's conditioning and transform, through the tables,
// against the plainest form of the same arithmetic (window and twiddle
// factors evaluated afresh), bit for bit, for every segment size.
#include "reference.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Tables, RemadeOnlyForANewSize)
{
    auto tb = std::make_unique<tables>();
    make_tables(1024, *tb);
    EXPECT_EQ(tb->n, 1024);
    tb->win[5] = 99.0;
    make_tables(1024, *tb);
    EXPECT_EQ(tb->win[5], 99.0);   // the same size: kept
    make_tables(512, *tb);
    EXPECT_EQ(tb->n, 512);
    EXPECT_NE(tb->win[5], 99.0);
}

// Every value of the tables, for every size, has the bits of its own
// expression evaluated afresh: the window sin^2((t pi)/n) * ae from a sine
// of its own at each point, and each stage's twiddle factors from the cosine
// and sine of (q tp)/L.
TEST(Tables, EachValueIsItsExpressionAfresh)
{
    auto tb = std::make_unique<tables>();
    for (std::int32_t n = 2; n <= maxseg; n *= 2) {
        SCOPED_TRACE(n);
        make_tables(n, *tb);
        std::int32_t bad = 0;
        for (std::int32_t t = 0; t < n; ++t) {
            const double s = std::sin((t * pi) / n);
            const double w = s * s;
            if (!same_bits(tb->win[t], w * ae)) ++bad;
        }
        for (std::int32_t L = 4; L <= n; L *= 2) {
            for (std::int32_t q = 0; q < L / 2; ++q) {
                const double theta = (q * tp) / L;
                const cpair& got = tb->tw[L / 2 - 2 + q];
                if (!same_bits(got.re, static_cast<float>(std::cos(theta))) ||
                    !same_bits(got.im, -static_cast<float>(std::sin(theta))))
                    ++bad;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// Random segments through transform() and through the plain stages: the
// same spectrum and the same power sums of lines 0 to n/2, over several
// segments, for every size and every choice of conditioning.
TEST(Tables, TransformEqualsThePlainStagesBitForBit)
{
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    auto sp = std::make_unique<spectrum>();
    auto tb = std::make_unique<tables>();
    std::vector<double> mag(maxseg);
    std::vector<cpair> y(maxseg);
    std::vector<cpair> want(maxseg);
    for (std::int32_t n = 2; n <= maxseg; n *= 2) {
        make_tables(n, *tb);
        for (std::int32_t choice = 0; choice < 4; ++choice) {
            const plan p = make_plan(n, choice & 1 ? mean_removal::remove : mean_removal::keep,
                                     choice & 2 ? window_kind::hann : window_kind::rect);
            SCOPED_TRACE(::testing::Message() << "n=" << n << (choice & 1 ? " remove" : " keep")
                                               << (choice & 2 ? " hann" : " rect"));
            clear(*sp);
            std::fill(mag.begin(), mag.end(), 0.0);
            const int segments = n <= 4096 ? 3 : 1;
            std::int32_t bad = 0;
            for (int g = 0; g < segments; ++g) {
                for (std::int32_t t = 0; t < n; ++t) y[t] = want[t] = cpair{noise(rng) + 0.25f, 0.0f};
                const double ave = 0.2;
                transform(p, *tb, ave, y.data(), *sp);
                if (p.mean == mean_removal::remove) meanremove(n, ave, want.data());
                if (p.window == window_kind::hann) reference::hanning(n, want.data());
                reference::bitrev(p.nstages, want.data());
                reference::ctfourier(p.nstages, want.data(), mag.data());
                for (std::int32_t k = 0; k < n; ++k)
                    if (!same_bits(y[k].re, want[k].re) || !same_bits(y[k].im, want[k].im)) ++bad;
            }
            // The power sums of the lines a PSD uses, 0 to n/2.
            for (std::int32_t k = 0; k < spectrum_lines(p); ++k)
                if (!same_bits(sp->mag[k], mag[k])) ++bad;
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(sp->nave, segments);
        }
    }
}
