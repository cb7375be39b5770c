// The shock response spectrum's sections and bank: exact for a base
// acceleration linear between samples (against the closed-form continuous
// response), the residual from the final state against a long run of zeros,
// the lanes against one oscillator at a time, blocks of any size, the
// offsets, the natural frequencies and the refusals, stretches and channels.
#include "engine/shock/sdof.h"
#include "engine/shock/srs.h"
#include "srs_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

// A ramp-invariant section on input linear between samples: exact but for
// double rounding, here well below this (relative to the largest response).
constexpr double exact_tolerance = 1e-9;
// Turning points are flat: their times, as a fraction of a period.
constexpr double turning_time_tolerance = 1e-6;

const srs_type all_types[] = {srs_type::absolute_acceleration, srs_type::relative_displacement,
                              srs_type::relative_velocity, srs_type::pseudo_velocity,
                              srs_type::pseudo_acceleration};

const char* name(srs_type t)
{
    switch (t) {
    case srs_type::absolute_acceleration: return "absolute acceleration";
    case srs_type::relative_displacement: return "relative displacement";
    case srs_type::relative_velocity: return "relative velocity";
    case srs_type::pseudo_velocity: return "pseudo-velocity";
    case srs_type::pseudo_acceleration: return "pseudo-acceleration";
    }
    return "?";
}

// Piecewise-linear pulses given by their corners (sample, value), sampled at
// every sample: slopes of power-of-two steps, so each sample is the line's
// value exactly in single precision.
struct corner {
    int at;
    float value;
};
std::vector<float> pulse(const std::vector<corner>& corners, int samples)
{
    std::vector<float> a(static_cast<std::size_t>(samples), 0.0f);
    for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
        const corner p = corners[c], q = corners[c + 1];
        for (int k = p.at; k <= q.at && k < samples; ++k)
            a[static_cast<std::size_t>(k)] = p.value + (q.value - p.value) * float(k - p.at) / float(q.at - p.at);
    }
    return a;
}

struct pulse_case {
    const char* name;
    std::vector<float> a;
};
std::vector<pulse_case> linear_pulses()
{
    return {
        {"triangle", pulse({{0, 0.0f}, {64, 50.0f}, {128, 0.0f}}, 257)},
        {"trapezoid", pulse({{0, 0.0f}, {32, 50.0f}, {128, 50.0f}, {192, 0.0f}}, 256)},
        // Ends on its flat top: the base at rest straight after.
        {"trapezoid cut short", pulse({{0, 0.0f}, {32, 50.0f}, {72, 50.0f}}, 73)},
        // A terminal-peak sawtooth, at rest straight after its peak.
        {"terminal-peak sawtooth", pulse({{0, 0.0f}, {64, 50.0f}}, 65)},
    };
}

constexpr double fs_linear = 10000.0;
const std::vector<double> fn_linear = {25.0, 160.0, 800.0};   // 400, 62.5 and 12.5 points per cycle

// One oscillator at a time, as y = ((b0 x0 + b1 x1) + b2 x2 - a2 y2) - a1 y1,
// over the record and `zeros` zeros after it.
std::vector<double> filter(const sdof_section& c, const std::vector<float>& a, std::size_t zeros)
{
    std::vector<double> y;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t k = 0; k < a.size() + zeros; ++k) {
        const double x0 = k < a.size() ? double(a[k]) : 0.0;
        const double f = c.b0 * x0 + c.b1 * x1 + c.b2 * x2;
        const double v = (f - c.a2 * y2) - c.a1 * y1;
        y.push_back(v);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = v;
    }
    return y;
}

std::vector<srs_line> bank_run(const srs_setup& s, const std::vector<float>& a, std::int32_t block = 0)
{
    srs_bank b;
    const failure f = b.setup(s);
    EXPECT_FALSE(f) << f.text;
    if (block <= 0) block = std::max<std::int32_t>(1, static_cast<std::int32_t>(a.size()));
    for (std::size_t k = 0; k < a.size(); k += static_cast<std::size_t>(block))
        b.block(a.data() + k, static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(block), a.size() - k)));
    std::vector<srs_line> out;
    const failure e = b.finish(out);
    EXPECT_FALSE(e) << e.text;
    return out;
}

srs_setup setup_of(srs_type type, double q, double fs, std::vector<double> fn)
{
    srs_setup s;
    s.type = type;
    s.q = q;
    s.fs = fs;
    s.fn = std::move(fn);
    return s;
}

std::uint64_t bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// ---- Exact on piecewise-linear input ---------------------------------------

TEST(SrsExact, EverySampleOfEverySectionIsTheContinuousResponse)
{
    double worst_all = 0;
    for (const pulse_case& p : linear_pulses())
        for (const srs_type type : all_types)
            for (const double q : {10.0, 50.0})
                for (const double fn : fn_linear) {
                    SCOPED_TRACE(std::string(p.name) + ", " + name(type) + ", Q " + std::to_string(q) + ", " +
                                 std::to_string(fn) + " Hz");
                    const srsref::spectrum_line r = srsref::run(type, fn, q, 1.0 / fs_linear, p.a);
                    const std::vector<double> y = filter(sdof_coefficients(type, fn, q, 1.0 / fs_linear), p.a, 0);
                    ASSERT_EQ(y.size(), r.y.size());
                    long double scale = 0;
                    for (const long double v : r.y) scale = std::max(scale, std::fabs(v));
                    ASSERT_GT(scale, 0);
                    double worst = 0;
                    for (std::size_t k = 0; k < y.size(); ++k)
                        worst = std::max(worst, double(std::fabs(y[k] - r.y[k]) / scale));
                    EXPECT_LE(worst, exact_tolerance);
                    worst_all = std::max(worst_all, worst);
                }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", worst_all);
    RecordProperty("worst_relative_error", figure);
}

TEST(SrsExact, PrimaryAndResidualPeaksAreTheContinuousOnes)
{
    for (const pulse_case& p : linear_pulses())
        for (const srs_type type : all_types)
            for (const double q : {10.0, 50.0}) {
                const std::vector<srs_line> got = bank_run(setup_of(type, q, fs_linear, fn_linear), p.a);
                ASSERT_EQ(got.size(), fn_linear.size());
                for (std::size_t j = 0; j < fn_linear.size(); ++j) {
                    const double fn = fn_linear[j];
                    SCOPED_TRACE(std::string(p.name) + ", " + name(type) + ", Q " + std::to_string(q) + ", " +
                                 std::to_string(fn) + " Hz");
                    const srsref::spectrum_line r = srsref::run(type, fn, q, 1.0 / fs_linear, p.a);
                    const srs_line& g = got[j];
                    EXPECT_EQ(g.fn, fn);
                    const double scale = double(std::max({r.high.value, -r.low.value, r.rest_high.value,
                                                          -r.rest_low.value}));
                    ASSERT_GT(scale, 0.0);
                    EXPECT_LE(std::fabs(g.primary.positive.value - double(r.high.value)), exact_tolerance * scale);
                    EXPECT_LE(std::fabs(g.primary.negative.value - double(r.low.value)), exact_tolerance * scale);
                    EXPECT_EQ(g.primary.positive.sample, double(r.high.at));
                    EXPECT_EQ(g.primary.negative.sample, double(r.low.at));
                    EXPECT_LE(std::fabs(g.residual.positive.value - double(r.rest_high.value)),
                              exact_tolerance * scale);
                    EXPECT_LE(std::fabs(g.residual.negative.value - double(r.rest_low.value)),
                              exact_tolerance * scale);
                    // The rest begins at the last sample.
                    const double end = double(p.a.size() - 1), period = fs_linear / fn;
                    EXPECT_NEAR(g.residual.positive.sample, end + double(r.rest_high.at) * fs_linear,
                                turning_time_tolerance * period);
                    EXPECT_NEAR(g.residual.negative.sample, end + double(r.rest_low.at) * fs_linear,
                                turning_time_tolerance * period);
                    EXPECT_NEAR(g.residual.positive.time, double(r.rest_high.at) + end / fs_linear,
                                turning_time_tolerance / fn);
                    EXPECT_DOUBLE_EQ(g.primary.positive.time, double(r.high.at) / fs_linear);
                    EXPECT_EQ(maximax(g), std::max({g.primary.positive.value, -g.primary.negative.value,
                                                    g.residual.positive.value, -g.residual.negative.value}));
                }
            }
}

// Smallwood's published absolute-acceleration filter, where its differences
// from 1 still keep their digits.
TEST(SrsSections, AbsoluteAccelerationIsSmallwoods)
{
    constexpr double tolerance = 1e-12;   // relative to the largest numerator coefficient
    for (const double q : {1.0, 10.0, 50.0})
        for (const double ppc : {10.0, 25.0, 100.0}) {
            const double fn = 100.0, dt = 1.0 / (fn * ppc);
            const double zeta = 0.5 / q, wn = 2 * M_PI * fn, wd = wn * std::sqrt(1 - zeta * zeta);
            const double E = std::exp(-zeta * wn * dt), K = wd * dt, C = E * std::cos(K), S = E * std::sin(K);
            const double Sp = S / K;
            const sdof_section c = absolute_acceleration(fn, q, dt);
            const double big = std::max({std::fabs(c.b0), std::fabs(c.b1), std::fabs(c.b2)});
            SCOPED_TRACE("Q " + std::to_string(q) + ", points per cycle " + std::to_string(ppc));
            EXPECT_NEAR(c.b0, 1 - Sp, tolerance * big);
            EXPECT_NEAR(c.b1, 2 * (Sp - C), tolerance * big);
            EXPECT_NEAR(c.b2, E * E - Sp, tolerance * big);
            EXPECT_NEAR(c.a1, -2 * C, 1e-15);
            EXPECT_NEAR(c.a2, E * E, 1e-15);
        }
}

// At a very low natural frequency for the rate the static gains (1 for the
// absolute acceleration, -1/wn^2 for the relative displacement, 0 for the
// velocity) keep their digits: the numerators are not differences of
// nearly equal numbers.
TEST(SrsSections, StaticGainsKeepTheirDigitsAtLowFrequency)
{
    constexpr double tolerance = 1e-12;
    for (const double ppc : {1e3, 1e4, 1e5})
        for (const double q : {10.0, 50.0}) {
            const double fn = 1.0, dt = 1.0 / ppc;
            const double zeta = 0.5 / q, wn = 2 * M_PI * fn, wd = wn * std::sqrt(1 - zeta * zeta);
            // 1 + a1 + a2 = (1 - r)^2 + 4 r sin^2(wd dt / 2), r = e^{-zeta wn dt}.
            const double r = std::exp(-zeta * wn * dt), om = -std::expm1(-zeta * wn * dt), s = std::sin(0.5 * wd * dt);
            const double den = om * om + 4 * r * s * s;
            SCOPED_TRACE("Q " + std::to_string(q) + ", points per cycle " + std::to_string(ppc));
            const sdof_section aa = absolute_acceleration(fn, q, dt);
            EXPECT_NEAR((aa.b0 + aa.b1 + aa.b2) / den, 1.0, tolerance * ppc / 10);
            const sdof_section rd = relative_displacement(fn, q, dt);
            EXPECT_NEAR((rd.b0 + rd.b1 + rd.b2) / den * (-wn * wn), 1.0, tolerance);
            const sdof_section rv = relative_velocity(fn, q, dt);
            EXPECT_NEAR((rv.b0 + rv.b1 + rv.b2) / std::fabs(rv.b0), 0.0, tolerance);
        }
}

// ---- The residual from the final state -------------------------------------

TEST(SrsResidual, FreeVibrationIsTheRunOfZerosAfterTheRecord)
{
    // A trapezoid that ends at rest at its last sample, at 50 to 500 points
    // per cycle; twenty periods of zeros after it.
    const std::vector<float> a = pulse({{0, 0.0f}, {32, 50.0f}, {72, 50.0f}, {104, 0.0f}}, 105);
    ASSERT_EQ(a.back(), 0.0f);
    constexpr double fs = fs_linear;
    for (const srs_type type : all_types)
        for (const double q : {10.0, 50.0})
            for (const double fn : {20.0, 60.0, 200.0}) {
                SCOPED_TRACE(std::string(name(type)) + ", Q " + std::to_string(q) + ", " + std::to_string(fn) +
                             " Hz");
                const std::size_t zeros = static_cast<std::size_t>(20 * fs / fn);
                const std::vector<double> y = filter(sdof_coefficients(type, fn, q, 1 / fs), a, zeros);
                const std::size_t n = a.size() - 1;   // the last sample, where the rest begins
                // The closed form through the first two samples of the rest
                // gives every later one of the long run.
                const free_vibration v = free_vibration_through(fn, q, 1 / fs, y[n], y[n + 1]);
                double scale = 0, worst = 0, high = 0, low = 0;
                std::size_t high_at = n, low_at = n;
                for (std::size_t k = n; k < y.size(); ++k) {
                    scale = std::max(scale, std::fabs(y[k]));
                    if (y[k] > high) high = y[k], high_at = k;
                    if (y[k] < low) low = y[k], low_at = k;
                }
                for (std::size_t k = n; k < y.size(); ++k)
                    worst = std::max(worst, std::fabs(v.at(double(k - n) / fs) - y[k]) / scale);
                EXPECT_LE(worst, exact_tolerance);
                // The bank's residual: the turning points between those
                // samples, no lower than any and within the sampling of a
                // peak (half a sample from it) of the largest.
                const srs_line g = bank_run(setup_of(type, q, fs, {fn}), a)[0];
                const double half = std::cos(M_PI * fn / fs) * std::exp(-M_PI * fn / fs / (2 * q));
                EXPECT_GE(g.residual.positive.value, high * (1 - 1e-12));
                EXPECT_LE(g.residual.positive.value * half, high * (1 + 1e-12));
                EXPECT_LE(g.residual.negative.value, low * (1 - 1e-12));
                EXPECT_GE(g.residual.negative.value * half, low * (1 + 1e-12));
                // The sampled peak: a sample on either side of the turning
                // point (with damping not always the nearer).
                EXPECT_NEAR(g.residual.positive.sample, double(high_at), 1.0);
                EXPECT_NEAR(g.residual.negative.sample, double(low_at), 1.0);
            }
}

TEST(SrsResidual, ARecordAtRestHasNone)
{
    const std::vector<srs_line> g = bank_run(setup_of(srs_type::absolute_acceleration, 10, 1000, {50}),
                                             std::vector<float>(100, 0.0f));
    EXPECT_EQ(maximax(g[0]), 0.0);
    EXPECT_EQ(g[0].primary.positive.sample, 0.0);
    EXPECT_EQ(g[0].residual.positive.sample, 99.0);
}

// ---- Closed forms of half-sine and sawtooth pulses -----------------------------

// The error of the sections' peaks at p points per cycle where the record
// is used as sampled: its linear interpolation passes a component at the
// natural frequency by sinc^2(1/p), and a peak sampled p times a cycle may
// lie half a sample from the turning point, cos(pi/p) of it. About 8 % at
// 10, 1.3 % at 25, 0.33 % at 50.
double points_per_cycle_error(double p)
{
    const double x = M_PI / p, sinc = std::sin(x) / x;
    return 1 - sinc * sinc * std::cos(x);
}

// Single-precision samples of a pulse against its continuous peaks.
constexpr double sample_rounding = 1e-6;

TEST(SrsClosedForm, HalfSineAndSawtoothWithinThePointsPerCycleError)
{
    enum shape { half_sine, sawtooth };
    constexpr double fn = 100.0, amplitude = 100.0;
    double worst[2][3] = {};
    const double ppcs[] = {10, 25, 50};
    for (const shape pulse_shape : {half_sine, sawtooth})
        for (const srs_type type : all_types)
            for (const double q : {10.0, 50.0})
                for (int pi_ = 0; pi_ < 3; ++pi_)
                    for (const double fd : {1.0, 2.0, 5.0}) {
                        const double ppc = ppcs[pi_], fs = ppc * fn, D = fd / fn;
                        const int n = static_cast<int>(std::lround(fd * ppc));
                        SCOPED_TRACE(std::string(pulse_shape == half_sine ? "half-sine" : "sawtooth") + ", " +
                                     name(type) + ", Q " + std::to_string(q) + ", " + std::to_string(ppc) +
                                     " points per cycle, fn D " + std::to_string(fd));
                        std::vector<float> a(static_cast<std::size_t>(n) + 1);
                        for (int k = 0; k <= n; ++k)
                            a[static_cast<std::size_t>(k)] =
                                float(pulse_shape == half_sine ? amplitude * std::sin(M_PI * k / n) : amplitude * k / n);
                        const srs_line g = bank_run(setup_of(type, q, fs, {fn}), a)[0];
                        const srsref::oscillator o(fn, q);
                        const srsref::spectrum_line r =
                            pulse_shape == half_sine
                                ? srsref::pulse_line(type, o, D, [&](srsref::ld t) { return srsref::half_sine(o, amplitude, D, t); })
                                : srsref::pulse_line(type, o, D, [&](srsref::ld t) { return srsref::sawtooth(o, amplitude, D, t); });
                        const double primary = double(std::max(r.high.value, -r.low.value));
                        const double whole = std::max(primary, double(std::max(r.rest_high.value, -r.rest_low.value)));
                        const double e = points_per_cycle_error(ppc);
                        EXPECT_LE(maximax(g.primary), primary * (1 + sample_rounding));
                        EXPECT_GE(maximax(g.primary), primary * (1 - e));
                        EXPECT_LE(maximax(g), whole * (1 + sample_rounding));
                        EXPECT_GE(maximax(g), whole * (1 - e));
                        double& w = worst[pulse_shape][pi_];
                        w = std::max(w, std::max(1 - maximax(g.primary) / primary, 1 - maximax(g) / whole));
                    }
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 3; ++p) {
            char key[48], figure[32];
            std::snprintf(key, sizeof key, "%s_at_%g_points_low_by", s == 0 ? "half_sine" : "sawtooth", ppcs[p]);
            std::snprintf(figure, sizeof figure, "%.3g", worst[s][p]);
            RecordProperty(key, figure);
        }
}

const char* srs_type_name_for_figures(srs_type t)
{
    switch (t) {
    case srs_type::absolute_acceleration: return "absolute_acceleration";
    case srs_type::relative_displacement: return "relative_displacement";
    case srs_type::relative_velocity: return "relative_velocity";
    case srs_type::pseudo_velocity: return "pseudo_velocity";
    case srs_type::pseudo_acceleration: return "pseudo_acceleration";
    }
    return "?";
}

// Natural frequencies with fewer than 10 points per cycle in the record:
// the bank runs on the record upsampled (srs_upsample_factor), and every
// value, primary and maximax, is within 0.5 % of the continuous pulse's,
// for an 11 ms half-sine and terminal-peak sawtooth sampled at 10 kHz and
// natural frequencies from 99 Hz to 4 kHz (2.5 points per cycle there,
// upsampled 20 times), every response type at Q 10 and 50; the relative
// velocity so only down to 15 points per cycle of the record (below).
TEST(SrsClosedForm, UpsampledWithinHalfAPercentWhereTheRecordIsTooCoarse)
{
    enum shape { half_sine, sawtooth };
    constexpr double fs = 10000.0, D = 0.011, amplitude = 100.0, within = 0.005;
    constexpr int n = 110;   // samples over the pulse
    std::vector<double> fn;
    for (int k = 16; k >= 0; --k) fn.push_back(4000 * std::exp2(-k / 3.0));   // 125.99 Hz to 4 kHz
    ASSERT_EQ(srs_upsample_factor(fs, fn), 20);
    double worst[2] = {}, worst_slope = 0;
    for (const shape pulse_shape : {half_sine, sawtooth})
        for (const srs_type type : all_types)
            for (const double q : {10.0, 50.0}) {
                SCOPED_TRACE(std::string(pulse_shape == half_sine ? "half-sine" : "sawtooth") + ", " + name(type) +
                             ", Q " + std::to_string(q));
                std::vector<float> a(static_cast<std::size_t>(n) + 1);
                for (int k = 0; k <= n; ++k)
                    a[static_cast<std::size_t>(k)] =
                        float(pulse_shape == half_sine ? amplitude * std::sin(M_PI * k / n) : amplitude * k / n);
                srs_setup s = setup_of(type, q, fs, fn);
                s.upsample = srs_upsample_factor(fs, fn);
                const std::vector<srs_line> g = bank_run(s, a);
                ASSERT_EQ(g.size(), fn.size());
                double case_worst = 0;   // this case's, every frequency
                for (std::size_t j = 0; j < fn.size(); ++j) {
                    SCOPED_TRACE(fn[j]);
                    const srsref::oscillator o(fn[j], q);
                    const srsref::spectrum_line r =
                        pulse_shape == half_sine
                            ? srsref::pulse_line(type, o, D, [&](srsref::ld t) { return srsref::half_sine(o, amplitude, D, t); })
                            : srsref::pulse_line(type, o, D, [&](srsref::ld t) { return srsref::sawtooth(o, amplitude, D, t); });
                    const double primary = double(std::max(r.high.value, -r.low.value));
                    const double whole = std::max(primary, double(std::max(r.rest_high.value, -r.rest_low.value)));
                    const double e = std::max(std::fabs(maximax(g[j].primary) / primary - 1),
                                              std::fabs(maximax(g[j]) / whole - 1));
                    case_worst = std::max(case_worst, e);
                    if (type != srs_type::relative_velocity || fs / fn[j] >= 15) {
                        EXPECT_NEAR(maximax(g[j].primary), primary, within * primary);
                        EXPECT_NEAR(maximax(g[j]), whole, within * whole);
                        worst[pulse_shape] = std::max(worst[pulse_shape], e);
                    } else {
                        // The relative velocity far above the pulse's own frequencies
                        // follows the record's slope, and its peak is the response
                        // to the pulse's corner at its start: a kink whose content
                        // above half the sample rate the samples do not hold, so
                        // no interpolation of them gives it. Upsampled it reads
                        // high by up to 18 % at 2.5 points per cycle (as sampled
                        // the sections' error there is several times that).
                        EXPECT_NEAR(maximax(g[j].primary), primary, 0.2 * primary);
                        worst_slope = std::max(worst_slope, e);
                    }
                    // The times are the record's: the positive peak within the pulse or after it.
                    EXPECT_GE(overall(g[j]).positive.time, 0.0);
                    EXPECT_LE(g[j].primary.positive.sample, double(n));
                }
                char key[96], figure[32];
                std::snprintf(key, sizeof key, "%s_%s_Q%g_upsampled_worst", pulse_shape == half_sine ? "half_sine" : "sawtooth",
                              srs_type_name_for_figures(type), q);
                std::snprintf(figure, sizeof figure, "%.3g", case_worst);
                RecordProperty(key, figure);
                if (fs / fn.back() < 10) {
                    s.upsample = 1;
                    s.fn = {fn.back()};
                    EXPECT_TRUE(srs_check(s));   // the bank alone does not run it as sampled
                }
            }
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.3g", worst[0]);
    RecordProperty("half_sine_upsampled_worst", figure);
    std::snprintf(figure, sizeof figure, "%.3g", worst[1]);
    RecordProperty("sawtooth_upsampled_worst", figure);
    std::snprintf(figure, sizeof figure, "%.3g", worst_slope);
    RecordProperty("relative_velocity_below_15_points_worst", figure);
}

// The undamped residual of a half-sine of duration D, over its amplitude,
// is 2 r |cos(pi r / 2)| / |1 - r^2| at r = 2 fn D (the magnitude of the
// pulse's Fourier transform at the natural frequency, times wn); it is
// largest at r = 1.367, fn D = 0.684, where the bank's largest residual is
// (within a step of the frequencies at Q 50, where the damping moves it
// little); at Q 10 and Q 50 it is largest where the damped closed form's
// is, and every value is that closed form's.
TEST(SrsClosedForm, HalfSineResidualIsLargestWhereTheTheoryPutsIt)
{
    constexpr double D = 0.01, amplitude = 100.0, fs = 200000.0, step = 1.0 / 192;
    constexpr int n = 2000;   // samples over the pulse
    constexpr double interpolation = 1e-5;   // the pulse's 2000 samples against its closed form
    std::vector<float> a(n + 1);
    for (int k = 0; k <= n; ++k) a[static_cast<std::size_t>(k)] = float(amplitude * std::sin(M_PI * k / n));
    // The theory's maximum: golden-section search of the undamped residual.
    auto undamped = [](double r) { return 2 * r * std::fabs(std::cos(M_PI * r / 2)) / std::fabs(1 - r * r); };
    double lo = 1.1, hi = 1.8;
    for (int k = 0; k < 200; ++k) {
        const double m1 = hi - 0.618 * (hi - lo), m2 = lo + 0.618 * (hi - lo);
        if (undamped(m1) > undamped(m2)) hi = m2; else lo = m1;
    }
    const double f_theory = 0.5 * (lo + hi) / (2 * D);
    EXPECT_NEAR(f_theory * D, 0.6836, 1e-4);
    std::vector<double> fn;
    for (double f = 40; f < 110; f *= std::exp2(step)) fn.push_back(f);
    for (const double q : {10.0, 50.0}) {
        SCOPED_TRACE("Q " + std::to_string(q));
        const std::vector<srs_line> g = bank_run(setup_of(srs_type::absolute_acceleration, q, fs, fn), a);
        std::size_t best = 0, best_reference = 0;
        double top_reference = 0;
        for (std::size_t j = 0; j < fn.size(); ++j) {
            const srsref::oscillator o(fn[j], q);
            const srsref::spectrum_line r = srsref::pulse_line(
                srs_type::absolute_acceleration, o, D, [&](srsref::ld t) { return srsref::half_sine(o, amplitude, D, t); });
            const double residual = double(std::max(r.rest_high.value, -r.rest_low.value));
            EXPECT_NEAR(maximax(g[j].residual), residual, interpolation * residual) << fn[j];
            if (maximax(g[j].residual) > maximax(g[best].residual)) best = j;
            if (residual > top_reference) top_reference = residual, best_reference = j;
        }
        EXPECT_EQ(best, best_reference);
        if (q == 50.0) {
            EXPECT_LE(std::fabs(std::log2(fn[best] / f_theory)), step);
        }
        char key[32], figure[32];
        std::snprintf(key, sizeof key, "largest_at_Q%g", q);
        std::snprintf(figure, sizeof figure, "fn D %.4f, %.4f x amplitude", fn[best] * D, maximax(g[best].residual) / amplitude);
        RecordProperty(key, figure);
    }
}

// ---- The lanes, the blocks, the offsets -------------------------------------

// A record of noise and a shock, 52 natural frequencies: each lane's peaks bit for bit those of one oscillator
// alone, and the same whatever the blocks the record comes in.
std::vector<float> noisy_shock(std::size_t n, float offset)
{
    std::vector<float> a(n);
    std::uint64_t s = 12345;
    for (std::size_t k = 0; k < n; ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const float noise = float(double(s >> 40) / double(1ULL << 24) - 0.5);
        const double t = double(k) / 20000.0;
        const float shock = t > 0.1 && t < 0.106 ? float(80 * std::sin(M_PI * (t - 0.1) / 0.006)) : 0.0f;
        a[k] = offset + noise + shock;
    }
    return a;
}

TEST(SrsBank, EachLaneIsOneOscillatorAlone)
{
    const std::vector<float> a = noisy_shock(30000, 0.0f);
    std::vector<double> fn;
    ASSERT_FALSE(srs_band(20000, 6, 5, 2000, fn));
    ASSERT_EQ(fn.size(), 52u);   // three groups of lanes and part of a fourth
    for (const srs_type type : all_types) {
        const std::vector<srs_line> g = bank_run(setup_of(type, 10, 20000, fn), a);
        for (std::size_t j = 0; j < fn.size(); ++j) {
            const std::vector<double> y = filter(sdof_coefficients(type, fn[j], 10, 1 / 20000.0), a, 0);
            const auto hi = std::max_element(y.begin(), y.end()), lo = std::min_element(y.begin(), y.end());
            SCOPED_TRACE(std::string(name(type)) + ", " + std::to_string(fn[j]) + " Hz");
            EXPECT_EQ(bits(g[j].primary.positive.value), bits(*hi));
            EXPECT_EQ(bits(g[j].primary.negative.value), bits(*lo));
            EXPECT_EQ(g[j].primary.positive.sample, double(hi - y.begin()));
            EXPECT_EQ(g[j].primary.negative.sample, double(lo - y.begin()));
        }
    }
}

void expect_same_bits(const std::vector<srs_line>& a, const std::vector<srs_line>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t j = 0; j < a.size(); ++j) {
        for (const auto pick : {&srs_line::primary, &srs_line::residual}) {
            const srs_peaks &p = a[j].*pick, &q = b[j].*pick;
            EXPECT_EQ(bits(p.positive.value), bits(q.positive.value)) << j;
            EXPECT_EQ(bits(p.negative.value), bits(q.negative.value)) << j;
            EXPECT_EQ(bits(p.positive.sample), bits(q.positive.sample)) << j;
            EXPECT_EQ(bits(p.negative.sample), bits(q.negative.sample)) << j;
            EXPECT_EQ(bits(p.positive.time), bits(q.positive.time)) << j;
        }
    }
}

TEST(SrsBank, BlocksOfAnySizeGiveTheSameBits)
{
    const std::vector<float> a = noisy_shock(12345, 0.0f);
    std::vector<double> fn;
    ASSERT_FALSE(srs_band(20000, 12, 10, 2000, fn));
    const srs_setup s = setup_of(srs_type::absolute_acceleration, 10, 20000, fn);
    const std::vector<srs_line> whole = bank_run(s, a);
    for (const std::int32_t block : {1, 7, 2048, 2049, 5000}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        expect_same_bits(bank_run(s, a, block), whole);
    }
}

TEST(SrsBank, OffsetsTakenOffAreAsARecordWithout)
{
    // Values on a grid of 2^-12 and an offset of 3/8: exact in single
    // precision with the offset and without, so the spectra agree bit for bit.
    std::vector<float> base = noisy_shock(8000, 0.0f);
    for (float& v : base) v = std::round(v * 4096.0f) / 4096.0f;
    constexpr float offset = 0.375f;
    std::vector<float> shifted = base;
    for (float& v : shifted) v += offset;
    std::vector<double> fn;
    ASSERT_FALSE(srs_band(20000, 3, 10, 2000, fn));
    srs_setup s = setup_of(srs_type::relative_displacement, 10, 20000, fn);

    // shift: the first value taken off.
    std::vector<float> from_zero = base, from_offset = shifted;
    from_zero[0] = 0.0f;
    from_offset[0] = offset;
    const std::vector<srs_line> rest = bank_run(s, from_zero);
    s.start = srs_start::shift;
    expect_same_bits(bank_run(s, from_offset, 333), rest);

    // mean: a pretrigger of 500 samples at the offset, its mean taken off;
    // the same with the pretrigger longer than the stretch.
    std::vector<float> quiet(500, 0.0f), quiet_offset(500, offset);
    quiet.insert(quiet.end(), base.begin(), base.end());
    quiet_offset.insert(quiet_offset.end(), shifted.begin(), shifted.end());
    s.start = srs_start::rest;
    const std::vector<srs_line> rest_quiet = bank_run(s, quiet);
    s.start = srs_start::mean;
    s.pretrigger = 500;
    expect_same_bits(bank_run(s, quiet_offset, 97), rest_quiet);
    std::vector<float> short_quiet(300, offset), short_zero(300, 0.0f);
    short_quiet.push_back(offset + 1.0f);
    short_zero.push_back(1.0f);
    s.start = srs_start::rest;
    const std::vector<srs_line> short_rest = bank_run(s, short_zero);
    s.start = srs_start::mean;
    s.pretrigger = 5000;
    const std::vector<srs_line> short_mean = bank_run(s, short_quiet);
    // The mean of all 301 samples is not the offset: the response differs.
    ASSERT_EQ(short_mean.size(), short_rest.size());
    EXPECT_NE(bits(short_mean[0].primary.negative.value), bits(short_rest[0].primary.negative.value));
}

TEST(SrsBank, EachStretchStartsFromRestAndCountsTheRunsSamples)
{
    const std::vector<float> a = noisy_shock(6000, 0.0f);
    const srs_setup s = setup_of(srs_type::absolute_acceleration, 10, 20000, {100, 1000});
    srs_bank b;
    ASSERT_FALSE(b.setup(s));
    std::vector<srs_line> first, second;
    b.block(a.data(), 3000);
    ASSERT_FALSE(b.finish(first));
    b.start(4000, 0.5);   // a gap of 1000 samples
    b.block(a.data() + 3000, 3000);
    ASSERT_FALSE(b.finish(second));
    const std::vector<float> tail(a.begin() + 3000, a.end());
    const std::vector<srs_line> alone = bank_run(s, tail);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(bits(second[j].primary.positive.value), bits(alone[j].primary.positive.value));
        EXPECT_EQ(second[j].primary.positive.sample, alone[j].primary.positive.sample + 4000);
        EXPECT_DOUBLE_EQ(second[j].primary.positive.time, 0.5 + alone[j].primary.positive.sample / 20000);
        EXPECT_DOUBLE_EQ(second[j].residual.positive.sample, alone[j].residual.positive.sample + 4000);
    }
    // Over both: the larger of each, with its place.
    std::vector<srs_line> both = first;
    srs_merge(both, second);
    for (std::size_t j = 0; j < 2; ++j)
        for (const auto pick : {&srs_line::primary, &srs_line::residual}) {
            const srs_peaks &p = first[j].*pick, &q = second[j].*pick, &m = both[j].*pick;
            const srs_peak& hi = q.positive.value > p.positive.value ? q.positive : p.positive;
            const srs_peak& lo = q.negative.value < p.negative.value ? q.negative : p.negative;
            EXPECT_EQ(m.positive.value, hi.value);
            EXPECT_EQ(m.positive.sample, hi.sample);
            EXPECT_EQ(m.negative.value, lo.value);
            EXPECT_EQ(m.negative.time, lo.time);
        }
}

TEST(SrsBank, ANonFiniteResponseIsAFailure)
{
    std::vector<float> a(100, 1.0f);
    a[50] = std::nanf("");
    srs_bank b;
    ASSERT_FALSE(b.setup(setup_of(srs_type::absolute_acceleration, 10, 1000, {50})));
    b.block(a.data(), 100);
    std::vector<srs_line> out;
    const failure f = b.finish(out);
    ASSERT_TRUE(f);
    EXPECT_EQ(failure_text(f), "the shock response at 50 Hz is not a finite number");
}

// ---- Natural frequencies and refusals ---------------------------------------

TEST(SrsFrequencies, OctaveBandsAboutOneKilohertz)
{
    std::vector<double> fn;
    ASSERT_FALSE(srs_band(102400, 12, 10, 10240, fn));
    ASSERT_EQ(fn.size(), 120u);   // 1000 * 2^(k/12), k = -79 .. 40
    EXPECT_NEAR(fn.front(), 1000 * std::exp2(-79 / 12.0), 1e-12);
    EXPECT_NEAR(fn.back(), 1000 * std::exp2(40 / 12.0), 1e-9);
    EXPECT_NE(std::find(fn.begin(), fn.end(), 1000.0), fn.end());
    for (std::size_t j = 1; j < fn.size(); ++j) EXPECT_NEAR(fn[j] / fn[j - 1], std::exp2(1 / 12.0), 1e-14);
    // The default band: ten octaves below fs / 10, which is included.
    std::vector<double> d;
    ASSERT_FALSE(srs_band(10000, 3, 0, 0, d));
    EXPECT_EQ(d.back(), 1000.0);
    EXPECT_EQ(d.size(), 31u);
    EXPECT_NEAR(d.front(), 1000.0 / 1024, 1e-12);
    // Ends within 1e-9 are included.
    ASSERT_FALSE(srs_band(10000, 1, 250 * (1 + 1e-10), 500 * (1 - 1e-10), d));
    EXPECT_EQ(d, (std::vector<double>{250, 500}));
}

TEST(SrsFrequencies, Refusals)
{
    struct bad {
        const char* what;
        srs_setup s;
        const char* text;
    };
    srs_setup ok = setup_of(srs_type::absolute_acceleration, 10, 10000, {100, 1000});
    auto with = [&](auto change) {
        srs_setup s = ok;
        change(s);
        return s;
    };
    const bad cases[] = {
        {"Q 0.5", with([](srs_setup& s) { s.q = 0.5; }),
         "Q must be above 0.5 for a shock response spectrum (Q 0.5 given)"},
        {"Q NaN", with([](srs_setup& s) { s.q = std::nan(""); }),
         "Q must be above 0.5 for a shock response spectrum (Q nan given)"},
        {"no rate", with([](srs_setup& s) { s.fs = 0; }),
         "a shock response spectrum needs a positive sample rate (0 given)"},
        {"no frequency", with([](srs_setup& s) { s.fn.clear(); }),
         "a shock response spectrum needs at least one natural frequency"},
        {"negative", with([](srs_setup& s) { s.fn[0] = -1; }), "natural frequency -1 Hz is not a positive number"},
        {"NaN", with([](srs_setup& s) { s.fn[1] = std::nan(""); }),
         "natural frequency nan Hz is not a positive number"},
        {"Nyquist", with([](srs_setup& s) { s.fn[1] = 5000; }),
         "natural frequency 5000 Hz is at or above half the sample rate (5000 Hz)"},
        {"too few points", with([](srs_setup& s) { s.fn[1] = 2500; }),
         "natural frequency 2500 Hz has 4 samples per cycle, fewer than 10: at 10000 samples/s the highest "
         "allowed is 1000 Hz"},
        {"no pretrigger", with([](srs_setup& s) { s.start = srs_start::mean; }),
         "a pretrigger mean needs at least one sample"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.what);
        const failure f = srs_check(c.s);
        ASSERT_TRUE(f);
        EXPECT_EQ(failure_text(f), c.text);
        srs_bank b;
        EXPECT_EQ(failure_text(b.setup(c.s)), c.text);
    }
    EXPECT_FALSE(srs_check(ok));
    std::vector<double> fn;
    EXPECT_EQ(failure_text(srs_band(10000, 12, 300, 310, fn)),
              "the band 300 to 310 Hz holds no natural frequency at 1/12 octave");
    EXPECT_EQ(failure_text(srs_band(10000, 12, 500, 300, fn)), "500 to 300 Hz is not a band of natural frequencies");
    EXPECT_EQ(failure_text(srs_band(10000, 0, 0, 0, fn)), "a 1/0 octave spacing is not one (1 or more)");
}

// ---- Channels ------------------------------------------------------------------

TEST(SrsChannels, EnvelopeAndRootSumSquare)
{
    auto line = [](double fn, double hi, double lo, double rhi, double rlo) {
        srs_line l;
        l.fn = fn;
        l.primary.positive.value = hi;
        l.primary.negative.value = lo;
        l.residual.positive.value = rhi;
        l.residual.negative.value = rlo;
        return l;
    };
    const std::vector<srs_line> x = {line(10, 3, -1, 0.5, -0.5), line(20, 1, -1, 1, -1)};
    const std::vector<srs_line> y = {line(10, 1, -4, 0.5, -0.5), line(20, 2, -1, 1, -1)};
    const std::vector<srs_line> z = {line(10, 2, -1, 0.5, -0.5), line(20, 1, -1, 1, -2)};
    std::vector<srs_combined> c;
    srs_combine({&x, &y, &z}, c);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].fn, 10);
    EXPECT_EQ(c[0].envelope, 4);
    EXPECT_EQ(c[0].channel, 1);
    EXPECT_EQ(c[0].srss, std::sqrt(9.0 + 16.0 + 4.0));
    EXPECT_EQ(c[1].envelope, 2);
    EXPECT_EQ(c[1].channel, 1);   // the first of two at 2
    EXPECT_EQ(c[1].srss, 3);
}

}  // namespace
