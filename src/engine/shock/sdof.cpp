// The ramp-invariant sections of the oscillator and its free vibration.
#include "engine/shock/sdof.h"

#include "engine/plan.h"

#include <cmath>
#include <complex>

namespace spectrel {

namespace {

using complex = std::complex<double>;

// The oscillator's state s = (z, z') moves as s' = A s + B u with
// A = [0 1; -wn^2 -2 sigma], B = (0, 1) and u = -a. Over one interval h with
// u linear from u0 to u1, the exact solution (Duhamel's integral of a ramp)
// is
//
//     s(h) = Phi s(0) + G0 u0 + G1 u1,
//     Phi = exp(A h),  G1 = h phi2(A h) B,  G0 = h phi1(A h) B - G1,
//
// with phi1(X) = (e^X - 1) / X and phi2(X) = (e^X - 1 - X) / X^2. Any
// function f of the 2x2 matrix A h, whose eigenvalues are lambda h and its
// conjugate (lambda = -sigma + i wd), is
//
//     f(A h) = Re f(lambda h) I + (Im f(lambda h) / wd) (A + sigma I).
struct step {
    double s11, s12, s21, s22;   // Phi
    double g0z, g0v;             // G0
    double g1z, g1v;             // G1
    double a1, a2;               // -trace Phi, det Phi
    double wn, sigma, wd;
};

// e^X - 1 without the cancellation of e^X near 1: with X = x + i y,
// e^x cos y - 1 = expm1(x) cos y - 2 sin^2(y / 2).
complex expm1(complex X)
{
    const double s = std::sin(0.5 * X.imag());
    return {std::expm1(X.real()) * std::cos(X.imag()) - 2.0 * s * s, std::exp(X.real()) * std::sin(X.imag())};
}

// phi1 and phi2 of X: their Taylor series where |X| is small, where the
// closed forms lose digits; the closed forms elsewhere.
void phis(complex X, complex& p1, complex& p2)
{
    if (std::abs(X) < 0.5) {
        // Terms X^k / (k + 1)! and X^k / (k + 2)!, below 1e-17 of the
        // first by k = 18.
        complex t1 = 1.0, t2 = 0.5;
        p1 = t1;
        p2 = t2;
        for (int k = 1; k <= 20; ++k) {
            t1 = t1 * X / double(k + 1);
            t2 = t2 * X / double(k + 2);
            p1 += t1;
            p2 += t2;
        }
        return;
    }
    const complex e = expm1(X);
    p1 = e / X;
    p2 = (e - X) / (X * X);
}

step discretise(double fn, double q, double h)
{
    step st{};
    const double zeta = 0.5 / q;
    st.wn = tp * fn;
    st.sigma = zeta * st.wn;
    st.wd = st.wn * std::sqrt((1.0 - zeta) * (1.0 + zeta));
    const complex X(-st.sigma * h, st.wd * h);
    const complex E = expm1(X);   // e^X - 1
    complex p1, p2;
    phis(X, p1, p2);
    // Phi = Re e^X I + (Im e^X / wd) (A + sigma I); e^X's real part is
    // 1 + Re E.
    const double re = 1.0 + E.real(), im = E.imag() / st.wd;
    st.s11 = re + st.sigma * im;
    st.s12 = im;
    st.s21 = -st.wn * st.wn * im;
    st.s22 = re - st.sigma * im;
    // f(A h) B is the second column: (Im f / wd, Re f - sigma Im f / wd).
    const double i1 = p1.imag() / st.wd, i2 = p2.imag() / st.wd;
    st.g1z = h * i2;
    st.g1v = h * (p2.real() - st.sigma * i2);
    st.g0z = h * i1 - st.g1z;
    st.g0v = h * (p1.real() - st.sigma * i1) - st.g1v;
    // trace Phi = 2 e^{-sigma h} cos(wd h), det Phi = e^{-2 sigma h}.
    st.a1 = -2.0 * std::exp(-st.sigma * h) * std::cos(st.wd * h);
    st.a2 = std::exp(-2.0 * st.sigma * h);
    return st;
}

// The section of the response y = cz z + cv z'. With s[k+1] = Phi s[k] +
// G0 u[k] + G1 u[k+1], y = C s has the transfer function
// C adj(zI - Phi) (G0 + z G1) / det(zI - Phi), adj(zI - Phi) = zI + P with
// P = Phi - trace(Phi) I = [-s22 s12; s21 -s11]; its numerator, over z^2,
// is C G1 + (C G0 + C P G1) z^-1 + C P G0 z^-2. The input is u = -a. From
// rest, a base falling from 1 to 0 over one interval leaves s = -G0: the
// response C (-G0) is the section's `fall`.
sdof_section section(const step& st, double cz, double cv)
{
    const double pg1z = -st.s22 * st.g1z + st.s12 * st.g1v, pg1v = st.s21 * st.g1z - st.s11 * st.g1v;
    const double pg0z = -st.s22 * st.g0z + st.s12 * st.g0v, pg0v = st.s21 * st.g0z - st.s11 * st.g0v;
    sdof_section c;
    c.b0 = -(cz * st.g1z + cv * st.g1v);
    c.b1 = -((cz * st.g0z + cv * st.g0v) + (cz * pg1z + cv * pg1v));
    c.b2 = -(cz * pg0z + cv * pg0v);
    c.a1 = st.a1;
    c.a2 = st.a2;
    c.fall = -(cz * st.g0z + cv * st.g0v);
    return c;
}

}  // namespace

sdof_section absolute_acceleration(double fn, double q, double dt)
{
    // x'' = -wn^2 z - 2 sigma z': the same coefficients as Smallwood's
    // b0 = 1 - S/K, b1 = 2 (S/K - C), b2 = E^2 - S/K (E = e^{-sigma dt},
    // K = wd dt, C = E cos K, S = E sin K), whose differences from 1 lose
    // digits at low fn * dt.
    const step st = discretise(fn, q, dt);
    return section(st, -st.wn * st.wn, -2.0 * st.sigma);
}

sdof_section relative_displacement(double fn, double q, double dt)
{
    return section(discretise(fn, q, dt), 1.0, 0.0);
}

sdof_section relative_velocity(double fn, double q, double dt)
{
    return section(discretise(fn, q, dt), 0.0, 1.0);
}

sdof_section pseudo_velocity(double fn, double q, double dt)
{
    const step st = discretise(fn, q, dt);
    return section(st, -st.wn, 0.0);
}

sdof_section pseudo_acceleration(double fn, double q, double dt)
{
    const step st = discretise(fn, q, dt);
    return section(st, -st.wn * st.wn, 0.0);
}

sdof_section sdof_coefficients(srs_type type, double fn, double q, double dt)
{
    switch (type) {
    case srs_type::absolute_acceleration: return absolute_acceleration(fn, q, dt);
    case srs_type::relative_displacement: return relative_displacement(fn, q, dt);
    case srs_type::relative_velocity: return relative_velocity(fn, q, dt);
    case srs_type::pseudo_velocity: return pseudo_velocity(fn, q, dt);
    case srs_type::pseudo_acceleration: return pseudo_acceleration(fn, q, dt);
    }
    return {};
}

double free_vibration::at(double t) const
{
    return std::exp(-sigma * t) * (p * std::cos(wd * t) + r * std::sin(wd * t));
}

free_vibration free_vibration_through(double fn, double q, double dt, double y0, double y1)
{
    // Every response is a fixed combination of the state, so once the base
    // is at rest it is a damped cosine and sine of the oscillator's own: the
    // closed form of damped free vibration, y(0) = p and
    // y(dt) = e^{-sigma dt} (p cos(wd dt) + r sin(wd dt)).
    const double zeta = 0.5 / q;
    free_vibration v;
    const double wn = tp * fn;
    v.sigma = zeta * wn;
    v.wd = wn * std::sqrt((1.0 - zeta) * (1.0 + zeta));
    v.p = y0;
    v.r = (y1 * std::exp(v.sigma * dt) - y0 * std::cos(v.wd * dt)) / std::sin(v.wd * dt);
    return v;
}

free_extremes extremes(const free_vibration& v)
{
    free_extremes e;
    e.high = e.low = v.p;
    if (v.p == 0.0 && v.r == 0.0) return e;
    // y = M e^{-sigma t} cos(wd t - phi), phi = atan2(r, p), turns where
    // tan(wd t - phi) = -sigma / wd, i.e. wd t = phi - psi + m pi with
    // psi = atan(sigma / wd); the first two at t >= 0.
    const double phi = std::atan2(v.r, v.p);
    const double psi = std::atan2(v.sigma, v.wd);
    double x = phi - psi;
    while (x < 0.0) x += pi;
    for (int m = 0; m < 2; ++m) {
        const double t = (x + m * pi) / v.wd;
        const double y = v.at(t);
        if (y > e.high) {
            e.high = y;
            e.high_t = t;
        }
        if (y < e.low) {
            e.low = y;
            e.low_t = t;
        }
    }
    return e;
}

}  // namespace spectrel
