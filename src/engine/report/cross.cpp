// Cross-spectra, coherence and transfer functions.
#include "engine/report/cross.h"

#include <cmath>

namespace spectrel {

cross_spectrum cross_of(const accumulators& acc, int q, const plan& p, double fs, double sumw2, double gain,
                        double dof, double band_low, double band_high)
{
    cross_spectrum cs;
    cs.pair = acc.pairs()[static_cast<std::size_t>(q)];
    const double n = p.nsegment;
    const std::int32_t half = p.nsegment / 2;
    const double df = fs / n;
    // The density scaling of the standard PSD, the gain's square on top.
    const double scale = (n * n) / (fs * sumw2 * acc.nave()) * (gain * gain);
    const double* paa = acc.power(cs.pair.a);
    const double* pbb = acc.power(cs.pair.b);
    const dpair* pab = acc.cross(q);
    cs.nd = dof / 2.0;
    const bool whole = band_high < band_low;
    if (whole) {
        band_low = df;
        band_high = half * df;
    }
    cs.band_low = band_low;
    cs.band_high = band_high;
    cs.lines.resize(static_cast<std::size_t>(half) + 1);
    double coh_sum = 0.0;
    std::int32_t in_band = 0;
    for (std::int32_t j = 0; j <= half; ++j) {
        const double two = j != 0 && j != half ? 2.0 : 1.0;
        const double gaa = paa[j] * scale * two;
        const double gbb = pbb[j] * scale * two;
        const dpair g{pab[j].re * scale * two, pab[j].im * scale * two};
        cross_line& c = cs.lines[static_cast<std::size_t>(j)];
        c.freq = j * df;
        c.g = g;
        const double g2 = g.re * g.re + g.im * g.im;
        if (gaa > 0.0 && gbb > 0.0) c.coherence = g2 / (gaa * gbb);
        if (gaa > 0.0) c.h1 = dpair{g.re / gaa, g.im / gaa};
        // Gba = conj(Gab): Gbb / conj(g) = Gbb g / |g|^2.
        if (g2 > 0.0) c.h2 = dpair{gbb * g.re / g2, gbb * g.im / g2};
        // Bendat & Piersol, Random Data, 4th ed., table 9.6:
        // e[coherence] = sqrt(2) (1 - coh) / (|gamma| sqrt(nd)),
        // e[|H|] = sqrt(1 - coh) / (|gamma| sqrt(2 nd)).
        const double gamma = std::sqrt(c.coherence);
        if (gamma > 0.0 && cs.nd > 0.0) {
            const double rest = c.coherence < 1.0 ? 1.0 - c.coherence : 0.0;
            c.coherence_error = std::sqrt(2.0) * rest / (gamma * std::sqrt(cs.nd));
            c.h_error = std::sqrt(rest) / (gamma * std::sqrt(2.0 * cs.nd));
        } else {
            c.coherence_error = HUGE_VAL;
            c.h_error = HUGE_VAL;
        }
        if (j == 0 || c.freq < band_low || c.freq > band_high) continue;
        ++in_band;
        coh_sum += c.coherence;
        const double h = std::hypot(c.h1.re, c.h1.im);
        if (h > cs.h1_peak) {
            cs.h1_peak = h;
            cs.h1_peak_freq = c.freq;
        }
    }
    if (in_band > 0) cs.mean_coherence = coh_sum / in_band;
    return cs;
}

}  // namespace spectrel
