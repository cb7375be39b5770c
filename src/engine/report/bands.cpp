// Band rms and fractional-octave bands of a PSD.
#include "engine/report/bands.h"

#include <algorithm>
#include <cmath>

namespace spectrel {

double band_rms(const double* lines, std::int32_t nlines, double df, double f1, double f2)
{
    double sum = 0.0;
    for (std::int32_t k = 1; k < nlines; ++k) {
        const double f = k * df;
        if (f < f1) continue;
        if (f > f2) break;
        sum = lines[k] + sum;
    }
    return std::sqrt(df * sum);
}

bool octave_fraction(int b)
{
    return b == 1 || b == 3 || b == 6 || b == 12;
}

double octave_edge(int b, std::int64_t j)
{
    // G^(j/(2b)) = 10^(3j/(20b)).
    return 1000.0 * std::pow(10.0, (3.0 * static_cast<double>(j)) / (20.0 * b));
}

double mean_square_between(const double* lines, std::int32_t nlines, double df, double f1, double f2)
{
    if (!(f2 > f1) || nlines < 2) return 0.0;
    // Line k covers [(k - 1/2) df, (k + 1/2) df].
    const auto first = static_cast<std::int64_t>(std::floor(f1 / df + 0.5));
    const auto last = static_cast<std::int64_t>(std::floor(f2 / df + 0.5));
    double ms = 0.0;
    for (std::int64_t k = std::max<std::int64_t>(first, 1); k <= last && k < nlines; ++k) {
        const double lo = std::max(f1, (static_cast<double>(k) - 0.5) * df);
        const double hi = std::min(f2, (static_cast<double>(k) + 0.5) * df);
        if (hi > lo) ms += lines[k] * (hi - lo);
    }
    return ms;
}

std::vector<octave_band> octave_bands(const double* lines, std::int32_t nlines, double df, int b)
{
    std::vector<octave_band> out;
    if (!octave_fraction(b) || nlines < 2 || !(df > 0.0)) return out;
    const double bottom = 0.5 * df;
    const double top = (nlines - 0.5) * df;
    // A band's lower edge index has the parity of b. Start a little below
    // the band whose lower edge is the range's bottom and step up.
    const double jb = std::floor(std::log10(bottom / 1000.0) * 20.0 * b / 3.0) - 2.0;
    auto j = static_cast<std::int64_t>(jb);
    if ((j % 2 + 2) % 2 != b % 2) --j;
    for (;; j += 2) {
        const double low = octave_edge(b, j);
        const double high = octave_edge(b, j + 2);
        if (high > top) break;
        if (low < bottom || high - low < df) continue;
        octave_band ob;
        ob.low = low;
        ob.high = high;
        ob.center = octave_edge(b, j + 1);
        ob.ms = mean_square_between(lines, nlines, df, low, high);
        ob.rms = std::sqrt(ob.ms);
        ob.psd = ob.ms / (high - low);
        out.push_back(ob);
    }
    return out;
}

}  // namespace spectrel
