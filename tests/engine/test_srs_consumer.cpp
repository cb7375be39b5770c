// The shock response spectrum fed from a run: through the engine's read of a
// record (the example record, a table of three channels, a record split at
// its gaps), each channel's spectrum bit for bit the bank's on the samples
// the record holds, each stretch from rest and the stretches merged.
#include "engine/analysis.h"
#include "engine/shock/srs.h"
#include "engine/shock/srs_consumer.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Takes the plan it is given when the record has been counted.
class planner final : public observer {
public:
    plan choice = make_plan(1024, mean_removal::remove, window_kind::hann);
    bool counted(const record_figures& /*fig*/, plan& p) override
    {
        p = choice;
        return true;
    }
};

workspace& shared_workspace()
{
    static auto ws = std::make_unique<workspace>();
    return *ws;
}

// Each channel's samples and times as the readers convert them (strtof and
// strtod of each field: correctly rounded).
struct columns {
    std::vector<double> t;
    std::vector<std::vector<float>> a;
};

columns parse(const std::string& text, int channels, char separator)
{
    columns c;
    c.a.resize(static_cast<std::size_t>(channels));
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find('\n', at);
        if (stop == std::string::npos) stop = text.size();
        std::string line = text.substr(at, stop - at);
        at = stop + 1;
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
        char* p = line.data();
        c.t.push_back(std::strtod(p, &p));
        for (int k = 0; k < channels; ++k) {
            while (*p == separator || *p == ' ' || *p == '\t') ++p;
            c.a[static_cast<std::size_t>(k)].push_back(std::strtof(p, &p));
        }
    }
    return c;
}

std::vector<srs_line> bank_on(const srs_setup& s, const float* a, std::size_t n, std::int64_t first, double t0)
{
    srs_bank b;
    EXPECT_FALSE(b.setup(s));
    b.start(first, t0);
    b.block(a, static_cast<std::int32_t>(n));
    std::vector<srs_line> out;
    EXPECT_FALSE(b.finish(out));
    return out;
}

void expect_same_bits(const std::vector<srs_line>& got, const std::vector<srs_line>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t j = 0; j < got.size(); ++j)
        for (const auto frame : {&srs_line::primary, &srs_line::residual}) {
            const srs_peaks &p = got[j].*frame, &q = want[j].*frame;
            for (const auto side : {&srs_peaks::positive, &srs_peaks::negative}) {
                EXPECT_EQ(bits((p.*side).value), bits((q.*side).value)) << j;
                EXPECT_EQ(bits((p.*side).sample), bits((q.*side).sample)) << j;
                EXPECT_EQ(bits((p.*side).time), bits((q.*side).time)) << j;
            }
        }
}

srs_setup setup_at(double fs, srs_type type = srs_type::absolute_acceleration)
{
    srs_setup s;
    s.type = type;
    s.fs = fs;
    s.q = 10;
    EXPECT_FALSE(srs_band(fs, 12, 0, 0, s.fn));
    return s;
}

outcome run(const std::string& text, record_input in, srs_consumer& c)
{
    std::FILE* f = testsupport::text_file(text);
    in.f = f;
    request rq;
    rq.in_order = &c;
    planner obs;
    const outcome r = analyse(in, rq, shared_workspace(), obs);
    std::fclose(f);
    return r;
}

TEST(SrsConsumer, TheExampleRecordThroughTheRunIsTheBanksSpectrum)
{
    const std::string text = testsupport::read_file(std::string(SPECTREL_SOURCE_DIR) + "/examples/vibration.txt");
    const columns c = parse(text, 1, ' ');
    ASSERT_EQ(c.t.size(), 200000u);
    const double fs = 5000.0;   // its samples are 0.2 ms apart
    ASSERT_NEAR(c.t[1] - c.t[0], 1 / fs, 1e-12);
    for (const srs_type type : {srs_type::absolute_acceleration, srs_type::pseudo_velocity}) {
        const srs_setup s = setup_at(fs, type);
        srs_consumer sc;
        ASSERT_FALSE(sc.setup(s, 1));
        const outcome r = run(text, record_input{}, sc);
        ASSERT_EQ(r.fail.kind, fault::none);
        EXPECT_TRUE(sc.whole());
        EXPECT_EQ(sc.stretches(), 1);
        ASSERT_EQ(sc.channels(), 1);
        EXPECT_FALSE(sc.fail());
        expect_same_bits(sc.spectrum(0), bank_on(s, c.a[0].data(), c.a[0].size(), 0, c.t[0]));
        // A spectrum, not zeros: the record's responses at every frequency.
        for (const srs_line& l : sc.spectrum(0)) EXPECT_GT(maximax(l), 0.0) << l.fn;
    }
}

std::string rows(int n, double t0, double dt, int channels, char separator, int from)
{
    std::string text;
    char field[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(field, sizeof field, "%.6f", t0 + i * dt);
        text += field;
        for (int k = 0; k < channels; ++k) {
            const double t = (i + from) * dt;
            // A 6 ms half-sine at 40 ms on a little noise, channel by channel
            // of its own size.
            const double shock = t > 0.04 && t < 0.046 ? (30.0 + 10 * k) * std::sin(M_PI * (t - 0.04) / 0.006) : 0.0;
            std::snprintf(field, sizeof field, "%.6e", shock + 0.01 * std::sin(0.37 * (i + from) + k));
            text += separator + std::string(field);
        }
        text += "\n";
    }
    return text;
}

TEST(SrsConsumer, EachChannelOfATableIsItsOwn)
{
    const std::string text = "time,x,y,z\n" + rows(4000, 0.0, 1e-4, 3, ',', 0);
    const columns c = parse(text, 3, ',');
    const srs_setup s = setup_at(10000.0);
    srs_consumer sc;
    ASSERT_FALSE(sc.setup(s, 1));   // fewer banks than channels: the run adds them
    record_input in;
    in.table = true;
    in.tcol = 1;
    in.nacols = 3;
    for (int q = 0; q < 3; ++q) in.acols[q] = q + 2;
    const outcome r = run(text, in, sc);
    ASSERT_EQ(r.fail.kind, fault::none);
    ASSERT_EQ(sc.channels(), 3);
    std::vector<const std::vector<srs_line>*> all;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("channel " + std::to_string(k));
        expect_same_bits(sc.spectrum(k), bank_on(s, c.a[static_cast<std::size_t>(k)].data(), 4000, 0, 0.0));
        all.push_back(&sc.spectrum(k));
    }
    // The larger shock of the third channel is the envelope where the
    // shock's response dominates the noise's.
    std::vector<srs_combined> combined;
    srs_combine(all, combined);
    ASSERT_EQ(combined.size(), s.fn.size());
    for (const srs_combined& l : combined)
        if (l.fn > 20 && l.fn < 500) {
            EXPECT_EQ(l.channel, 2) << l.fn;
        }
}

TEST(SrsConsumer, StretchesStartFromRestAndTheirPeaksMerge)
{
    // Two even stretches with a gap of 10 s between them; the second holds
    // the shock near its start, the first a part of it.
    const std::string text = rows(3000, 0.0, 1e-4, 1, ' ', 0) + rows(2500, 10.0, 1e-4, 1, ' ', 200);
    const columns c = parse(text, 1, ' ');
    const srs_setup s = setup_at(10000.0);
    srs_consumer sc;
    ASSERT_FALSE(sc.setup(s, 1));
    record_input in;
    in.checks.lines = true;
    in.checks.even = true;
    in.checks.split_gaps = true;
    const outcome r = run(text, in, sc);
    ASSERT_EQ(r.fail.kind, fault::none);
    ASSERT_EQ(sc.stretches(), 2);
    std::vector<srs_line> want = bank_on(s, c.a[0].data(), 3000, 0, 0.0);
    const std::vector<srs_line> second = bank_on(s, c.a[0].data() + 3000, 2500, 3000, c.t[3000]);
    srs_merge(want, second);
    expect_same_bits(sc.spectrum(0), want);
    // Some peaks from each stretch, their times in each stretch's own.
    int from_second = 0;
    for (const srs_line& l : sc.spectrum(0)) from_second += l.primary.positive.time >= 10.0;
    EXPECT_GT(from_second, 0);
    EXPECT_LT(from_second, static_cast<int>(s.fn.size()));
}

TEST(SrsConsumer, NotSetUpItTakesNothing)
{
    srs_consumer sc;
    const outcome r = run(rows(3000, 0.0, 1e-4, 1, ' ', 0), record_input{}, sc);
    ASSERT_EQ(r.fail.kind, fault::none);
    EXPECT_EQ(sc.channels(), 0);
    EXPECT_EQ(failure_text(sc.fail()), "the shock response spectrum was not set up");
}

// The oscillators spread over threads, by channel and by group of sixteen
// natural frequencies: every value and time, bit for bit those of one
// thread, for any number of threads and any blocks the samples come in
// (the banks full at different reads, samples waiting in an overflow),
// over two stretches, upsampled and with a pretrigger mean taken off.
TEST(SrsConsumer, ThreadsGiveTheBitsOfOne)
{
    constexpr int K = 3;
    constexpr std::size_t n = 150000;
    std::vector<std::vector<float>> a(K, std::vector<float>(n));
    std::uint64_t s = 5;
    for (int k = 0; k < K; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            const double t = double(i) / 20000.0;
            a[static_cast<std::size_t>(k)][i] = float(0.5 + (double(s >> 40) / double(1ULL << 24) - 0.5) +
                                                      (t > 1 && t < 1.006 ? (k + 1) * 50 * std::sin(M_PI * (t - 1) / 0.006) : 0));
        }
    struct variant {
        const char* what;
        int upsample;
        srs_start start;
    };
    for (const variant v : {variant{"as sampled", 1, srs_start::rest}, variant{"upsampled 3 times, mean", 3, srs_start::mean}}) {
        srs_setup st;
        st.fs = 20000.0;
        st.upsample = v.upsample;
        st.start = v.start;
        st.pretrigger = 1000;
        ASSERT_FALSE(srs_band(st.fs, 12, 5.0, v.upsample > 1 ? 5000.0 : 2000.0, st.fn));
        ASSERT_GT(st.fn.size(), 64u);
        auto run = [&](int threads, std::size_t block) {
            srs_consumer c;
            EXPECT_FALSE(c.setup(st, K, threads));
            c.begin(K);
            for (const std::size_t from : {std::size_t{0}, n / 2}) {
                c.stretch(static_cast<std::int64_t>(from), double(from) / st.fs, 1.0 / st.fs);
                for (std::size_t i = from; i < from + n / 2; i += block) {
                    const std::size_t m = std::min(block, from + n / 2 - i);
                    for (int k = 0; k < K; ++k)
                        c.block(k, static_cast<std::int64_t>(i), a[static_cast<std::size_t>(k)].data() + i,
                                static_cast<std::int32_t>(m));
                }
                c.stretch_end(0);
            }
            c.end(true);
            EXPECT_FALSE(c.fail());
            std::vector<std::vector<srs_line>> out;
            for (int k = 0; k < K; ++k) out.push_back(c.spectrum(k));
            return out;
        };
        const auto one = run(1, 4096);
        for (const int threads : {2, 5, 16})
            for (const std::size_t block : {std::size_t{4096}, std::size_t{1000}, std::size_t{70001}}) {
                SCOPED_TRACE(std::string(v.what) + ", " + std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block));
                const auto many = run(threads, block);
                for (int k = 0; k < K; ++k)
                    for (std::size_t j = 0; j < st.fn.size(); ++j) {
                        const srs_line &x = one[static_cast<std::size_t>(k)][j], &y = many[static_cast<std::size_t>(k)][j];
                        for (const auto& [p, q] : {std::pair<const srs_peak&, const srs_peak&>{x.primary.positive, y.primary.positive},
                                                   {x.primary.negative, y.primary.negative},
                                                   {x.residual.positive, y.residual.positive},
                                                   {x.residual.negative, y.residual.negative}}) {
                            ASSERT_EQ(bits(p.value), bits(q.value)) << k << " " << j;
                            ASSERT_EQ(bits(p.time), bits(q.time)) << k << " " << j;
                            ASSERT_EQ(bits(p.sample), bits(q.sample)) << k << " " << j;
                        }
                    }
            }
        // The three channels differ (their pulses 50, 100, 150): not one spectrum thrice.
        EXPECT_NE(maximax(one[0][20]), maximax(one[2][20]));
    }
}

}  // namespace
