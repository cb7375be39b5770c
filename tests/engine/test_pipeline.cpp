// The transform thread against transforming in the loop: the same power
// sums, bit for bit, for segments of three channels handed over one after
// another, and after waiting at any point, whether the reading thread
// shares the transforms or not, and whether helper threads transform
// channels of several segments at once; the listener hears every segment's
// spectra in order, on one thread.
#include "engine/pipeline.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace spectrel;

namespace {

// Every segment's spectra as the listener hears them: channel, index, time,
// the lines' bits and the thread, in the order told. With `hold`, the
// thread is kept on the first segment (for up to 20 s) until the reader has
// transformed a segment itself: the second, handed over meanwhile, is then
// surely shared.
struct heard final : spectrum_listener {
    struct frame {
        int ch;
        std::int32_t index;
        double t;
        std::vector<cpair> X;
        std::thread::id thread;
    };
    std::vector<frame> frames;
    const transformer* hold = nullptr;
    void segment_spectrum(int ch, std::int32_t index, double t, const cpair* X, std::int32_t nlines) override
    {
        if (hold && index == 1 && ch == 0)
            for (int waited = 0; hold->shared() == 0 && waited < 20000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frames.push_back({ch, index, t, std::vector<cpair>(X, X + nlines), std::this_thread::get_id()});
    }
};

// With `crew` chunk helpers beside the thread: none, where one segment is
// handed over at a time, or the most, where up to three are and the
// helpers transform their channels; and `spread` threads that only
// transform, where the reading thread shares (the hand-over then holds up
// to twelve segments).
void same_sums_as_in_the_loop(int crew, int spread)
{
    std::mt19937 rng(2024);
    std::normal_distribution<float> noise(0.1f, 1.0f);
    auto worker = std::make_unique<transformer>();
    worker->converters().set_count(crew);
    worker->spreaders().set_count(spread);
    worker->set_spread_room(spread > 0 ? std::size_t{6} << 20 : 0);
    ASSERT_EQ(worker->spreaders().count(), spread);
    auto tb = std::make_unique<tables>();
    for (std::int32_t n : {2, 8, 1024, 65536}) {
        make_tables(n, *tb);
        for (std::int32_t choice = 0; choice < 8; ++choice) {
            const plan p = make_plan(n, choice & 1 ? mean_removal::remove : mean_removal::keep,
                                     choice & 2 ? window_kind::hann : window_kind::rect);
            const bool share = (choice & 4) != 0;
            SCOPED_TRACE(::testing::Message() << "n=" << n << (choice & 1 ? " remove" : " keep")
                                               << (choice & 2 ? " hann" : " rect") << (share ? " shared" : ""));
            // Three channels through the thread, with their cross sums and
            // max hold; ref the same sums of the segments transformed in the
            // loop.
            constexpr int K = 3;
            accumulators acc;
            accumulation what;
            what.max_hold = true;
            what.pairs = {{0, 1}, {2, 0}};
            acc.setup(p, K, what);
            accumulators ref;
            ref.setup(p, K, what);
            worker->prepare(p, K, share);
            heard told;
            if (share) told.hold = worker.get();
            const auto N = static_cast<std::size_t>(n);
            std::vector<cpair> y[K];
            for (auto& ch : y) ch.resize(N);
            std::vector<cpair> copy(N);
            std::vector<std::vector<cpair>> spectra[K];
            // More segments before the wait than the hand-over holds, so that
            // one is shared.
            const int segments = n == 65536 ? 12 : 40;
            for (int g = 0; g < segments; ++g) {
                const double ave[K] = {0.05 * g, -0.02 * g, 0.3};
                for (auto& ch : y)
                    for (auto& v : ch) v = cpair{noise(rng), 0.0f};
                for (int ch = 0; ch < K; ++ch) {
                    copy = y[ch];
                    transform(p, *tb, ave[ch], copy.data());
                    spectra[ch].push_back(copy);
                }
                const cpair* X[K] = {spectra[0].back().data(), spectra[1].back().data(), spectra[2].back().data()};
                ref.add(X);
                cpair* rows[K] = {y[0].data(), y[1].data(), y[2].data()};
                worker->submit(p, *tb, K, rows, ave, g + 1, 0.5 * g, acc, &told);
                // The buffers are free again at once: spoil them.
                for (auto& ch : y)
                    for (auto& v : ch) v = cpair{1e30f, 1e30f};
                if (g == segments / 2) worker->finish();
            }
            worker->finish();
            if (share)
                EXPECT_GE(worker->shared(), 1);
            else
                EXPECT_EQ(worker->shared(), 0);
            EXPECT_EQ(acc.nave(), segments);
            const auto L = static_cast<std::size_t>(spectrum_lines(p));
            for (int ch = 0; ch < K; ++ch) {
                EXPECT_EQ(std::memcmp(acc.power(ch), ref.power(ch), sizeof(double) * L), 0) << "channel " << ch;
                EXPECT_EQ(std::memcmp(acc.peak(ch), ref.peak(ch), sizeof(double) * L), 0) << "channel " << ch;
            }
            for (int q = 0; q < 2; ++q)
                EXPECT_EQ(std::memcmp(acc.cross(q), ref.cross(q), sizeof(dpair) * L), 0) << "pair " << q;
            // The listener heard every segment's channels in order, each
            // spectrum as transformed in the loop, all on the one thread.
            ASSERT_EQ(told.frames.size(), static_cast<std::size_t>(K * segments));
            const std::thread::id on = told.frames[0].thread;
            EXPECT_NE(on, std::this_thread::get_id());
            for (int g = 0; g < segments; ++g)
                for (int ch = 0; ch < K; ++ch) {
                    const auto& f = told.frames[static_cast<std::size_t>(K * g + ch)];
                    EXPECT_EQ(f.ch, ch);
                    EXPECT_EQ(f.index, g + 1);
                    EXPECT_EQ(f.t, 0.5 * g);
                    EXPECT_EQ(f.thread, on);
                    EXPECT_EQ(std::memcmp(f.X.data(), spectra[ch][static_cast<std::size_t>(g)].data(),
                                          sizeof(cpair) * L),
                              0)
                        << "segment " << g + 1 << " channel " << ch;
                }
        }
    }
}

}  // namespace

TEST(Pipeline, SameSumsAsTransformingInTheLoop)
{
    // Chunk helpers, and threads that only transform where the reader shares.
    const struct {
        int crew;
        int spread;
    } crews[] = {{0, 0}, {ahead_work::max_helpers - 1, 0}, {0, 8}, {ahead_work::max_helpers - 1, 8}};
    for (const auto& c : crews) {
        SCOPED_TRACE(::testing::Message() << c.crew << " chunk helpers, " << c.spread << " spreaders");
        same_sums_as_in_the_loop(c.crew, c.spread);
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
    cpair* rows[1] = {y.data()};
    const double ave[1] = {0.0};
    worker->submit(p, *tb, 1, rows, ave, 1, 0.0, acc, nullptr);
    worker->finish();
    EXPECT_EQ(acc.nave(), 1);
    EXPECT_EQ(acc.power(0)[0], 1.0);   // a constant segment: all its power at DC
    EXPECT_EQ(acc.power(0)[1], 0.0);
}

namespace {

// Every call of the feed's consumer as it was told: what, the channel, the
// first sample, the samples, the thread; it dawdles on some blocks, so
// that the reading side fills the ring and waits for a block to come free.
struct told_in_order final : sample_consumer {
    struct call {
        std::string what;
        int ch;
        std::int64_t first;
        std::vector<float> a;
        std::thread::id thread;
        bool operator==(const call& o) const
        {
            return what == o.what && ch == o.ch && first == o.first && a == o.a;
        }
    };
    std::vector<call> calls;
    void note(const std::string& what, int ch = -1, std::int64_t first = -1, std::vector<float> a = {})
    {
        calls.push_back({what, ch, first, std::move(a), std::this_thread::get_id()});
    }
    void begin(int K) override { note("begin", K); }
    void stretch(std::int64_t first, double t0, double dt) override
    {
        note("stretch " + std::to_string(t0) + " " + std::to_string(dt), -1, first);
    }
    void block(int ch, std::int64_t first, const float* a, std::int32_t n) override
    {
        if (calls.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        note("block", ch, first, std::vector<float>(a, a + n));
    }
    void stretch_end(std::int64_t left) override { note("stretch_end", -1, left); }
    void end(bool whole) override { note(whole ? "end whole" : "end cut"); }
};

}  // namespace

// The ring between the segment pass and an analysis of the samples in order:
// each block added (from a segment's floats two apart) is told once, in
// the order given, on the ring's own thread, also where the ring is full
// and the reading side waits; end comes last and returns once told; a run
// left without end (a way out of the segment pass) is told nothing more,
// and the next run starts afresh.
TEST(Pipeline, SamplesInOrderAreToldOnceInTheirOrderOnTheirOwnThread)
{
    auto feed = std::make_unique<sample_feed>();
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "ended" : "left without end");
        told_in_order c;
        std::vector<told_in_order::call> want;
        const int K = 2;
        const std::int32_t cap = 64;
        feed->begin(c, K, cap);
        want.push_back({"begin", K, -1, {}, {}});
        EXPECT_TRUE(feed->active());
        std::vector<cpair> seg(static_cast<std::size_t>(cap));
        std::int64_t told = 0;
        for (int s = 0; s < 50; ++s) {
            const bool begins = s == 0 || s == 30;
            const bool ends = s == 29 || s == 49;
            const std::int32_t n = 1 + (s * 13) % cap;
            if (begins)
                want.push_back({"stretch " + std::to_string(0.5 * s) + " " + std::to_string(0.001), -1, told, {}, {}});
            for (int k = 0; k < K; ++k) {
                std::vector<float> a;
                for (std::int32_t q = 0; q < n; ++q) {
                    seg[static_cast<std::size_t>(q)] = cpair{static_cast<float>(1000 * s + 100 * k + q), -1.0f};
                    a.push_back(seg[static_cast<std::size_t>(q)].re);
                }
                feed->add(k, &seg[0].re, 2, n);
                want.push_back({"block", k, told, a, {}});
            }
            feed->put(begins, 0.5 * s, 0.001, ends, ends ? n : 0);
            if (ends) want.push_back({"stretch_end", -1, n, {}, {}});
            told += n;
        }
        if (ended) {
            feed->end(true);
            want.push_back({"end whole", -1, -1, {}, {}});
            // Told by the time end returns.
            EXPECT_EQ(c.calls, want);
        } else {
            feed->finish();
        }
        EXPECT_FALSE(feed->active());
        EXPECT_EQ(c.calls, want);
        for (std::size_t q = 1; q < c.calls.size(); ++q) {
            EXPECT_NE(c.calls[q].thread, std::this_thread::get_id());
            EXPECT_EQ(c.calls[q].thread, c.calls[1].thread);
        }
    }
}
