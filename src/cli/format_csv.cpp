// The csv file of a channel's PSD: everything a page needs to draw it
// without computing a figure of its own, printed from an input's report.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

#include <cmath>

namespace spectrel::cli {

namespace {

// The settings and the PSD's figures.
void csv_figures(const input_report& r, const channel_report& c, std::string& h)
{
    const report_ask& a = r.ask;
    h += "# input: " + json_text(r.input) + "\n";
    // A record of (time, amplitude) pairs has its amplitudes in column 2.
    h += "# column: " + json_text(c.column == 0 && c.label == "0" ? std::string("2") : c.label) + "\n";
    h += "# samples: " + std::to_string(r.rec.samples) + "\n";
    h += "# sample_rate: " + shortest(r.sample_rate) + "\n";
    h += "# n: " + std::to_string(r.p.nsegment) + "\n";
    h += "# df: " + shortest(c.sum.df) + "\n";
    h += std::string("# window: ") + (r.p.window == window_kind::hann ? "hann" : "rect") + "\n";
    h += std::string("# mean_removal: ") + (r.p.mean == mean_removal::remove ? "true" : "false") + "\n";
    h += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    h += "# averages: " + std::to_string(c.sum.nave) + "\n";
    h += "# dof: " + shortest(c.rep.line.nu) + "\n";
    h += "# confidence: " + shortest(a.confidence) + "\n";
    h += "# rms: " + shortest(c.sum.rms) + "\n";
    // Lines for settings left at their default are omitted, so a gain of 1 or an integrate of 0
    // shows by the key's absence.
    if (a.gain != 1.0) h += "# gain: " + shortest(a.gain) + "\n";
    if (a.integrate != 0) h += "# integrate: " + std::to_string(a.integrate) + "\n";
    // An integral's band without a line has no figures: null (as the JSON).
    if (a.integrate == 2) h += "# peak_to_peak: " + (c.rms_none ? std::string("null") : shortest(c.peak_to_peak)) + "\n";
    if (c.sum.banded) {
        h += "# integral_band: " + shortest(c.sum.band_low) + "," + shortest(c.sum.band_high) + "\n";
        h += "# rms_all_lines: " + shortest(c.sum.rms_all) + "\n";
    }
    // The flags decide, not the values, so a start of 0 that was asked for is still written.
    if (a.have_start) h += "# start: " + shortest(a.start) + "\n";
    if (a.have_end) h += "# end: " + shortest(a.end) + "\n";
    if (a.split_gaps) h += "# stretches: " + std::to_string(r.read.stretches) + "\n";
    if (a.skip_text) h += "# lines_skipped: " + std::to_string(r.read.lines_skipped) + "\n";
    h += "# unit: " + json_text(r.unit) + " (psd in " + r.psd_unit + ")\n";
}

// The verdict against the profile.
void csv_verdict(const input_report& r, const psd_report& rep, std::string& h)
{
    // Needs a judged report: print_csv calls this only when rep.judged is set, and the same flag
    // adds the profile column.
    const verdict& v = rep.v;
    h += "# profile: " + json_text(r.ask.profile_name) + "\n";
    // The key repeats, one line per breakpoint in the profile's order, so a reader has to gather
    // the lines rather than keep the last. The edge and failing lines below repeat in the same
    // way.
    for (const breakpoint& b : rep.profile) h += "# profile_breakpoint: " + shortest(b.f) + "," + shortest(b.level) + "\n";
    h += "# tol_up_db: " + shortest(r.ask.tol.up_db) + "\n";
    h += "# tol_down_db: " + shortest(r.ask.tol.down_db) + "\n";
    h += "# rms_tol_pct: " + shortest(r.ask.tol.rms_pct) + "\n";
    h += std::string("# verdict: ") + (v.pass ? "PASS" : "FAIL") + "\n";
    h += "# lines: " + std::to_string(v.lines) + "\n";
    h += "# outside: " + std::to_string(v.outside) + "\n";
    h += "# worst_db: " + shortest(v.worst_db) + "\n";
    h += "# worst_frequency: " + shortest(v.worst_frequency) + "\n";
    h += "# band_rms: " + shortest(v.rms) + "\n";
    h += "# profile_rms: " + shortest(v.profile_rms) + "\n";
    h += "# rms_error_pct: " + shortest(v.rms_error_pct) + "\n";
    // States whether the edge lines counted in the verdict or are merely listed. The count that
    // follows equals the number of edge lines after it, 0 included.
    h += std::string("# edge_lines: ") + (v.edges_judged ? "judge" : "list") + "\n";
    h += "# edge_line_count: " + std::to_string(v.edges.size()) + "\n";
    for (const edge_line& e : v.edges)
        h += "# edge: " + shortest(e.frequency) + "," + shortest(e.db) + "," + (e.outside ? "true" : "false") + "\n";
    for (const failing_range& f : rep.failing)
        h += "# failing: " + shortest(f.low) + "," + shortest(f.high) + "," + shortest(f.worst_db) + "\n";
}

// The bands, octave bands, peaks, the stationarity test, max hold and notes.
void csv_checks(const input_report& r, const channel_report& c, std::string& h)
{
    const psd_report& rep = c.rep;
    // bands and band_rms are read side by side by index, so band_rms must hold an entry for each
    // band.
    for (std::size_t k = 0; k < rep.bands.size(); ++k)
        h += "# band: " + shortest(rep.bands[k].low) + "," + shortest(rep.bands[k].high) + "," +
             shortest(rep.band_rms[k]) + "\n";
    // The octave line is written whenever octaves were asked for, even if no band came out, which
    // tells an empty result from one not requested. The peak threshold below works alike.
    if (r.ask.octave != 0) {
        h += "# octave: " + std::to_string(r.ask.octave) + "\n";
        for (const octave_band& b : rep.octaves)
            h += "# octave_band: " + shortest(b.center) + "," + shortest(b.low) + "," + shortest(b.high) + "," +
                 shortest(b.rms) + "," + shortest(b.psd) + "\n";
    }
    if (r.ask.peaks > 0) {
        h += "# peak_threshold_db: " + shortest(rep.peak_threshold_db) + "\n";
        for (const peak& p : rep.peaks)
            h += "# peak: " + shortest(p.frequency) + "," + shortest(p.psd) + "," + shortest(p.prominence_db) + "\n";
    }
    // Written for the standard convention only; with the classic one the key is absent.
    if (r.p.conv == convention::standard) h += "# overlap_pct: " + shortest(r.overlap_pct) + "\n";
    const stationarity& t = rep.trend;
    // Both forms carry six fields, so intervals stay fifth and alpha sixth. An untested record
    // with 4 intervals and an alpha of 0.05 gives "not_tested,,,,4,0.05", the statistic and its
    // two limits left empty.
    if (t.tested)
        h += std::string("# stationarity: ") + (t.pass ? "pass" : "fail") + "," + shortest(t.statistic) + "," +
             shortest(t.low) + "," + shortest(t.high) + "," + std::to_string(t.intervals) + "," + shortest(t.alpha) +
             "\n";
    else
        h += "# stationarity: not_tested,,,," + std::to_string(t.intervals) + "," + shortest(t.alpha) + "\n";
    // This line depends on the request, while the max_hold column in print_csv depends on c.held
    // having values.
    if (r.ask.max_hold) h += "# max_hold_peak: " + shortest(rep.held_peak_freq) + "," + shortest(rep.held_peak) + "\n";
    for (const std::string& note : rep.notes) h += "# note: " + json_text(note) + "\n";
}

}  // namespace

// Appends the "# " lines first, then the column names, then one row per line of the PSD. Two
// columns are optional, profile before max_hold; the names and the rows test the same conditions
// in the same order, and a change to one must be made to the other or the values land under the
// wrong names.
void print_csv(const input_report& r, const channel_report& c, std::string& out)
{
    const psd_report& rep = c.rep;
    csv_figures(r, c, out);
    if (rep.judged) csv_verdict(r, rep, out);
    csv_checks(r, c, out);
    out += "# program: spectrel " SPECTREL_VERSION "\n";
    out += "frequency,psd,dof,lower,upper";
    if (rep.judged) out += ",profile";
    if (!c.held.empty()) out += ",max_hold";
    out += "\n";
    // The count of lines comes from the summary and indexes the other arrays unchecked: c.lines
    // must hold at least nlines values, as must rep.profile_level when judged and c.held when it
    // is not empty.
    for (std::int32_t k = 0; k < c.sum.nlines; ++k) {
        const auto q = static_cast<std::size_t>(k);
        // The dof here is the line's own, from bounds_at(k), and may differ from the single dof
        // figure among the settings.
        out += shortest(c.frequency(k)) + "," + shortest(c.lines[q]) + "," + shortest(rep.bounds_at(k).nu) + "," +
               shortest(c.lower(k)) + "," + shortest(c.upper(k));
        if (rep.judged) {
            // Outside the profile's band the field is empty.
            const double level = rep.profile_level[q];
            // The comma goes out before the NaN test, so a line outside the band keeps its empty
            // field and max_hold does not slide into the profile's column.
            out += ",";
            if (!std::isnan(level)) out += shortest(level);
        }
        if (!c.held.empty()) out += "," + shortest(c.held[q]);
        out += "\n";
    }
}

}  // namespace spectrel::cli
