// The transform thread against transforming in the loop: the same power
// sums, bit for bit, for segments of two channels handed over one after
// another, and after waiting at any point; the listener hears every
// segment's spectra in order.
#include "engine/pipeline.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

// Every segment's spectra as the listener hears them: channel, index, time
// and the lines' bits, in the order told.
struct heard final : spectrum_listener {
    struct frame {
        int ch;
        std::int32_t index;
        double t;
        std::vector<cpair> X;
    };
    std::vector<frame> frames;
    void segment_spectrum(int ch, std::int32_t index, double t, const cpair* X, std::int32_t nlines) override
    {
        frames.push_back({ch, index, t, std::vector<cpair>(X, X + nlines)});
    }
};

}  // namespace

TEST(Pipeline, SameSumsAsTransformingInTheLoop)
{
    std::mt19937 rng(2024);
    std::normal_distribution<float> noise(0.1f, 1.0f);
    auto worker = std::make_unique<transformer>();
    auto tb = std::make_unique<tables>();
    for (std::int32_t n : {2, 8, 1024, 65536}) {
        make_tables(n, *tb);
        for (std::int32_t choice = 0; choice < 4; ++choice) {
            const plan p = make_plan(n, choice & 1 ? mean_removal::remove : mean_removal::keep,
                                     choice & 2 ? window_kind::hann : window_kind::rect);
            SCOPED_TRACE(::testing::Message() << "n=" << n << (choice & 1 ? " remove" : " keep")
                                               << (choice & 2 ? " hann" : " rect"));
            // Two channels through the thread, with their cross sums and
            // max hold; want_a and want_b transformed in the loop.
            accumulators acc;
            accumulation what;
            what.max_hold = true;
            what.pairs = {{0, 1}};
            acc.setup(p, 2, what);
            worker->prepare(p, 2);
            heard told;
            auto want_a = std::make_unique<spectrum>();
            auto want_b = std::make_unique<spectrum>();
            for (spectrum* s : {want_a.get(), want_b.get()}) clear(*s);
            std::vector<cpair> y[2] = {std::vector<cpair>(static_cast<std::size_t>(n)),
                                       std::vector<cpair>(static_cast<std::size_t>(n))};
            std::vector<cpair> copy(static_cast<std::size_t>(n));
            std::vector<std::vector<cpair>> spectra_a;
            const int segments = n == 65536 ? 3 : 12;
            for (int g = 0; g < segments; ++g) {
                const double ave[2] = {0.05 * g, -0.02 * g};
                for (auto& ch : y)
                    for (auto& v : ch) v = cpair{noise(rng), 0.0f};
                const cpair* rows[2] = {y[0].data(), y[1].data()};
                worker->submit(p, *tb, 2, rows, ave, g + 1, 0.5 * g, acc, &told);
                for (int ch = 0; ch < 2; ++ch) {
                    copy = y[ch];
                    // The buffers are free again at once: spoil them.
                    for (auto& v : y[ch]) v = cpair{1e30f, 1e30f};
                    transform(p, *tb, ave[ch], copy.data(), ch == 0 ? *want_a : *want_b);
                    if (ch == 0) spectra_a.push_back(copy);
                }
                if (g == segments / 2) worker->finish();
            }
            worker->finish();
            EXPECT_EQ(acc.nave(), segments);
            EXPECT_EQ(want_a->nave, segments);
            const auto L = static_cast<std::size_t>(spectrum_lines(p));
            EXPECT_EQ(std::memcmp(acc.power(0), want_a->mag, sizeof(double) * L), 0);
            EXPECT_EQ(std::memcmp(acc.power(1), want_b->mag, sizeof(double) * L), 0);
            // The listener heard every segment's channels in order, each
            // spectrum as transformed in the loop.
            ASSERT_EQ(told.frames.size(), static_cast<std::size_t>(2 * segments));
            for (int g = 0; g < segments; ++g) {
                const auto& f = told.frames[static_cast<std::size_t>(2 * g)];
                EXPECT_EQ(f.ch, 0);
                EXPECT_EQ(f.index, g + 1);
                EXPECT_EQ(f.t, 0.5 * g);
                EXPECT_EQ(std::memcmp(f.X.data(), spectra_a[static_cast<std::size_t>(g)].data(), sizeof(cpair) * L), 0);
                EXPECT_EQ(told.frames[static_cast<std::size_t>(2 * g + 1)].ch, 1);
            }
        }
    }
}

TEST(Pipeline, FinishWithNothingHandedOverReturns)
{
    auto worker = std::make_unique<transformer>();
    worker->finish();
    auto tb = std::make_unique<tables>();
    make_tables(4, *tb);
    const plan p = make_plan(4, mean_removal::keep, window_kind::rect);
    accumulators acc;
    acc.setup(p, 1, accumulation{});
    worker->prepare(p, 1);
    std::vector<cpair> y(4, cpair{1.0f, 0.0f});
    const cpair* rows[1] = {y.data()};
    const double ave[1] = {0.0};
    worker->submit(p, *tb, 1, rows, ave, 1, 0.0, acc, nullptr);
    worker->finish();
    EXPECT_EQ(acc.nave(), 1);
    EXPECT_EQ(acc.power(0)[0], 1.0);   // a constant segment: all its power at DC
    EXPECT_EQ(acc.power(0)[1], 0.0);
}
