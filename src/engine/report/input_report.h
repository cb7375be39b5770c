// The report of one input's run: every figure a front end prints about it
// (the record's, each channel's PSD with its bounds, verdict, bands, peaks
// and notes, each pair's cross-spectrum, the units), built once by
// report_input from the run's outcome and what was recorded of its PSDs.
// What is the front end's own (the channels' labels, the names of its
// outputs, what it could not write) it puts in the value as it decided it;
// the printers only format the value.
#pragma once

#include "engine/advisor.h"
#include "engine/failure.h"
#include "engine/plan.h"
#include "engine/psd.h"
#include "engine/report/cross.h"
#include "engine/report/profile.h"
#include "engine/report/report.h"
#include "engine/report/srs_report.h"
#include "engine/segments.h"
#include "engine/source/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace spectrel {

struct outcome;

// What a front end asked of the report beyond the analysis itself; the
// checks' flags say which counts its outputs state even when they are 0.
struct report_ask {
    std::string profile_name;          // as given (empty: no verdict)
    std::vector<breakpoint> profile;
    tolerance tol;
    bool judge_edges = true;           // the profile's edge lines judged as any other (else listed only)
    std::vector<band_limits> bands;
    int octave = 0;
    double confidence = 0.90;
    std::int32_t peaks = 0;
    std::string unit;                  // the amplitudes' unit as given (empty: the record's, when it names one)
    double gain = 1.0;
    int integrate = 0;
    double fmin = 0.0;
    bool max_hold = false;
    double dof = 120.0;                // the degrees of freedom asked of the default segment
    bool dof_short = false;            // which it could not reach
    bool stop_at_text = false;
    bool allow_gaps = false;
    bool split_gaps = false;
    bool skip_text = false;
    bool have_start = false;
    double start = 0.0;
    bool have_end = false;
    double end = 0.0;
    bool table = false;                // the table of segment sizes only
    srs_request srs;                   // with srs_asked: the shock response spectrum's
    bool srs_asked = false;
    bool srs_envelope = false;         // its combinations across channels
    bool srs_srss = false;
    std::string srs_profile_name;      // its required spectrum as given (empty: no verdict)
    std::vector<breakpoint> srs_profile;
    srs_tolerance srs_tol;
};

// Line j's frequency in a PSD of s's figures.
inline double frequency_of(const psd_summary& s, std::int32_t j)
{
    return j * s.df;
}

// A segment's spectrum as a spectrogram's frame keeps it (X as the run
// tells it, lines 0 to nlines - 1): each line's power |X[j]|^2, which
// segment_psd scales as the run's PSD lines were.
void frame_power(const cpair* X, std::int32_t nlines, double* power);

// One line of a cross-spectrum as its file states it: magnitudes, and
// phases in degrees; NaN where undefined (a phase also where its
// magnitude is 0).
struct cross_row {
    double freq = 0.0;
    double csd_mag = 0.0;
    double csd_phase = 0.0;
    double coherence = 0.0;
    double h1_mag = 0.0;
    double h1_phase = 0.0;
    double h2_mag = 0.0;
    double h2_phase = 0.0;
    double coherence_error = 0.0;
    double h_error = 0.0;
};

// A pair of channels and its cross-spectrum.
struct cross_report {
    int a = 0;                 // the channels, by index
    int b = 0;
    std::string output;        // its file, as the front end named it
    failure error;             // what failed for this pair alone (told in the front end's words)
    bool done = false;         // written
    bool told = false;         // the run gave its cross-spectrum
    double band_low = 0.0;
    double band_high = 0.0;
    double nd = 0.0;
    double mean_coherence = 0.0;   // NaN where undefined, as every figure below
    double h1_peak = 0.0;
    double h1_peak_freq = 0.0;
    double df = 0.0;
    // Where the band comes from, its lines, those of them whose coherence
    // is undefined and those above the coherence of chance.
    cross_band_rule rule = cross_band_rule::given;
    std::int32_t band_lines = 0;
    std::int32_t undefined_lines = 0;
    double coherence_floor = 0.0;
    std::int32_t significant_lines = 0;
    channel_power power_a = channel_power::some;
    channel_power power_b = channel_power::some;
    // The resonance at |H1|'s peak (half-power points), or why not.
    resonance_gap resonance = resonance_gap::none;
    double fn = 0.0;
    double half_power_low = 0.0;
    double half_power_high = 0.0;
    double q_factor = 0.0;
    double damping_ratio = 0.0;
    std::vector<cross_row> rows;
};

// The figures of a pair's cross-spectrum, line by line.
void copy_cross(const cross_spectrum& cs, cross_report& x);

// The record as the run found it: its samples and time span; with a
// count, its figures and table of segment sizes.
struct record_span {
    std::int64_t samples = 0;
    double t_first = 0.0;
    double t_last = 0.0;
    record_figures fig;
};

// One channel.
struct channel_report {
    int column = 0;            // its amplitude column (0 for a record of pairs), or the record's channel number
    int number = 0;            // its number in the record, as --cross names it (a record of pairs: 2)
    std::string label;         // the front end's name for it
    std::string output;        // its PSD file ("-": standard output)
    std::string stats;         // its statistics file (empty: none)
    std::string octave_output; // its octave bands' file (empty: none)
    std::string spectrogram;   // its spectrogram's file (empty: none)
    std::string srs_output;    // its shock response spectrum's file (empty: none)
    failure error;             // what failed for this channel alone (told in the front end's words)
    std::string unit;          // its unit as the record names it (empty: none)
    double start = 0.0;        // its first sample's time (a universal file's channels each have their own)

    bool done = false;         // its PSD was handed out
    psd_summary sum;           // lines and held left null: see below
    std::vector<double> lines;
    std::vector<double> held;  // empty without max hold
    psd_report rep;
    // An integral's band that holds no line: no rms, no peak-to-peak.
    bool rms_none = false;
    double peak_to_peak = 0.0;            // with a double integral: 6 x rms, three sigma either way
    std::vector<double> band_peak_to_peak;
    bool rms_within = false;              // the verdict's rms error within its tolerance
    double trend_alpha_pct = 0.0;         // the stationarity test's significance, in percent
    srs_channel srs;                      // its shock response spectrum (done: the run gave it)

    // Line k's frequency and its bounds.
    double frequency(std::int32_t k) const { return frequency_of(sum, k); }
    double lower(std::int32_t k) const { return lines[static_cast<std::size_t>(k)] * rep.bounds_at(k).lower; }
    double upper(std::int32_t k) const { return lines[static_cast<std::size_t>(k)] * rep.bounds_at(k).upper; }
};

// What one input gave.
struct input_report {
    std::string input;
    failure error;               // none when the run went through (see each channel's too)
    bool several = false;        // several channels
    bool channels_of_frames = false;   // a sound file's, raw record's or universal file's channels, not columns
    std::string header;          // a table's header line (empty: none)
    record_span rec;
    plan p;
    std::vector<channel_report> ch;
    std::vector<cross_report> cross;
    report_ask ask;

    // The run's sample rate and interval as every output states them:
    // the run's own, else the first segment's.
    double sample_rate = 0.0;
    double dt = 0.0;
    double confidence_pct = 0.0;
    double overlap_pct = 0.0;
    double psd_gain = 1.0;       // the PSD's factor, gain squared
    // The unit: whether one is known (given or the record's), its name
    // ("unit" when none) of the integral asked, and the PSD's.
    bool unit_known = false;
    std::string unit;
    std::string psd_unit;
    std::string integral_from;   // "profile", "band", "fmin" or "default" ("" without an integral)
    std::string dof_note;        // why the default segment has fewer degrees of freedom (empty: it has them)
    reading_notes read;          // what the record's checks found besides its samples
    srs_report srs;              // the shock response spectrum, when asked
    std::string srs_combined_output;   // the file of its combination across channels (empty: none)
};

// A PSD handed out by a run, its lines copied into channel c.
void copy_psd(const psd_summary& sum, channel_report& c);

// Fills r's figures from the run and each channel's PSD (copied with
// copy_psd) as r.ask asks; r's input, channels (labels, names, units) and
// pairs are the front end's, set before.
void report_input(input_report& r, const outcome& run);

// Fills r's shock response spectrum from the run's banks (after
// report_input): the setup they used, each channel's lines and highest
// value, and with several channels their combination.
void report_srs(input_report& r, const srs_run& run);

// The unit every one of units names, brackets around it dropped: empty when
// they differ, one has none, or it holds what a report cannot show.
std::string common_unit(const std::vector<std::string>& units);

// Whether any channel's PSD went through.
bool done_any(const input_report& r);

// Whether a channel's PSD went through and is out of the profile's
// tolerance, or its shock response spectrum is out of its own.
bool out_of_tolerance(const channel_report& c);

// A segment's statistics as its row states them: its amplitudes times gain
// (the kurtosis, a ratio of moments, has no unit).
struct segment_stats {
    double ave = 0.0;
    double std_dev = 0.0;
    double rms = 0.0;
    double kurtosis = 0.0;
};
segment_stats stats_of(const segment& s, double gain);

}  // namespace spectrel
