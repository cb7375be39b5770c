// Conditioning of a segment (meanremove, hanning), its bit-reversal and
// radix-2 transform with the accumulation of power (bitrev, ctfourier).
// The stages work in place on the segment buffer y and add into the
// spectrum accumulator; they check nothing (the plan is legal by the front
// end, the samples finite by the reader).
#pragma once

#include "plan.h"

#include <cstdint>

namespace spectrel {

// The running power sums and the work array of the transform.
struct spectrum {
    double mag[maxseg];     // per line, the sum over segments of |X[k]/n|^2; then the PSD
    cpair ww[maxseg];       // scratch: bitrev's copy, then the twiddle factors
    std::int32_t nave = 0;  // segments added into mag
};

// Clears the accumulator for a new run.
void clear(spectrum& sp);

// Subtracts ave from the real parts of y[0 .. n-1].
void meanremove(std::int32_t n, double ave, cpair* y);

// The correction factor of the Hann window, sqrt(8/3).
constexpr double ae = 1.632993161855452;

// Multiplies y[0 .. n-1] by the Hann window scaled by ae.
void hanning(std::int32_t n, cpair* y);

// Puts the real parts of y[0 .. 2^nstages - 1] into bit-reversed order, with
// zero imaginary parts; ww is scratch.
void bitrev(std::int32_t nstages, cpair* y, cpair* ww);

// Transforms y (in bit-reversed order) in place into X[k]/n and adds each
// line's |X[k]/n|^2 into mag; ww holds the twiddle factors.
void ctfourier(std::int32_t nstages, cpair* y, cpair* ww, double* mag);

// The conditioning and transform of one full segment as the plan says, and
// its power added into sp (nave counts it): meanremove when p.imr is 1,
// hanning when p.ihw is 2, then bitrev and ctfourier.
void transform(const plan& p, double ave, cpair* y, spectrum& sp);

}  // namespace spectrel
