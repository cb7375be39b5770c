// The rms of a PSD in bands: a band of lines between two frequencies, and
// the fractional-octave bands of IEC 61260-1.
//
// A PSD's lines are lines[0 .. nlines-1], line k at frequency k df. Line 0
// (DC) never counts, as in the overall rms.
#pragma once

#include <cstdint>
#include <vector>

namespace spectrel {

// The rms over the lines k >= 1 with f1 <= k df <= f2: sqrt(df x their sum);
// 0 when no line is there.
double band_rms(const double* lines, std::int32_t nlines, double df, double f1, double f2);

// One fractional-octave band: its exact midband frequency and edges (Hz),
// its mean square (unit^2), rms (unit) and mean level psd = ms / (high - low)
// (unit^2/Hz).
struct octave_band {
    double center = 0.0;
    double low = 0.0;
    double high = 0.0;
    double ms = 0.0;
    double rms = 0.0;
    double psd = 0.0;
};

// Whether 1/b octave bands are offered: b = 1, 3, 6 or 12.
bool octave_fraction(int b);

// The edge of index j of the 1/b-octave bands, 1000 G^(j/(2b)) Hz with
// G = 10^(3/10), the base-10 octave ratio of IEC 61260-1:2014 (5.2 to 5.4).
// The standard places the midbands of odd b at 1000 G^(x/b) and those of
// even b at 1000 G^((2x+1)/(2b)), x an integer, with the edges at
// G^(-1/(2b)) and G^(1/(2b)) times the midband: in indices of edges, a band
// of odd b runs from an odd j to j + 2 with its midband at j + 1, a band of
// even b from an even j. Bands next to each other share their edge exactly.
double octave_edge(int b, std::int64_t j);

// The 1/b-octave bands (b as octave_fraction allows) over the range of the
// lines 1 .. nlines-1, each line taken as the width df around its
// frequency, [df/2, (nlines - 1/2) df]: every band that lies in that range
// whole and is at least df wide (a narrower one would only split one line).
// Each line's power, PSD x df, is split between the bands it overlaps in
// proportion to the part of its width in each, so the bands' mean squares
// add up to the mean square of the range from the first band's low edge to
// the last one's high edge. From the lowest band up; empty when none fits.
std::vector<octave_band> octave_bands(const double* lines, std::int32_t nlines, double df, int b);

// The mean square of the lines' step PSD (each line level over its width df
// around its frequency, lines 1 .. nlines-1) from f1 to f2.
double mean_square_between(const double* lines, std::int32_t nlines, double df, double f1, double f2);

}  // namespace spectrel
