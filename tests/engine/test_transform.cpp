// The segment plan, the bit-reversal and the radix-2 transform with its
// power sums: small transforms worked by hand, exact identities, and a slow
// DFT as reference.
#include "engine/plan.h"
#include "engine/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace spectrel;

namespace {

// A segment of the given samples in a buffer of the largest size (zeros
// past them), with its own power accumulator and tables.
struct work {
    // Sized once for the largest segment, so load() can switch sizes without reallocating. Entries
    // past n are zero only while sizes do not shrink, since load() overwrites just the first n.
    std::vector<cpair> y = std::vector<cpair>(maxseg, cpair{0.0f, 0.0f});
    std::unique_ptr<spectrum> sp = std::make_unique<spectrum>();
    std::unique_ptr<tables> tb = std::make_unique<tables>();
    std::int32_t n = 0;
    std::int32_t nstages = 0;

    // The power sums are cleared here only. Later load() and fourier() calls on the same object
    // keep adding to them.
    explicit work(const std::vector<float>& x)
    {
        clear(*sp);
        load(x);
    }

    // Expects at most maxseg samples, as y is indexed without a check. An empty x gives n = 0 and
    // no stages.
    void load(const std::vector<float>& x)
    {
        n = static_cast<std::int32_t>(x.size());
        nstages = stages_of(n);
        for (std::size_t t = 0; t < x.size(); ++t) y[t] = cpair{x[t], 0.0f};
    }

    // Runs the bare stages, without mean removal or window. The twiddle factors must match n
    // before ctfourier() reads them, and bitrev() must come first because the in-place stages take
    // bit-reversed input and leave the lines in natural order.
    void fourier()
    {
        make_tables(n, *tb);
        bitrev(nstages, y.data());
        ctfourier(nstages, y.data(), tb->tw, sp->mag);
    }
};

}  // namespace

TEST(Plan, StagesOfPowersOfTwoOnly)
{
    struct c {
        std::int64_t n;
        std::int32_t stages;
    };
    // Refused sizes give 0: 1 has no stage, 131072 is past the largest segment, and 2^32 would
    // turn into 0 if it were cut to 32 bits.
    const c cases[] = {{2, 1},  {4, 2},  {1024, 10}, {65536, 16}, {0, 0},      {1, 0},
                       {3, 0},  {6, 0},  {-2, 0},    {65535, 0},  {131072, 0}, {std::int64_t{1} << 32, 0}};
    for (const auto& cs : cases) EXPECT_EQ(stages_of(cs.n), cs.stages) << cs.n;
    const plan p = make_plan(16, mean_removal::remove, window_kind::hann);
    EXPECT_EQ(p.nsegment, 16);
    EXPECT_EQ(p.nhs, 8);
    EXPECT_EQ(p.nstages, 4);
    EXPECT_EQ(p.mean, mean_removal::remove);
    EXPECT_EQ(p.window, window_kind::hann);
}

TEST(Bitrev, PutsEightSamplesInBitReversedOrder)
{
    work w({0, 1, 2, 3, 4, 5, 6, 7});
    w.y[3].im = 9.0f;   // imaginary parts on entry are dropped
    bitrev(3, w.y.data());
    // Each sample equals its index, so the output names its source: position 3 (011) receives
    // sample 6 (110). The 9.0 set at index 3 would show up at position 6 if it were carried along.
    const float want[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(w.y[t].re, want[t]) << t;
        EXPECT_EQ(w.y[t].im, 0.0f) << t;
    }
}

TEST(Bitrev, IsTheBitReversalPermutationAtEverySize)
{
    work w({});
    for (int p = 1; p <= 16; ++p) {
        SCOPED_TRACE(p);
        // Indices up to 65535 are exact in a float, so equality is a fair test at every size.
        std::vector<float> x(std::size_t{1} << p);
        for (std::size_t t = 0; t < x.size(); ++t) x[t] = static_cast<float>(t);
        w.load(x);
        bitrev(p, w.y.data());
        for (std::size_t t = 0; t < x.size(); ++t) {
            std::size_t r = 0;
            // Bit b moves to bit p-1-b: with p = 3, t = 1 gives r = 4.
            for (int b = 0; b < p; ++b)
                if (t & (std::size_t{1} << b)) r |= std::size_t{1} << (p - 1 - b);
            ASSERT_EQ(w.y[t].re, static_cast<float>(r)) << t;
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

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the object.
void PrintTo(const exact_case& c, std::ostream* os)
{
    *os << c.name;
}

class ExactTransform : public ::testing::TestWithParam<exact_case> {};

TEST_P(ExactTransform, GivesTheWorkedValues)
{
    const exact_case& c = GetParam();
    work w(c.x);
    w.fourier();
    for (std::size_t q = 0; q < c.x.size(); ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(w.y[q].re, c.spectrum[q].real());
        EXPECT_EQ(w.y[q].im, c.spectrum[q].imag());
        EXPECT_EQ(w.sp->mag[q], c.gains[q]);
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
            // 1.75 and its square 3.0625 are exact in binary, so the power can be compared for
            // equality.
            const float v = 1.75f;
            std::vector<float> x(nn);
            for (std::size_t t = 0; t < nn; ++t) x[t] = alternating && (t % 2) ? -v : v;
            work w(x);
            w.fourier();
            const std::size_t line = alternating ? nn / 2 : 0;
            for (std::size_t q = 0; q < nn; ++q)
                ASSERT_EQ(w.sp->mag[q], q == line ? double(v) * v : 0.0) << q;
        }
    }
}

TEST(Transform, AgreesWithASlowDftAndKeepsParseval)
{
    std::mt19937 gen(1234);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int p : {1, 2, 3, 6, 10}) {
        const std::size_t nn = std::size_t{1} << p;
        SCOPED_TRACE(nn);
        std::vector<float> x(nn);
        for (auto& v : x) v = noise(gen);
        work w(x);
        w.fourier();
        long double energy = 0.0L;
        for (float v : x) energy += static_cast<long double>(v) * v;
        long double total = 0.0L;
        const long double tpl = 6.283185307179586476925286766559L;
        for (std::size_t q = 0; q < nn; ++q) {
            // X[q]/n by the definition, in long double.
            long double re = 0.0L;
            long double im = 0.0L;
            for (std::size_t t = 0; t < nn; ++t) {
                // Reducing q*t modulo nn keeps the angle within one turn and its rounding error
                // small: for nn = 8, q = 3, t = 5 the factor is 7, not 15.
                const long double theta = tpl * static_cast<long double>(q * t % nn) / nn;
                re += x[t] * std::cos(theta);
                im -= x[t] * std::sin(theta);
            }
            re /= nn;
            im /= nn;
            EXPECT_NEAR(w.y[q].re, static_cast<double>(re), 1e-5) << q;
            EXPECT_NEAR(w.y[q].im, static_cast<double>(im), 1e-5) << q;
            EXPECT_NEAR(w.sp->mag[q], static_cast<double>(re * re + im * im), 1e-5) << q;
            total += w.sp->mag[q];
            // Real input: lines q and n-q carry the same power.
            if (q > 0) {
                EXPECT_NEAR(w.sp->mag[q], w.sp->mag[nn - q], 1e-6 * (w.sp->mag[q] + 1e-12));
            }
        }
        // Parseval with the 1/n scaling: the powers sum to the mean square. For {3, 1} that is 4 +
        // 1 = (9 + 1)/2.
        EXPECT_NEAR(static_cast<double>(total), static_cast<double>(energy / nn),
                    1e-5 * static_cast<double>(energy / nn));
    }
}

TEST(Transform, AccumulatesOverSegmentsAndLeavesHigherEntriesAlone)
{
    work w({1, 2, 3, 4});
    w.fourier();
    // The transform works in place, so y now holds the spectrum and the samples must be loaded
    // again.
    w.load({1, 2, 3, 4});
    w.fourier();
    // Twice the gains of the n4 case, such as 2 * 6.25 = 12.5.
    const double want[] = {12.5, 1.0, 0.5, 1.0};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(w.sp->mag[q], want[q]) << q;
    EXPECT_EQ(w.sp->mag[4], 0.0);
    EXPECT_EQ(w.y[4].re, 0.0f);
    EXPECT_EQ(w.sp->nave, 0);   // the stages alone do not count segments
}

TEST(Spectrum, ClearEmptiesTheAccumulator)
{
    work w({1, 2, 3, 4});
    make_tables(4, *w.tb);
    // Uses transform() rather than fourier() because it also counts the segment in nave, giving
    // clear() both a count and sums to reset.
    transform(make_plan(4, mean_removal::keep, window_kind::rect), *w.tb, 0.0, w.y.data(), *w.sp);
    ASSERT_NE(w.sp->mag[0], 0.0);
    clear(*w.sp);
    EXPECT_EQ(w.sp->nave, 0);
    // Covers the whole array, not just the four lines in use, since a later segment may be longer.
    for (int q = 0; q < maxseg; ++q) ASSERT_EQ(w.sp->mag[q], 0.0) << q;
}
