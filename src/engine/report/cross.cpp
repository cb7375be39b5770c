// Cross-spectra, coherence and transfer functions.
#include "engine/report/cross.h"

#include <cmath>

namespace spectrel {

// Takes its pointers from acc and fixes scale_ from nave() once, so acc must outlive this object
// and gain no segments after it. pair is declared first because the later initializers index by
// it; the body may call line() since all members are set by then.
cross_spectrum::cross_spectrum(const accumulators& acc, int q, const plan& p, double fs, double sumw2, double gain,
                               double dof, double low, double high)
    : pair(acc.pairs()[static_cast<std::size_t>(q)]),
      nd(dof / 2.0),
      paa_(acc.power(pair.a)),
      pbb_(acc.power(pair.b)),
      pab_(acc.cross(q)),
      half_(p.nsegment / 2),
      df_(fs / p.nsegment),
      // The density scaling of the standard PSD, the gain's square on top.
      scale_((static_cast<double>(p.nsegment) * p.nsegment) / (fs * sumw2 * acc.nave()) * (gain * gain))
{
    if (high < low) {
        low = df_;
        high = half_ * df_;
    }
    band_low = low;
    band_high = high;
    double coh_sum = 0.0;
    std::int32_t in_band = 0;
    // Starting at 1 keeps DC out of the band figures even when low is 0.
    for (std::int32_t j = 1; j <= half_; ++j) {
        const cross_line c = line(j);
        if (c.freq < low || c.freq > high) continue;
        ++in_band;
        coh_sum += c.coherence;
        const double h = std::hypot(c.h1.re, c.h1.im);
        // Strictly greater, so of equal peaks the lowest frequency stays.
        if (h > h1_peak) {
            h1_peak = h;
            h1_peak_freq = c.freq;
        }
    }
    // With no line in the band the mean stays 0 rather than 0/0.
    if (in_band > 0) mean_coherence = coh_sum / in_band;
}

cross_line cross_spectrum::line(std::int32_t j) const
{
    const double two = j != 0 && j != half_ ? 2.0 : 1.0;
    const double gaa = paa_[j] * scale_ * two;
    const double gbb = pbb_[j] * scale_ * two;
    cross_line c;
    c.freq = j * df_;
    c.g = dpair{pab_[j].re * scale_ * two, pab_[j].im * scale_ * two};
    const double g2 = c.g.re * c.g.re + c.g.im * c.g.im;
    // Scale and doubling cancel here and in h1. With gaa = 4, gbb = 9, g = 3: coherence 9/36 =
    // 0.25, h1 0.75, h2 3.
    if (gaa > 0.0 && gbb > 0.0) c.coherence = g2 / (gaa * gbb);
    if (gaa > 0.0) c.h1 = dpair{c.g.re / gaa, c.g.im / gaa};
    // Gba = conj(Gab): Gbb / conj(g) = Gbb g / |g|^2.
    if (g2 > 0.0) c.h2 = dpair{gbb * c.g.re / g2, gbb * c.g.im / g2};
    // Bendat & Piersol, Random Data, 4th ed., table 9.6:
    // e[coherence] = sqrt(2) (1 - coh) / (|gamma| sqrt(nd)),
    // e[|H|] = sqrt(1 - coh) / (|gamma| sqrt(2 nd)).
    const double gamma = std::sqrt(c.coherence);
    if (gamma > 0.0 && nd > 0.0) {
        // Rounding can lift the coherence just above 1; the clamp keeps the square root below from
        // NaN.
        const double rest = c.coherence < 1.0 ? 1.0 - c.coherence : 0.0;
        c.coherence_error = std::sqrt(2.0) * rest / (gamma * std::sqrt(nd));
        c.h_error = std::sqrt(rest) / (gamma * std::sqrt(2.0 * nd));
    } else {
        c.coherence_error = HUGE_VAL;
        c.h_error = HUGE_VAL;
    }
    return c;
}

}  // namespace spectrel
