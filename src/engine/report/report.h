// The report of a finished PSD: every figure the front ends print about it
// beyond the PSD's own summary, computed once from the PSD and what was
// asked. Each channel of an input's report (input_report.h) holds one.
#pragma once

#include "engine/plan.h"
#include "engine/psd.h"
#include "engine/report/bands.h"
#include "engine/report/confidence.h"
#include "engine/report/peaks.h"
#include "engine/report/profile.h"
#include "engine/report/stationarity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace spectrel {

// A band of lines between two frequencies, in Hz.
struct band_limits {
    double low = 0.0;
    double high = 0.0;
};

// What the report is to hold.
struct report_request {
    std::vector<breakpoint> profile;   // empty: no verdict
    tolerance tol;
    bool judge_edges = true;           // the profile's edge lines judged as any other (else listed only)
    std::vector<band_limits> bands;
    int octave = 0;                    // 1/b-octave bands (0: none)
    double confidence = 0.90;          // level of each line's bounds
    window_kind window = window_kind::hann;
    double overlap = 0.5;              // the fraction of a segment that consecutive segments share
    bool nyquist_written = false;      // the last line is a Nyquist line (standard convention)
    std::int32_t peaks = 0;            // at most this many peaks (0: none looked for)
    stationarity trend;                // the record's stationarity test (not tested: no note)
};

// A run of neighbouring lines outside the tolerance: from its first line's
// frequency to its last's, the deviation (dB, against the profile) that is
// furthest beyond its bound within it, and how many lines it holds.
struct failing_range {
    double low = 0.0;
    double high = 0.0;
    double worst_db = 0.0;
    std::int32_t lines = 0;
};

struct psd_report {
    // Degrees of freedom and confidence factors of each line: the lines
    // between DC and Nyquist have line.nu, DC (and a Nyquist line) edge.nu,
    // half as many.
    confidence line{};
    confidence edge{};
    std::int32_t nlines = 0;
    bool nyquist_written = false;
    const confidence& bounds_at(std::int32_t k) const
    {
        return k == 0 || (nyquist_written && k == nlines - 1) ? edge : line;
    }

    bool judged = false;                  // a profile was given: v holds the verdict
    verdict v;
    std::vector<breakpoint> profile;      // its breakpoints, levels resolved
    std::vector<double> profile_level;    // its level at each line (NaN outside its band)
    // The runs of adjacent judged lines outside, the worst first: by their
    // worst deviation's ratio to its bound, as the verdict's worst line is
    // chosen (an edge line listed and not judged ends a run).
    std::vector<failing_range> failing;

    std::vector<double> band_rms;         // per requested band, in their order
    std::vector<band_limits> bands;
    // Per band: whether any line of the PSD falls in it (else it has no
    // rms), and what its rms does not cover (empty: the whole band).
    std::vector<bool> band_has_line;
    std::vector<std::string> band_note;
    int octave = 0;
    std::vector<octave_band> octaves;

    // The peaks looked for among the lines of the band analysed (the
    // profile's with one, else every line above DC), and the least
    // prominence they needed.
    double peak_low = 0.0;
    double peak_high = 0.0;
    double peak_threshold_db = 0.0;
    std::vector<peak> peaks;

    // Remarks on the figures, each a sentence without a final stop.
    std::vector<std::string> notes;
    // The stationarity test; with max hold, its largest line above DC and
    // that line's frequency (0 and 0 without).
    stationarity trend;
    double held_peak = 0.0;
    double held_peak_freq = 0.0;
};

// The report of the PSD sum (its lines as scaled, any weighting applied)
// as asked.
psd_report make_report(const psd_summary& sum, const report_request& rq);

}  // namespace spectrel
