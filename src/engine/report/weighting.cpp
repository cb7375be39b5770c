// Gain and time integrals of a PSD.
#include "engine/report/weighting.h"

#include "engine/plan.h"

#include <limits>

namespace spectrel {

std::int32_t low_line(window_kind w)
{
    return w == window_kind::hann ? 4 : 3;
}

psd_summary weighted(const psd_summary& sum, double* lines, const weighting& w, std::int32_t* lost)
{
    psd_summary out = sum;
    out.lines = lines;
    out.peak = 0.0;
    out.peak_freq = 0.0;
    const double g2 = w.gain * w.gain;
    const bool banded = w.integrals > 0;
    // The division below uses bin, while the sums, the peak and the band use sum.df, so a line is
    // divided at its true frequency yet reported at the PSD's own. Without bin_hz the two agree.
    const double bin = w.bin_hz > 0.0 ? w.bin_hz : sum.df;
    const double low = w.band_low >= 0.0 ? w.band_low : low_line(w.window) * sum.df;
    double total = 0.0;
    double all = 0.0;
    out.banded = banded;
    for (std::int32_t k = 0; k < sum.nlines; ++k) {
        double v = lines[k];
        if (w.gain != 1.0) v = v * g2;
        if (w.integrals > 0) {
            if (k == 0) {
                v = 0.0;
            } else {
                const double omega = tp * (k * bin);
                const double o2 = omega * omega;
                // With omega 10, a line of 1 becomes 0.01 after one integral and 0.0001 after two;
                // a count above 2 is taken as two.
                v = w.integrals == 1 ? v / o2 : v / (o2 * o2);
            }
        }
        const double least = std::numeric_limits<double>::min();
        // lines[k] still holds the input value here, so the count has to come before the store
        // that follows.
        if (lost && lines[k] >= least && v < least && !(k == 0 && w.integrals > 0)) ++*lost;
        lines[k] = v;
        // The DC line is scaled and stored, but stays out of both sums and the peak.
        if (k == 0) continue;
        all = v + all;
        const double f = k * sum.df;
        if (banded && (f < low || f > w.band_high)) continue;
        if (banded) {
            if (out.band_high == 0.0) out.band_low = f;
            out.band_high = f;
        }
        total = v + total;
        if (v > out.peak) {
            out.peak = v;
            out.peak_freq = f;
        }
    }
    out.rms = rmsprint(total, sum.df);
    out.rms_all = rmsprint(all, sum.df);
    return out;
}

std::string integrated_unit(const std::string& unit, int integrals)
{
    if (integrals <= 0) return unit;
    const std::string per_s2 = "/s^2";
    // The size test is strict: a bare "/s^2" has no base to keep, so one integral makes it
    // "/s^2*s".
    if (unit.size() > per_s2.size() && unit.compare(unit.size() - per_s2.size(), per_s2.size(), per_s2) == 0) {
        const std::string base = unit.substr(0, unit.size() - per_s2.size());
        return integrals == 1 ? base + "/s" : base;
    }
    return unit + (integrals == 1 ? "*s" : "*s^2");
}

}  // namespace spectrel
