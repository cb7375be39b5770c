// The single-degree-of-freedom oscillator of a shock response spectrum, as
// one second-order recursive section per natural frequency and response
// type, and the free vibration that follows a record.
//
// The oscillator is a mass on a spring and a viscous damper whose base moves
// with the record's acceleration a(t). With z the relative displacement
// (mass minus base), wn = 2 pi fn and zeta = 1 / (2 Q):
//
//     z'' + 2 zeta wn z' + wn^2 z = -a(t).
//
// Every section is ramp invariant: exact, at the sample times, for a base
// acceleration that is linear between samples (the exact solution of the
// equation over one sample interval, Duhamel's integral of a ramp). The
// responses, each a fixed combination of the oscillator's state (z, z'):
//
//     absolute acceleration   x'' = -wn^2 z - 2 zeta wn z'   (of the mass)
//     relative displacement   z
//     relative velocity       z'
//     pseudo-velocity         -wn z
//     pseudo-acceleration     -wn^2 z
//
// The pseudo values are signed as the absolute acceleration is (whose
// damping-free part the pseudo-acceleration is), pseudo-acceleration =
// wn * pseudo-velocity; a positive base shock drives them positive first,
// the relative displacement and velocity negative.
#pragma once

#include <cstdint>

namespace spectrel {

enum class srs_type {
    absolute_acceleration,
    relative_displacement,
    relative_velocity,
    pseudo_velocity,
    pseudo_acceleration,
};

// y[k] = b0 x[k] + b1 x[k-1] + b2 x[k-2] - a1 y[k-1] - a2 y[k-2], x the base
// acceleration and y the response. `fall` is the response, from rest, one
// interval after the base falls linearly from 1 to 0: what the section's
// x[k-1] terms add to y[k] for the interval after sample k-1, so that
// y[k] - fall x[k-1] (x[k] = 0) is the response with the base at rest
// straight after sample k-1.
struct sdof_section {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double fall = 0.0;
};

// The sections of natural frequency fn (Hz), quality factor q (> 0.5) and
// sample interval dt (s), fn * dt < 1/2. The absolute acceleration's is
// Smallwood's ramp-invariant filter (D. O. Smallwood, "An improved recursive
// formula for calculating shock response spectra", Shock and Vibration
// Bulletin 51, 1981; ISO 18431-4); the others are the same discretisation of
// the same oscillator with its other outputs. All are computed in a form
// free of cancellation at low fn * dt (see sdof.cpp).
sdof_section absolute_acceleration(double fn, double q, double dt);
sdof_section relative_displacement(double fn, double q, double dt);
sdof_section relative_velocity(double fn, double q, double dt);
sdof_section pseudo_velocity(double fn, double q, double dt);
sdof_section pseudo_acceleration(double fn, double q, double dt);
sdof_section sdof_coefficients(srs_type type, double fn, double q, double dt);

// The free vibration y(t) = exp(-sigma t) (p cos(wd t) + r sin(wd t)),
// t >= 0, of any of the responses once the base is at rest (sigma = zeta wn,
// wd = wn sqrt(1 - zeta^2)).
struct free_vibration {
    double sigma = 0.0;
    double wd = 0.0;
    double p = 0.0;
    double r = 0.0;

    double at(double t) const;
};

// The free vibration whose samples dt apart are y0 = y(0) and y1 = y(dt).
free_vibration free_vibration_through(double fn, double q, double dt, double y0, double y1);

// The extremes of a free vibration over t >= 0: the largest value and the
// smallest, and when (s from t = 0). Each is y(0) or one of the first two
// turning points (later ones of the same sign are smaller by
// exp(-sigma pi / wd)); a response at rest has both 0 at t = 0.
struct free_extremes {
    double high = 0.0;
    double high_t = 0.0;
    double low = 0.0;
    double low_t = 0.0;
};
free_extremes extremes(const free_vibration& v);

}  // namespace spectrel
