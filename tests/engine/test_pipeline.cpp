// The transform thread against transforming in the loop: the same power
// sums, bit for bit, for segments handed over one after another, for two
// spectra served in turn (channels), and after waiting at any point.
#include "engine/pipeline.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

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
            // Two channels: a and b through the thread, in turn; want_a and
            // want_b in the loop.
            auto a = std::make_unique<spectrum>();
            auto b = std::make_unique<spectrum>();
            auto want_a = std::make_unique<spectrum>();
            auto want_b = std::make_unique<spectrum>();
            for (spectrum* s : {a.get(), b.get(), want_a.get(), want_b.get()}) clear(*s);
            std::vector<cpair> y(static_cast<std::size_t>(n));
            std::vector<cpair> copy(static_cast<std::size_t>(n));
            const int segments = n == 65536 ? 3 : 12;
            for (int g = 0; g < segments; ++g) {
                for (int ch = 0; ch < 2; ++ch) {
                    for (auto& v : y) v = cpair{noise(rng), 0.0f};
                    copy = y;
                    const double ave = 0.05 * g;
                    worker->submit(p, *tb, ave, y.data(), ch == 0 ? *a : *b);
                    // The buffer is free again at once: spoil it.
                    for (auto& v : y) v = cpair{1e30f, 1e30f};
                    transform(p, *tb, ave, copy.data(), ch == 0 ? *want_a : *want_b);
                }
                if (g == segments / 2) worker->finish();
            }
            worker->finish();
            EXPECT_EQ(a->nave, segments);
            EXPECT_EQ(b->nave, segments);
            EXPECT_EQ(std::memcmp(a->mag, want_a->mag, sizeof(double) * static_cast<std::size_t>(n)), 0);
            EXPECT_EQ(std::memcmp(b->mag, want_b->mag, sizeof(double) * static_cast<std::size_t>(n)), 0);
        }
    }
}

TEST(Pipeline, FinishWithNothingHandedOverReturns)
{
    auto worker = std::make_unique<transformer>();
    worker->finish();
    auto sp = std::make_unique<spectrum>();
    clear(*sp);
    auto tb = std::make_unique<tables>();
    make_tables(4, *tb);
    std::vector<cpair> y(4, cpair{1.0f, 0.0f});
    worker->submit(make_plan(4, mean_removal::keep, window_kind::rect), *tb, 0.0, y.data(), *sp);
    worker->finish();
    EXPECT_EQ(sp->nave, 1);
    EXPECT_EQ(sp->mag[0], 1.0);   // a constant segment: all its power at DC
}
