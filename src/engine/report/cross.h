// The cross-spectrum of two channels and what follows from it, in the
// standard convention: the one-sided cross-spectral density Gab (scipy's
// csd(a, b), conj(A) B), the coherence, the transfer functions from a to b
// H1 = Gab / Gaa and H2 = Gbb / Gba, and the random errors of coherence
// and of |H| at each line; over a band, the mean coherence, |H1|'s peak and
// the resonance it shows (fn, Q, damping ratio by the half-power points).
// Where a figure is undefined it is NaN; the front ends say why from the
// reasons kept here.
#pragma once

#include "engine/accumulate.h"
#include "engine/plan.h"

#include <cstdint>
#include <vector>

namespace spectrel {

// One line of a cross-spectrum. The coherence, H1 and H2 are NaN where
// either auto-spectrum is 0 (or its channel has no power at all, below),
// H2 also where Gab is 0; the errors are NaN where the coherence is, and
// infinite where it is 0.
struct cross_line {
    double freq = 0.0;
    dpair g;                   // Gab, unit^2/Hz
    double coherence = 0.0;    // |Gab|^2 / (Gaa Gbb)
    dpair h1;                  // Gab / Gaa
    dpair h2;                  // Gbb / Gba
    double coherence_error = 0.0;   // normalized random error of the coherence
    double h_error = 0.0;           // normalized random error of |H|
};

// What a channel of the pair holds.
enum class channel_power {
    some,       // power at lines above its mean's
    zero,       // every line exactly 0 (an all-zero channel; a constant one with its mean removed)
    constant,   // its power at 0 Hz and the window's leakage of it alone, the rest rounding (a constant, mean kept)
};

// Where the band of the figures comes from.
enum class cross_band_rule {
    given,      // the caller's (a profile's or --band's)
    input,      // channel a's own band, from its PSD (cross_input_band)
};

// Why the resonance's figures are undefined.
enum class resonance_gap {
    none,       // fn, Q and the damping ratio are estimated
    no_peak,    // |H1| is undefined, or 0, over the band
    edge,       // |H1|'s peak is at the band's first or last line
    low_out,    // |H1| does not fall to the half-power level between the band's start and the peak
    high_out,   // nor between the peak and the band's end
};

// Channel a's own band: the lines where its running median over
// input_band_median lines is within input_band_db of the running
// median's largest value, from the lowest such line to the highest.
constexpr double input_band_db = 20.0;
constexpr std::int32_t input_band_median = 9;

// A channel is taken for constant (mean kept) when the power of its lines
// past the window's main lobe at DC is below this fraction of the lobe's.
constexpr double constant_power_ratio = 1e-10;

// The cross-spectrum of a pair, read line by line from the accumulators'
// sums (nothing is kept per line), and its figures over a band.
class cross_spectrum {
public:
    // Pair q of acc (nave segments of plan p), at sample rate fs, window
    // sum of squares sumw2, gain on both channels; dof: the Welch degrees
    // of freedom of the average, of which the random errors take
    // nd = dof / 2. The figures cover the lines from band_low to band_high
    // Hz when both are given (band_low at least 0, band_high finite and not
    // below it); otherwise channel a's own band among the lines from
    // band_low Hz (below 0: from line 1).
    cross_spectrum(const accumulators& acc, int q, const plan& p, double fs, double sumw2, double gain, double dof,
                   double band_low, double band_high);

    // Line j, 0 to n/2.
    cross_line line(std::int32_t j) const;
    std::int32_t lines() const { return half_ + 1; }

    channel_pair pair;
    double nd = 0.0;                 // the averages' equivalent independent count, dof / 2
    channel_power power_a = channel_power::some;
    channel_power power_b = channel_power::some;
    cross_band_rule rule = cross_band_rule::given;
    double band_low = 0.0;           // the band's ends, as asked or as found
    double band_high = 0.0;
    std::int32_t band_lines = 0;     // its lines
    std::int32_t undefined_lines = 0;   // of them, lines whose coherence is undefined
    // The coherence a pair with none exceeds by chance at 5 % of lines,
    // 1 - 0.05^(1 / (nd - 1)) (NaN for nd of 1 or less), and the band's
    // lines above it.
    double coherence_floor = 0.0;
    std::int32_t significant_lines = 0;
    double mean_coherence = 0.0;     // over the band's lines where it is defined (NaN: none)
    double h1_peak = 0.0;            // |H1|'s largest value over them, and its frequency (NaN: none)
    double h1_peak_freq = 0.0;
    // The resonance at |H1|'s peak: fn, the half-power points, Q and the
    // damping ratio (NaN, with the reason, where undefined).
    resonance_gap resonance = resonance_gap::none;
    double fn = 0.0;
    double half_power_low = 0.0;
    double half_power_high = 0.0;
    double q_factor = 0.0;
    double damping_ratio = 0.0;

private:
    void find_band(double low, double high);
    void find_resonance(std::int32_t first, std::int32_t last, std::int32_t peak);

    const double* paa_;
    const double* pbb_;
    const dpair* pab_;
    std::int32_t half_;
    std::int32_t lobe_;
    double df_;
    double scale_;
    std::int32_t first_ = 1;   // the band's lines
    std::int32_t last_ = 0;
};

}  // namespace spectrel
