// An independent reference for the shock response spectrum's tests: the
// continuous response of the base-excited oscillator in closed form, in long
// double. Over each piece of a piecewise-linear base acceleration the
// relative displacement is the particular solution of the ramp plus the
// damped homogeneous solution that matches the state at the piece's start
// (Duhamel's integral of a ramp, evaluated in closed form); after the
// record the free vibration's turning points are found by bisection on the
// closed form of its derivative.
#pragma once

#include "engine/shock/sdof.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace srsref {

using ld = long double;

struct oscillator {
    ld wn, sigma, wd;
    oscillator(double fn, double q)
    {
        const ld zeta = 0.5L / q;
        wn = 2.0L * 3.14159265358979323846264338327950288L * fn;
        sigma = zeta * wn;
        wd = wn * std::sqrt(1.0L - zeta * zeta);
    }
};

struct state {
    ld z = 0.0L;   // relative displacement (mass minus base)
    ld v = 0.0L;   // its rate
};

// The state t after s while the base acceleration goes linearly a0 + g t
// (z'' + 2 sigma z' + wn^2 z = -a).
inline state ramp(const oscillator& o, state s, ld a0, ld g, ld t)
{
    const ld u0 = -a0, du = -g, w2 = o.wn * o.wn;
    const ld zp0 = u0 / w2 - 2.0L * o.sigma * du / (w2 * w2), vp = du / w2;
    const ld c1 = s.z - zp0, c2 = (s.v - vp + o.sigma * c1) / o.wd;
    const ld e = std::exp(-o.sigma * t), co = std::cos(o.wd * t), si = std::sin(o.wd * t);
    state r;
    r.z = zp0 + du * t / w2 + e * (c1 * co + c2 * si);
    r.v = vp + e * ((-o.sigma * c1 + o.wd * c2) * co + (-o.sigma * c2 - o.wd * c1) * si);
    return r;
}

// A response of the state, as engine/shock/sdof.h defines them.
inline ld response(spectrel::srs_type type, const oscillator& o, state s)
{
    switch (type) {
    case spectrel::srs_type::absolute_acceleration: return -o.wn * o.wn * s.z - 2.0L * o.sigma * s.v;
    case spectrel::srs_type::relative_displacement: return s.z;
    case spectrel::srs_type::relative_velocity: return s.v;
    case spectrel::srs_type::pseudo_velocity: return -o.wn * s.z;
    case spectrel::srs_type::pseudo_acceleration: return -o.wn * o.wn * s.z;
    }
    return 0.0L;
}

// Its rate in free vibration (the base at rest).
inline ld response_rate(spectrel::srs_type type, const oscillator& o, state s)
{
    return response(type, o, state{s.v, -o.wn * o.wn * s.z - 2.0L * o.sigma * s.v});
}

struct extreme {
    ld value = 0.0L;
    ld at = 0.0L;   // samples (the primary's) or s after the last sample (the residual's)
};

struct spectrum_line {
    extreme high, low;           // at the samples
    extreme rest_high, rest_low; // after them
    std::vector<ld> y;           // the response at each sample
};

// The response to a base acceleration linear between the samples a[k],
// k h apart, at rest before the first and straight after the last.
inline spectrum_line run(spectrel::srs_type type, double fn, double q, double h, const std::vector<float>& a)
{
    const oscillator o(fn, q);
    spectrum_line r;
    state s;
    ld before = 0.0L;   // the base at rest before the record
    for (std::size_t k = 0; k < a.size(); ++k) {
        const ld now = ld(a[k]);
        s = ramp(o, s, before, (now - before) / h, h);
        before = now;
        const ld y = response(type, o, s);
        r.y.push_back(y);
        if (y > r.high.value) r.high = {y, ld(k)};
        if (y < r.low.value) r.low = {y, ld(k)};
    }
    // Free from the last sample: y(0) and the turning points of
    // its first three periods, by bisection on the rate.
    r.rest_high = r.rest_low = {response(type, o, s), 0.0L};
    const ld period = 2.0L * 3.14159265358979323846264338327950288L / o.wd;
    const int steps = 6000;
    ld t_prev = 0.0L, d_prev = response_rate(type, o, s);
    for (int i = 1; i <= steps; ++i) {
        const ld t = 3.0L * period * i / steps;
        const ld d = response_rate(type, o, ramp(o, s, 0.0L, 0.0L, t));
        if ((d_prev > 0) != (d > 0)) {
            ld lo = t_prev, hi = t;
            for (int b = 0; b < 80; ++b) {
                const ld mid = 0.5L * (lo + hi);
                const ld dm = response_rate(type, o, ramp(o, s, 0.0L, 0.0L, mid));
                if ((dm > 0) == (d_prev > 0))
                    lo = mid;
                else
                    hi = mid;
            }
            const ld tt = 0.5L * (lo + hi);
            const ld y = response(type, o, ramp(o, s, 0.0L, 0.0L, tt));
            if (y > r.rest_high.value) r.rest_high = {y, tt};
            if (y < r.rest_low.value) r.rest_low = {y, tt};
        }
        t_prev = t;
        d_prev = d;
    }
    return r;
}

// ---- Pulses in closed form, and the extremes of a response -----------------

constexpr ld pi_l = 3.14159265358979323846264338327950288L;

// The state t into a half-sine base acceleration A sin(pi t / D) from rest
// (t <= D): the particular solution X sin(W t) + Y cos(W t), W = pi / D,
// and the damped homogeneous solution that starts it from rest.
inline state half_sine(const oscillator& o, ld A, ld D, ld t)
{
    const ld W = pi_l / D, d = o.wn * o.wn - W * W, e = 2.0L * o.sigma * W, n = d * d + e * e;
    const ld X = -A * d / n, Y = A * e / n;
    const ld c1 = -Y, c2 = (-X * W + o.sigma * c1) / o.wd;
    const ld ex = std::exp(-o.sigma * t), co = std::cos(o.wd * t), si = std::sin(o.wd * t);
    state s;
    s.z = X * std::sin(W * t) + Y * std::cos(W * t) + ex * (c1 * co + c2 * si);
    s.v = X * W * std::cos(W * t) - Y * W * std::sin(W * t) +
          ex * ((-o.sigma * c1 + o.wd * c2) * co + (-o.sigma * c2 - o.wd * c1) * si);
    return s;
}

// The state t into a terminal-peak sawtooth, A t / D from rest (t <= D).
inline state sawtooth(const oscillator& o, ld A, ld D, ld t)
{
    return ramp(o, state{}, 0.0L, A / D, t);
}

// The largest and smallest of y over [t0, t1]: a scan of `steps` points,
// each turning point found (and any in the first and the last step)
// refined by golden-section search.
template <class F>
void extremes_over(F y, ld t0, ld t1, int steps, extreme& high, extreme& low)
{
    std::vector<ld> v(static_cast<std::size_t>(steps) + 1);
    const ld dt = (t1 - t0) / steps;
    for (int i = 0; i <= steps; ++i) v[static_cast<std::size_t>(i)] = y(t0 + dt * i);
    high = {v[0], t0};
    low = {v[0], t0};
    auto keep = [&](ld t) {
        const ld f = y(t);
        if (f > high.value) high = {f, t};
        if (f < low.value) low = {f, t};
    };
    keep(t1);
    const ld g = 0.618033988749894848204586834365638118L;
    auto refine = [&](ld lo, ld hi, ld sign) {
        for (int k = 0; k < 120; ++k) {
            const ld m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
            if (sign * y(m1) > sign * y(m2))
                hi = m2;
            else
                lo = m1;
        }
        keep(0.5L * (lo + hi));
    };
    // A turning point within the first or the last step is no extreme of
    // the scan: both ends' steps are searched for either.
    for (const ld sign : {1.0L, -1.0L}) {
        refine(t0, t0 + dt, sign);
        refine(t1 - dt, t1, sign);
    }
    for (int i = 1; i < steps; ++i) {
        const ld a = v[static_cast<std::size_t>(i - 1)], b = v[static_cast<std::size_t>(i)],
                 c = v[static_cast<std::size_t>(i + 1)];
        const ld sign = (b >= a && b >= c) ? 1.0L : (b <= a && b <= c) ? -1.0L : 0.0L;
        if (sign == 0.0L) continue;
        refine(t0 + dt * (i - 1), t0 + dt * (i + 1), sign);
    }
}

// A pulse's continuous spectrum line: the extremes during it (t in [0, D],
// with the rest before it) and after it (free vibration, three periods).
template <class S>
spectrum_line pulse_line(spectrel::srs_type type, const oscillator& o, ld D, S state_at)
{
    spectrum_line r;
    const ld period = 2.0L * pi_l / o.wd;
    const int during = static_cast<int>(std::ceil(400.0L * (D / period + 1.0L)));
    extremes_over([&](ld t) { return response(type, o, state_at(t)); }, 0.0L, D, during, r.high, r.low);
    r.high.value = std::max(r.high.value, 0.0L);
    r.low.value = std::min(r.low.value, 0.0L);
    const state end = state_at(D);
    extremes_over([&](ld t) { return response(type, o, ramp(o, end, 0.0L, 0.0L, t)); }, 0.0L, 3.0L * period, 1200,
                  r.rest_high, r.rest_low);
    return r;
}

}  // namespace srsref
