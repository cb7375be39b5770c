// Faults of a run that must never pass for a result: a read error that
// cuts a number short at the end of the reader's buffer, and amplitudes too
// large for the single-precision transform (a PSD of infinities and NaNs).
#include "engine/analysis.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

// Records which events of a run came.
class events final : public observer {
public:
    plan choice;
    std::vector<std::string> seen;

    bool counted(const record_figures&, plan& p) override
    {
        p = choice;
        return true;
    }
    bool psd_open(int ch, const outcome&) override
    {
        seen.push_back("psd_open " + std::to_string(ch));
        return true;
    }
    void psd_line(const char*, std::size_t) override { ++lines; }
    void psd_done(int ch, const psd_summary&) override { seen.push_back("psd_done " + std::to_string(ch)); }

    int lines = 0;
};

workspace& shared_workspace()
{
    static auto ws = std::make_unique<workspace>();
    return *ws;
}

// 40 pairs 0.1 s apart.
std::string forty()
{
    return testsupport::record(40, 0.1, [](int i) { return std::sin(0.9 * i); });
}

}  // namespace

// The stream fails right after the text, so the reader's buffer ends where
// the text does: whatever is cut there (a number short of its exponent, a
// lone sign) is the error's doing, not text that ends the data.
TEST(Faults, ReadErrorWhereTheBufferEndsInsideANumber)
{
    const char* tails[] = {
        "3.9 1.5e", "3.9 1.5e-", "3.9 1.5E+", "3.9 -", "3.9 +", "3.9 .", "3.9 in", "3.9 na",
        "-",        "3.9e",      ".",         "i",     "3.9 ",  "3.9",
    };
    auto src = std::make_unique<text_pairs>();
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        for (const bool times_only : {false, true}) {
            SCOPED_TRACE(times_only ? "read_time" : "read");
            std::FILE* f = testsupport::failing_file(forty() + tail);
            if (!f) GTEST_SKIP() << "no failing stream on this C library";
            src->start(f);
            int whole = 0;
            for (;;) {
                double t = 0.0;
                float a = 0.0f;
                const int got = times_only ? src->read_time(t) : src->read(t, a);
                if (got == 0) break;
                // No half pair: the pair the error cut is not a sample.
                EXPECT_EQ(got, 2);
                ++whole;
            }
            EXPECT_TRUE(std::ferror(f));
            EXPECT_GE(whole, 40);
            EXPECT_EQ(src->failure(), fault::read_error);
            EXPECT_FALSE(src->ended_at_text());
            std::fclose(f);
        }
    }
}

// The same through a whole run, read once (the segment size known) and
// counted first: the run fails with read_error and no PSD.
TEST(Faults, ReadErrorInsideANumberFailsTheRun)
{
    for (const char* tail : {"3.9 1.5e", "3.9 -", "-", "3.9e"}) {
        for (const bool one_pass : {true, false}) {
            SCOPED_TRACE(::testing::Message() << tail << (one_pass ? ", one pass" : ", two passes"));
            std::FILE* f = testsupport::failing_file(forty() + tail);
            if (!f) GTEST_SKIP() << "no failing stream on this C library";
            record_input in;
            in.f = f;
            request rq;
            events obs;
            obs.choice = make_plan(8, mean_removal::remove, window_kind::hann);
            if (one_pass) rq.p = obs.choice;
            const outcome r = analyse(in, rq, shared_workspace(), obs);
            std::fclose(f);
            EXPECT_EQ(r.fail.kind, fault::read_error);
            EXPECT_TRUE(obs.seen.empty());
        }
    }
}

// Amplitudes finite in single precision whose transform is not: the sums of
// a segment's butterflies pass the largest float. The run fails with
// overflow (detail: the channel) before any PSD is opened; amplitudes a
// little smaller go through. At the other end, amplitudes whose transform
// would be subnormal floats (digits lost in the reading, the window and
// every butterfly) fail with too_small; amplitudes small but above that go
// through.
TEST(Faults, AmplitudesTooLargeForTheTransformFailTheRun)
{
    const auto sine = [](double amplitude) {
        return testsupport::record(1024, 0.01, [amplitude](int i) { return amplitude * std::sin(0.7 * i); });
    };
    // Three amplitude columns; the one at `big` (0, 1 or 2) holds 1e37 (or
    // `scale`).
    const auto table = [](int big, double scale = 1e37) {
        std::string s = "time,a,b,c\n";
        char row[160];
        for (int i = 0; i < 1024; ++i) {
            double v[3] = {std::sin(0.7 * i), std::cos(0.3 * i), 0.5};
            v[big] *= scale;
            std::snprintf(row, sizeof row, "%.2f,%.6e,%.6e,%.6e\n", i * 0.01, v[0], v[1], v[2]);
            s += row;
        }
        return s;
    };
    struct c {
        const char* name;
        std::string text;
        bool table;
        convention conv;
        mean_removal mean;
        fault kind;
        std::int64_t detail;
    };
    const c cases[] = {
        {"sine_1e37", sine(1e37), false, convention::classic, mean_removal::remove, fault::overflow, 0},
        {"sine_1e37_standard", sine(1e37), false, convention::standard, mean_removal::remove, fault::overflow, 0},
        {"sine_minus_1e37_kept_mean", sine(-1e37), false, convention::classic, mean_removal::keep, fault::overflow, 0},
        {"constant_1e37_kept_mean", testsupport::record(1024, 0.01, [](int) { return 1e37; }), false,
         convention::classic, mean_removal::keep, fault::overflow, 0},
        {"second_column", table(1), true, convention::classic, mean_removal::remove, fault::overflow, 1},
        {"third_column_standard", table(2), true, convention::standard, mean_removal::keep, fault::overflow, 2},
        // Large but within the transform's range: a result.
        {"sine_1e33", sine(1e33), false, convention::classic, mean_removal::remove, fault::none, 0},
        {"sine_1e33_standard", sine(1e33), false, convention::standard, mean_removal::remove, fault::none, 0},
        // Subnormal in single precision, or so small that the transform's
        // values are.
        {"sine_1e-44", sine(1e-44), false, convention::classic, mean_removal::remove, fault::too_small, 0},
        {"sine_1e-41_standard", sine(1e-41), false, convention::standard, mean_removal::remove, fault::too_small, 0},
        {"sine_1e-38_kept_mean", sine(1e-38), false, convention::classic, mean_removal::keep, fault::too_small, 0},
        {"second_column_1e-41", table(1, 1e-41), true, convention::classic, mean_removal::remove, fault::too_small, 1},
        // Small, but the transform's values normal floats: a result.
        {"sine_1e-34", sine(1e-34), false, convention::classic, mean_removal::remove, fault::none, 0},
        {"sine_1e-34_standard", sine(1e-34), false, convention::standard, mean_removal::remove, fault::none, 0},
        // Zeros are exact.
        {"zeros", testsupport::record(1024, 0.01, [](int) { return 0.0; }), false, convention::classic,
         mean_removal::remove, fault::none, 0},
    };
    for (const auto& cs : cases) {
        for (const bool one_pass : {true, false}) {
            SCOPED_TRACE(::testing::Message() << cs.name << (one_pass ? ", one pass" : ", two passes"));
            std::FILE* f = testsupport::text_file(cs.text);
            record_input in;
            in.f = f;
            if (cs.table) {
                in.table = true;
                in.tcol = 1;
                in.nacols = 3;
                in.acols[0] = 2;
                in.acols[1] = 3;
                in.acols[2] = 4;
            }
            events obs;
            obs.choice = make_plan(256, cs.mean, window_kind::hann);
            obs.choice.conv = cs.conv;
            request rq;
            if (one_pass) rq.p = obs.choice;
            const outcome r = analyse(in, rq, shared_workspace(), obs);
            std::fclose(f);
            EXPECT_EQ(r.fail.kind, cs.kind);
            EXPECT_EQ(r.fail.detail, cs.detail);
            if (cs.kind != fault::none) {
                // Nothing of any channel was handed out.
                EXPECT_TRUE(obs.seen.empty());
                EXPECT_EQ(obs.lines, 0);
            } else {
                EXPECT_EQ(obs.seen, (std::vector<std::string>{"psd_open 0", "psd_done 0"}));
                EXPECT_GT(obs.lines, 0);
            }
        }
    }
}

// psd_finite on PSDs scaled from power sums set by hand: a line that is not
// finite, or lines each finite whose sum is not (the overall rms), make the
// PSD no result; the lines a PSD does not write do not count.
TEST(Faults, FiniteScaledPsd)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct c {
        const char* name;
        int at;         // the line set (-1: none)
        double value;   // its power sum
        double all;     // every other line's power sum
        bool standard;
        bool finite;
    };
    const c cases[] = {
        {"all_finite", -1, 0.0, 1.0, false, true},
        {"dc_inf", 0, inf, 1.0, false, false},
        {"line_nan", 5, nan, 1.0, false, false},
        {"last_written_inf", 7, inf, 1.0, false, false},
        {"nyquist_inf_not_written", 8, inf, 1.0, false, true},
        {"negative_frequency_nan_not_written", 12, nan, 1.0, false, true},
        {"nyquist_inf_written", 8, inf, 1.0, true, false},
        // Each line 8e307, their sum past the largest double.
        {"sum_overflows", -1, 0.0, 4e307, false, false},
        {"sum_overflows_standard", -1, 0.0, 4e307, true, false},
    };
    auto sp = std::make_unique<spectrum>();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        clear(*sp);
        sp->nave = 1;
        for (int k = 0; k < 16; ++k) sp->mag[k] = cs.all;
        if (cs.at >= 0) sp->mag[cs.at] = cs.value;
        const psd_summary sum = cs.standard ? psd_standard_scaled(*sp, 16, 16.0, 16.0) : psd_scaled(*sp, 16, 1.0);
        EXPECT_EQ(psd_finite(sum), cs.finite);
    }
}
