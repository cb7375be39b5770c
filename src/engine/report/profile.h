// A test profile: breakpoints (frequency, level) joined by straight lines on
// log-log axes, as vibration test standards write them; its level at any
// frequency, its rms integrated exactly over its segments, and the verdict
// of a PSD against it within a tolerance.
#pragma once

#include "engine/failure.h"
#include "engine/plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace spectrel {

// One breakpoint: a frequency in Hz and the level there in unit^2/Hz, with
// the line of the profile's text it came from (from 1).
struct breakpoint {
    double f = 0.0;
    double level = 0.0;
    int line = 0;
};

// A profile read from its text: at least two breakpoints, frequencies
// increasing, every level positive and finite. When fail is set the text is
// not a profile: a failure of kind bad_profile, its text saying why and its
// line where (0 when the text as a whole is wrong, as with fewer than two
// breakpoints).
struct profile {
    std::vector<breakpoint> points;
    failure fail;
};

// Reads a profile's text. One breakpoint per line, the fields separated by
// blanks or tabs:
//
//   FREQUENCY LEVEL            20  0.01
//   FREQUENCY SLOPE dB/oct     20  +3 dB/oct   (also "+3dB/oct", "dB/octave")
//
// '#' starts a comment to the end of the line; blank lines are skipped. A
// slope stands in for the level at its frequency: the level follows from
// the breakpoint before it along that slope, or, for slopes before the
// first level, from the breakpoint after it (so a first line "20 +3 dB/oct"
// rises at 3 dB per octave to the next breakpoint's level, and a last line
// "2000 -3 dB/oct" falls at 3 dB per octave from the one before).
profile read_profile(const std::string& text);

// The same text as a profile of amplitudes (a required shock response
// spectrum): a slope's decibels are 20 log10 of a ratio, so that +6 dB/oct
// doubles the level at each octave (level ~ f^(b/2), b as below).
profile read_amplitude_profile(const std::string& text);

// The slope in dB per octave as the exponent b of level ~ f^b.
double slope_exponent(double db_per_octave);

// The profile's level at f, interpolated on log-log axes; NaN outside its
// first and last frequency.
double profile_level(const std::vector<breakpoint>& p, double f);

// The mean square of the segment from (f1, l1) to (f2, l2) on log-log axes,
// the integral of l1 (f/f1)^b from f1 to f2, in closed form:
//
//   ln(f2/f1) (l2 f2 - l1 f1) / ln(l2 f2 / (l1 f1)),
//
// which is ln(f2/f1) l1 f1 when l2 f2 = l1 f1 (b = -1, a slope of
// -10 log10(2) = -3.0103 dB/oct, where the integral is a logarithm). Written
// as l1 f1 ln(f2/f1) expm1(x)/x with x = ln(l2 f2 / (l1 f1)), it stays
// exact on both sides of b = -1.
double segment_mean_square(double f1, double l1, double f2, double l2);

// The profile's rms: the square root of the sum of its segments' mean
// squares.
double profile_rms(const std::vector<breakpoint>& p);

// Tolerances of a verdict: each line within +up_db and -down_db of the
// profile, and the rms over the profile's band within rms_pct percent of
// the profile's rms.
struct tolerance {
    double up_db = 3.0;
    double down_db = 3.0;
    double rms_pct = 10.0;
};

// The lines at the profile's edges. A line's estimate is the PSD around
// it seen through the window's response, whose main lobe spans +/-2 lines
// for the Hann window and +/-1 for the rectangular (boxcar) one, in the
// bins' own frequencies ((k - 2) fs/n to (k + 2) fs/n for line k). A line is
// an edge line when its main lobe reaches past the profile's first or last
// frequency, or when the profile seen through the window's power response
// (its main lobe and sidelobes, over +/-8 lines with Hann and +/-32 with
// the boxcar, within the profile's band) differs from the profile's level
// at the line by more than a tenth of the tolerance on that side: a
// step in the profile (breakpoints closer than the lobe, a level that
// jumps), or a slope steep enough for the window's smearing and leakage to
// bias the line. There a record that holds the profile is read off it by
// the window, not by the test: the edge lines are listed with their
// deviations and, with `judge` unset, are not judged.
struct edge_rule {
    window_kind window = window_kind::hann;
    double bin = 0.0;          // the bins' width fs/n in Hz (0: df)
    bool judge = true;         // edge lines judged as any other (else listed only)
};

// Half the main lobe of a window, in lines: 2 for Hann, 1 for the boxcar.
int main_lobe_lines(window_kind w);

// For each line k of nlines (at its bin's frequency k bin), the profile
// seen through the window's power response against its level there, in
// dB: the bias the window alone gives a record that holds the profile. NaN
// where the main lobe reaches past an end of the profile.
std::vector<double> window_bias_db(const std::vector<breakpoint>& p, std::int32_t nlines, double bin, window_kind w);

// An edge line: its frequency, its deviation from the profile in dB, and
// whether it is outside the tolerance.
struct edge_line {
    std::int32_t line = 0;
    double frequency = 0.0;
    double db = 0.0;
    bool outside = false;
};

// A PSD against a profile.
struct verdict {
    bool pass = false;
    std::int32_t lines = 0;        // lines from the profile's first to its last frequency
    std::int32_t outside = 0;      // of these, the lines outside the tolerance
    double worst_db = 0.0;         // the deviation furthest beyond its bound, relative to it, in dB
    double worst_frequency = 0.0;  // (-infinity for a line of 0; NaN when no line was checked)
    double rms = 0.0;              // the PSD's rms over those lines, sqrt(df x their sum)
    double profile_rms = 0.0;
    double rms_error_pct = 0.0;    // 100 (rms / profile_rms - 1)
    double last_line = 0.0;        // the frequency of the PSD's last line (see below)
    double low = 0.0;              // the profile's band: its first and last frequency
    double high = 0.0;
    bool edges_judged = true;      // the edge lines judged (else listed only and not in lines, outside, worst)
    std::vector<edge_line> edges;  // the edge lines in the band, low to high (judged or not)
};

// 10 log10(x / ref) for positive x and ref, also where the ratio itself
// is beyond double's range (a line far above or below a tiny level).
double deviation_db(double x, double ref);

// Judges the PSD lines[0 .. nlines-1], line k at frequency k df, against
// the profile: the lines k >= 1 with f1 <= k df <= fN are checked. A line is
// outside when it exceeds the profile by more than up_db or falls below it
// by more than down_db. The worst deviation is the one with the largest
// ratio to its own bound (dev / up_db above, -dev / down_db below), so with
// unequal bounds the worst is the line nearest to failing or furthest past
// it. It passes when at least one line was checked, none is outside, and
// the rms error is within rms_pct. last_line tells whether the PSD reaches
// the profile's last frequency. With the rule, the edge lines are found
// and listed in edges; unless the rule judges them, they are left out of
// lines, outside and the worst (the rms holds every line of the band).
verdict judge(const std::vector<breakpoint>& p, const double* lines, std::int32_t nlines, double df,
              const tolerance& tol, const edge_rule& rule = edge_rule{});

}  // namespace spectrel
