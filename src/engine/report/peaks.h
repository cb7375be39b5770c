// The peaks of a PSD: lines that stand out of the lines around them by
// their prominence, the height in dB of a line over the higher of the two
// lowest levels one must descend to, on either side, before reaching a
// higher line, the end of the range searched or the edge of the octave
// around the line (f / sqrt 2 to f sqrt 2): the local background, so that
// the largest line is measured against its own surroundings and not
// against the foot of the spectrum far away. (The prominence of
// topography, as scipy.signal.peak_prominences computes it with a window.)
#pragma once

#include <cstdint>
#include <vector>

namespace spectrel {

struct peak {
    double frequency = 0.0;
    double psd = 0.0;
    double prominence_db = 0.0;
};

// The peaks among the lines k with first <= k <= last (line k at k df): each
// line larger than its neighbours within the range (of two equal lines the
// lower in frequency; the range's first and last lines, with a neighbour on
// one side only, are never peaks), whose prominence, measured
// within the range alone, is at least min_prominence_db. The lines outside
// the range are never looked at, so an empty or falling range beside it
// cannot lift a noise line into a peak. At most count peaks, the most
// prominent first (ties: the larger line, then the lower frequency). Lines
// of 0 or less have no level in dB and are never peaks; they are bases of
// infinite depth. O(n log n) in the lines of the range.
std::vector<peak> find_peaks(const double* lines, std::int32_t first, std::int32_t last, double df,
                             double min_prominence_db, std::int32_t count);

// The least prominence of a reported peak for lines of nu degrees of
// freedom: 6 dB, or more where a line's own scatter is wider, the ratio in
// dB of the upper to the lower 99.9 % confidence factor (a chance rise from
// a chance dip seldom reaches it).
double peak_threshold_db(double nu);

}  // namespace spectrel
