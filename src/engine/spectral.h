// Conditioning of a segment (meanremove, hanning), its bit-reversal and
// radix-2 transform (bitrev, ctfourier). The stages work in place on the
// segment buffer y, which ends holding the segment's spectrum X[k]/n; what
// is done with a spectrum is the accumulators' (engine/accumulate.h), or
// add_power's for one channel's power sums. They check nothing (the plan is
// legal by the front end, the samples finite by the reader).
//
// The window and the twiddle factors depend only on the segment size: they
// are made once per run into tables, each value by the same expression, in
// the same order of operations, as an evaluation afresh would use, so every
// value has the same bits and every result is the same.
#pragma once

#include "engine/plan.h"

#include <cstdint>

namespace spectrel {

// The running power sums of one channel, on their own (a run keeps its sums
// in its accumulators).
struct spectrum {
    double mag[maxseg];         // per line, the sum over segments of |X[k]/n|^2; then the PSD
    std::int32_t nave = 0;      // segments added into mag
};

// The tables of one segment size, made once per run and then only read: by
// every channel and by the transform thread alike.
struct tables {
    std::int32_t n = 0;         // the segment size they are for (0: none)
    double win[maxseg];         // the scaled Hann window, sin^2(pi t/n) * ae
    cpair tw[maxseg];           // twiddle factors; stage of span L at tw[L/2 - 2 + q], q < L/2
};

// The window's sum of squares, sum of w[t]^2 over a segment of n samples (n
// for the rectangular window).
double sum_of_squares(window_kind w, std::int32_t n, const tables& tb);

// Clears the power sums for a new run.
void clear(spectrum& sp);

// Makes the window and twiddle tables for segments of n samples (nothing to
// do when they are made already).
void make_tables(std::int32_t n, tables& tb);

// Subtracts ave from the real parts of y[0 .. n-1].
void meanremove(std::int32_t n, double ave, cpair* y);

// The correction factor of the Hann window, sqrt(8/3).
constexpr double ae = 1.632993161855452;

// Multiplies y[0 .. n-1] by the scaled Hann window win (make_tables).
void hanning(std::int32_t n, const double* win, cpair* y);

// Puts the real parts of y[0 .. 2^nstages - 1] into bit-reversed order, in
// place, with zero imaginary parts.
void bitrev(std::int32_t nstages, cpair* y);

// Transforms y (in bit-reversed order) in place into X[k]/n; tw holds the
// twiddle factors (make_tables).
void ctfourier(std::int32_t nstages, cpair* y, const cpair* tw);

// Adds the power |X[k]|^2 of lines 0 .. nlines-1 of the spectrum X into
// mag[k].
void add_power(std::int32_t nlines, const cpair* X, double* mag);

// ctfourier, and the power of all 2^nstages lines added into mag.
void ctfourier(std::int32_t nstages, cpair* y, const cpair* tw, double* mag);

// The lines of a segment's spectrum that a PSD uses: 0 to n/2.
inline std::int32_t spectrum_lines(const plan& p)
{
    return p.nsegment / 2 + 1;
}

// The conditioning and transform of one full segment as the plan says, its
// spectrum X[k]/n left in y: meanremove when the plan removes the mean
// (ave, or in the standard convention the segment's own mean), hanning for
// the Hann window, then bitrev and ctfourier, with the tables tb made for
// p.nsegment.
void transform(const plan& p, const tables& tb, double ave, cpair* y);

// transform, and the power of its lines 0 to n/2 added into sp (nave
// counts it).
void transform(const plan& p, const tables& tb, double ave, cpair* y, spectrum& sp);

}  // namespace spectrel
