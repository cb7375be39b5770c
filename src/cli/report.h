// What the command line tells of each input: the text of a failure, the
// summary for people (aligned text), one JSON object per line for programs,
// the table of segment sizes, and the statistics rows.
#pragma once

#include "cli/options.h"
#include "engine/analysis.h"
#include "engine/report/bands.h"
#include "engine/report/profile.h"
#include "engine/report/report.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace spectrel::cli {

// One channel's part of an analysis.
struct channel {
    int column = 0;          // its amplitude column (0 for a record of pairs)
    std::string label;       // the header's name for it, or the number
    std::string output;      // its PSD file ("-": standard output)
    std::string stats;       // its statistics file, when asked for
    std::string error;       // what failed for this channel alone
    psd_summary sum;
    psd_report rep;          // the figures of its PSD beyond the summary
    std::string octave_output;         // the octave bands' file, when one is written
    std::string spectrogram;           // its spectrogram's file, when one is written
};

// A pair of --cross: its channels, its file, and the figures of its
// cross-spectrum over the band.
struct cross_result {
    int a = 0;                 // the channels, by index
    int b = 0;
    std::string output;        // its csv file
    std::string error;         // what failed for this pair alone
    bool done = false;
    double band_low = 0.0;
    double band_high = 0.0;
    double nd = 0.0;
    double mean_coherence = 0.0;
    double h1_peak = 0.0;
    double h1_peak_freq = 0.0;
};

// What one input gave.
struct input_report {
    std::string input;
    std::string error;     // empty when the run went through (see each channel's too)
    bool several = false;  // several amplitude columns
    record_seen rec;
    timing tm;
    double fs = 0.0;   // the run's one sample rate (see sample_rate)
    plan p;
    std::vector<channel> ch;
    std::vector<cross_result> cross;   // --cross's pairs
    bool dof_short = false;   // the default segment could not reach --dof
    std::string header;       // a table's header line (empty: none)
    bool channels_of_frames = false;   // a sound file's, raw record's or universal file's channels, not columns
    std::string unit;         // the unit its units line gives the channels (empty: none, or --unit)
    // With --stop-at-text: the data ended at a line that is not data, and
    // the lines from there on were left unread. With --allow-gaps: the time
    // steps that were not even, and the line of the first.
    bool ended_at_text = false;
    std::int64_t end_line = 0;
    std::int64_t lines_unread = 0;
    std::int64_t uneven = 0;
    std::int64_t first_uneven_line = 0;
    // With --at-gaps split: the even stretches and the samples left at
    // their ends; with --skip-text: the lines skipped and the first; with
    // --start: the samples before it.
    std::int64_t stretches = 0;
    std::int64_t samples_dropped = 0;
    std::int64_t lines_skipped = 0;
    std::int64_t first_skipped_line = 0;
    std::int64_t samples_before = 0;
};

// The run's sample rate, and its interval, as every output states them:
// --rate, else the whole record's (N - 1) / span (not the first segment's).
inline double sample_rate(const input_report& r) { return r.fs > 0.0 ? r.fs : r.tm.sr; }
inline double sample_interval(const input_report& r) { return r.fs > 0.0 ? 1.0 / r.fs : r.tm.dt; }

// The text of a failure of the run of INPUT ("INPUT:LINE: what" where the
// line is known).
std::string failure_text(const failure& f, const input_report& r, const options& o);

void print_json(const input_report& r, const options& o, std::FILE* to);
void print_table(const input_report& r, std::FILE* to);
void print_summary(const input_report& r, const options& o, std::FILE* to);

// The unit's name ("unit" when none was given), of the integral with
// --integrate.
std::string unit_of(const options& o);

// Where an integral's band comes from: "profile", "band" (the first
// --band), "fmin" or "default" ("" without an integral).
const char* integral_band_source(const options& o);

// The PSD's unit: the unit squared per hertz, "G^2/Hz", or "(m/s)^2/Hz"
// for a unit of several parts.
std::string psd_unit_of(const options& o);

// The effective degrees of freedom of a channel's lines (DC has half).
double dof_of(const input_report& r, const channel& c);

// Why the default segment has fewer degrees of freedom than asked.
std::string dof_note(const input_report& r, const options& o);

// The csv file of a channel's PSD: the settings and the report as
// "# key: value" lines, then frequency, psd, dof, lower, upper (and, with a
// profile, its level: profile) per line, each value in shortest round-trip
// form; handed to put.
void write_csv(const input_report& r, const channel& c, const options& o, const psd_summary& sum,
               void (*put)(const char*, std::size_t));

// The figures of a channel's PSD that the options ask for beyond its
// summary (the verdict against the profile when it has breakpoints, the
// bands' rms, the octave bands, the peaks, the stationarity test, the max
// hold's peak), from the engine's report.
void report_channel(channel& c, const options& o, const std::vector<breakpoint>& profile, const psd_summary& sum,
                    const plan& p, const stationarity& trend);

// The csv file of a pair's cross-spectrum: the settings and its figures as
// "# key: value" lines, then per line frequency, the cross-spectral
// density's magnitude and phase, the coherence, H1's and H2's magnitude
// and phase, and the random errors of the coherence and of |H|.
// Handed to put line by line.
void write_cross_csv(const input_report& r, const cross_result& x, const cross_spectrum& cs, const options& o,
                     void (*put)(const char*, std::size_t));

// The text of a channel's octave bands file: the settings as "# key: value"
// lines, then center, low, high, rms, psd per band.
std::string octave_csv(const input_report& r, const channel& c, const options& o);

// Whether a channel's PSD went through and is out of the profile's
// tolerance.
bool out_of_tolerance(const channel& c);

// Whether any channel's PSD was written.
bool done_any(const input_report& r);

// The CSV header of the statistics file, and the row of segment k, its
// amplitudes times gain (the record's own figures, not of an integral).
extern const char stats_header[];
void stats_row(std::FILE* f, std::int32_t k, const segment& s, double gain);

}  // namespace spectrel::cli
