// The cross-spectrum of two channels and what follows from it, in the
// standard convention: the one-sided cross-spectral density Gab (scipy's
// csd(a, b), conj(A) B), the coherence, the transfer functions from a to b
// H1 = Gab / Gaa and H2 = Gbb / Gba, and the random errors of coherence
// and of |H| at each line.
#pragma once

#include "engine/accumulate.h"
#include "engine/plan.h"

#include <cstdint>
#include <vector>

namespace spectrel {

// One line of a cross-spectrum.
struct cross_line {
    double freq = 0.0;
    dpair g;                   // Gab, unit^2/Hz
    double coherence = 0.0;    // |Gab|^2 / (Gaa Gbb), 0 where either is 0
    dpair h1;                  // Gab / Gaa
    dpair h2;                  // Gbb / Gba
    double coherence_error = 0.0;   // normalized random error of the coherence
    double h_error = 0.0;           // normalized random error of |H|
};

// The cross-spectrum of a pair, read line by line from the accumulators'
// sums (nothing is kept per line), and its figures over a band.
class cross_spectrum {
public:
    // Pair q of acc (nave segments of plan p), at sample rate fs, window
    // sum of squares sumw2, gain on both channels; figures over the lines
    // from band_low to band_high Hz (band_high below band_low: lines 1 to
    // n/2). dof: the Welch degrees of freedom of the average, of which the
    // random errors take nd = dof / 2.
    cross_spectrum(const accumulators& acc, int q, const plan& p, double fs, double sumw2, double gain, double dof,
                   double band_low, double band_high);

    // Line j, 0 to n/2.
    cross_line line(std::int32_t j) const;
    std::int32_t lines() const { return half_ + 1; }

    channel_pair pair;
    double nd = 0.0;                 // the averages' equivalent independent count, dof / 2
    double band_low = 0.0;
    double band_high = 0.0;
    double mean_coherence = 0.0;     // over the band's lines
    double h1_peak = 0.0;            // |H1|'s largest value over them, and its frequency
    double h1_peak_freq = 0.0;

private:
    const double* paa_;
    const double* pbb_;
    const dpair* pab_;
    std::int32_t half_;
    double df_;
    double scale_;
};

}  // namespace spectrel
