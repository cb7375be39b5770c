// Cross-spectra, coherence and transfer functions; the band their figures
// cover and the resonance |H1| shows in it.
#include "engine/report/cross.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace spectrel {

namespace {

const double undefined = std::numeric_limits<double>::quiet_NaN();

// What a channel's power sums (lines 0 to half) hold: nothing, its mean's
// alone (the lines past the window's main lobe at DC, lobe lines wide,
// hold no more than rounding), or more.
channel_power power_of(const double* p, std::int32_t half, std::int32_t lobe)
{
    double in_lobe = 0.0;
    double past = 0.0;
    for (std::int32_t j = 0; j <= half; ++j) (j <= lobe ? in_lobe : past) += p[j];
    if (in_lobe == 0.0 && past == 0.0) return channel_power::zero;
    // The transform's single-precision stores leave each line past the
    // lobe about 2^-48 of a constant's power (1e-14 over 4096 lines); a
    // vibration 1e-10 of its offset's power keeps only a few of a single
    // precision sample's 24 bits beside it.
    if (past < constant_power_ratio * in_lobe) return channel_power::constant;
    return channel_power::some;
}

}  // namespace

cross_spectrum::cross_spectrum(const accumulators& acc, int q, const plan& p, double fs, double sumw2, double gain,
                               double dof, double low, double high)
    : pair(acc.pairs()[static_cast<std::size_t>(q)]),
      nd(dof / 2.0),
      paa_(acc.power(pair.a)),
      pbb_(acc.power(pair.b)),
      pab_(acc.cross(q)),
      half_(p.nsegment / 2),
      // The window's main lobe at DC: lines 0 to 1 (rectangular) or 0 to 2
      // (Hann).
      lobe_(p.window == window_kind::hann ? 2 : 1),
      df_(fs / p.nsegment),
      // The density scaling of the standard PSD, the gain's square on top.
      scale_((static_cast<double>(p.nsegment) * p.nsegment) / (fs * sumw2 * acc.nave()) * (gain * gain))
{
    power_a = power_of(paa_, half_, lobe_);
    power_b = power_of(pbb_, half_, lobe_);
    // With no coherence between the two, an estimate from nd independent
    // averages exceeds x with probability (1 - x)^(nd - 1), so
    // 1 - alpha^(1 / (nd - 1)) with probability alpha (Carter, Knapp and
    // Nuttall, IEEE Trans. Audio Electroacoust. 21, 1973; Bendat &
    // Piersol, Random Data, 4th ed., ch. 9). nd is Welch's equivalent count
    // of overlapped segments.
    coherence_floor = nd > 1.0 ? 1.0 - std::pow(0.05, 1.0 / (nd - 1.0)) : undefined;
    find_band(low, high);

    double coh_sum = 0.0;
    std::int32_t defined = 0;
    std::int32_t peak = -1;
    double top = 0.0;
    for (std::int32_t j = first_; j <= last_; ++j) {
        const cross_line c = line(j);
        ++band_lines;
        if (std::isnan(c.coherence)) {
            ++undefined_lines;
            continue;
        }
        ++defined;
        coh_sum += c.coherence;
        if (c.coherence > coherence_floor) ++significant_lines;
        const double h = std::hypot(c.h1.re, c.h1.im);
        if (h > top) {
            top = h;
            peak = j;
        }
    }
    mean_coherence = defined > 0 ? coh_sum / defined : undefined;
    if (peak < 0) {
        h1_peak = undefined;
        h1_peak_freq = undefined;
        resonance = resonance_gap::no_peak;
        fn = half_power_low = half_power_high = q_factor = damping_ratio = undefined;
        return;
    }
    h1_peak = top;
    h1_peak_freq = peak * df_;
    find_resonance(first_, last_, peak);
}

void cross_spectrum::find_band(double low, double high)
{
    if (low >= 0.0 && std::isfinite(high) && high >= low) {
        // The caller's band, as asked: its ends as given, its lines those
        // whose frequency lies within them.
        rule = cross_band_rule::given;
        band_low = low;
        band_high = high;
        first_ = 1;
        while (first_ <= half_ && first_ * df_ < low) ++first_;
        last_ = first_ - 1;
        while (last_ < half_ && (last_ + 1) * df_ <= high) ++last_;
        return;
    }
    rule = cross_band_rule::input;
    std::int32_t from = 1;
    while (low >= 0.0 && from <= half_ && from * df_ < low) ++from;
    // A tone, or any peak narrower than half the median's span, moves the
    // running median little, so the band is where channel a's broadband
    // content is, not where its largest line is: a random test's input
    // within 20 dB (a hundredth of its density) of its level, beyond
    // which its coherence and H are the noise's. A channel without power
    // has no band of its own: every line from `from` is kept.
    std::vector<double> med;
    std::vector<double> span;
    const std::int32_t reach = input_band_median / 2;
    if (power_a == channel_power::some && from <= half_) {
        med.resize(static_cast<std::size_t>(half_ - from + 1));
        // The one-sided PSD's shape: every line doubled but the Nyquist
        // line (the scale itself does not matter to a ratio); the median's
        // span shortened at the ends.
        for (std::int32_t j = from; j <= half_; ++j) {
            span.clear();
            for (std::int32_t i = std::max(from, j - reach); i <= std::min(half_, j + reach); ++i)
                span.push_back(i == half_ ? paa_[i] : 2.0 * paa_[i]);
            const auto mid = span.begin() + static_cast<std::ptrdiff_t>(span.size() / 2);
            std::nth_element(span.begin(), mid, span.end());
            med[static_cast<std::size_t>(j - from)] = *mid;
        }
    }
    const double level = med.empty() ? 0.0 : *std::max_element(med.begin(), med.end());
    if (level > 0.0) {
        const double floor = level * std::pow(10.0, -input_band_db / 10.0);
        first_ = from;
        while (med[static_cast<std::size_t>(first_ - from)] < floor) ++first_;
        last_ = half_;
        while (med[static_cast<std::size_t>(last_ - from)] < floor) --last_;
    } else {
        first_ = from;
        last_ = half_;
    }
    band_low = first_ * df_;
    band_high = last_ * df_;
}

// The half-power bandwidth method (Bendat & Piersol, Random Data, 4th ed.,
// ch. 2: a lightly damped single degree of freedom's response falls to
// 1/sqrt(2) of its peak at about fn (1 -+ zeta), a bandwidth of 2 zeta fn;
// Ewins, Modal Testing, 2nd ed., ch. 4, the peak-amplitude method): fn is
// the peak's line, the half-power points f1 and f2 where |H1| crosses
// peak / sqrt(2), each interpolated linearly in |H1| between the lines on
// either side of the crossing, Q = fn / (f2 - f1) and the damping ratio
// (f2 - f1) / (2 fn).
void cross_spectrum::find_resonance(std::int32_t first, std::int32_t last, std::int32_t peak)
{
    fn = half_power_low = half_power_high = q_factor = damping_ratio = undefined;
    if (peak == first || peak == last) {
        resonance = resonance_gap::edge;
        return;
    }
    const double half = h1_peak / std::sqrt(2.0);
    const auto mag = [&](std::int32_t j) {
        const cross_line c = line(j);
        return std::hypot(c.h1.re, c.h1.im);
    };
    // The crossing between lines j and k (|H1| above half at j, at or
    // below it at k, NaN counting as not found).
    const auto crossing = [&](std::int32_t step, std::int32_t end) {
        double above = h1_peak;
        for (std::int32_t j = peak + step; step < 0 ? j >= end : j <= end; j += step) {
            const double h = mag(j);
            if (std::isnan(h)) return undefined;
            if (h <= half) {
                const double f_above = (j - step) * df_;
                return f_above + step * df_ * (above - half) / (above - h);
            }
            above = h;
        }
        return undefined;
    };
    const double f1 = crossing(-1, first);
    const double f2 = crossing(1, last);
    if (std::isnan(f1)) {
        resonance = resonance_gap::low_out;
        return;
    }
    if (std::isnan(f2)) {
        resonance = resonance_gap::high_out;
        return;
    }
    resonance = resonance_gap::none;
    fn = peak * df_;
    half_power_low = f1;
    half_power_high = f2;
    q_factor = fn / (f2 - f1);
    damping_ratio = (f2 - f1) / (2.0 * fn);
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
    // Where either channel has no power (at this line, or none at all but
    // its mean's), the coherence and both transfer functions are 0 / 0:
    // undefined, not 0 (a dead response transducer measures no
    // transmissibility, not a zero one).
    if (!(gaa > 0.0 && gbb > 0.0) || power_a != channel_power::some || power_b != channel_power::some) {
        c.coherence = undefined;
        c.h1 = dpair{undefined, undefined};
        c.h2 = dpair{undefined, undefined};
        c.coherence_error = undefined;
        c.h_error = undefined;
        return c;
    }
    c.coherence = g2 / (gaa * gbb);
    c.h1 = dpair{c.g.re / gaa, c.g.im / gaa};
    // Gba = conj(Gab): Gbb / conj(g) = Gbb g / |g|^2.
    if (g2 > 0.0)
        c.h2 = dpair{gbb * c.g.re / g2, gbb * c.g.im / g2};
    else
        c.h2 = dpair{undefined, undefined};
    // Bendat & Piersol, Random Data, 4th ed., table 9.6:
    // e[coherence] = sqrt(2) (1 - coh) / (|gamma| sqrt(nd)),
    // e[|H|] = sqrt(1 - coh) / (|gamma| sqrt(2 nd)).
    const double gamma = std::sqrt(c.coherence);
    if (gamma > 0.0 && nd > 0.0) {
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
