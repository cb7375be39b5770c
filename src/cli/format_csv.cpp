// The csv file of a channel's PSD: everything a page needs to draw it
// without computing a figure of its own.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

namespace spectrel::cli {

// Builds a channel's csv text and hands it to put: first one block of '#' lines with the settings
// and results, closed by the row of column names, then one call per PSD line. The figures come
// ready from sum, c.rep and o; what is worked out here is only scaling, such as a line's frequency
// k * df and its bounds. The same flags, rep.judged and sum.held, decide a column's name and its
// field, so the two tests must change together. The row buffer is reused, so put must be done with
// the bytes when it returns.
void write_csv(const input_report& r, const channel& c, const options& o, const psd_summary& sum,
               void (*put)(const char*, std::size_t))
{
    const psd_report& rep = c.rep;
    const std::string unit = unit_of(o);
    std::string h;
    h += "# input: " + json_text(r.input) + "\n";
    // A record of (time, amplitude) pairs has its amplitudes in column 2.
    h += "# column: " + json_text(c.column == 0 && c.label == "0" ? std::string("2") : c.label) + "\n";
    h += "# samples: " + std::to_string(r.rec.samples) + "\n";
    h += "# sample_rate: " + shortest(sample_rate(r)) + "\n";
    h += "# n: " + std::to_string(r.p.nsegment) + "\n";
    h += "# df: " + shortest(sum.df) + "\n";
    h += std::string("# window: ") + (r.p.window == window_kind::hann ? "hann" : "rect") + "\n";
    h += std::string("# mean_removal: ") + (r.p.mean == mean_removal::remove ? "true" : "false") + "\n";
    h += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    h += "# averages: " + std::to_string(sum.nave) + "\n";
    h += "# dof: " + shortest(rep.line.nu) + "\n";
    h += "# confidence: " + shortest(o.confidence) + "\n";
    h += "# rms: " + shortest(sum.rms) + "\n";
    // A gain of 1 and an integrate of 0 change nothing, so their lines are left out: a missing
    // line means the default.
    if (o.gain != 1.0) h += "# gain: " + shortest(o.gain) + "\n";
    if (o.integrate != 0) h += "# integrate: " + std::to_string(o.integrate) + "\n";
    if (o.integrate == 2) {
        // An integral's band without a line has no figures: null (as the JSON).
        const bool none = sum.banded && sum.band_high == 0.0;
        h += "# peak_to_peak: " + (none ? std::string("null") : shortest(6.0 * sum.rms)) + "\n";
    }
    // Both edges come as figures even when the band held no line; band_high is then 0, which is
    // how a reader can tell.
    if (sum.banded) {
        h += "# integral_band: " + shortest(sum.band_low) + "," + shortest(sum.band_high) + "\n";
        h += "# rms_all_lines: " + shortest(sum.rms_all) + "\n";
    }
    if (o.have_start) h += "# start: " + shortest(o.start) + "\n";
    if (o.have_end) h += "# end: " + shortest(o.end) + "\n";
    if (o.split_gaps) h += "# stretches: " + std::to_string(r.stretches) + "\n";
    // Written whenever the option is set, so a count of 0 says that nothing was skipped.
    if (o.skip_text) h += "# lines_skipped: " + std::to_string(r.lines_skipped) + "\n";
    h += "# unit: " + json_text(unit) + " (psd in " + psd_unit_of(o) + ")\n";
    if (rep.judged) {
        const verdict& v = rep.v;
        h += "# profile: " + json_text(o.profile) + "\n";
        // The breakpoints come from the report and not from the options, so they are the ones the
        // verdict rests on.
        for (const breakpoint& b : rep.profile)
            h += "# profile_breakpoint: " + shortest(b.f) + "," + shortest(b.level) + "\n";
        h += "# tol_up_db: " + shortest(o.tol_up) + "\n";
        h += "# tol_down_db: " + shortest(o.tol_down) + "\n";
        h += "# rms_tol_pct: " + shortest(o.rms_tol) + "\n";
        h += std::string("# verdict: ") + (v.pass ? "PASS" : "FAIL") + "\n";
        h += "# lines: " + std::to_string(v.lines) + "\n";
        h += "# outside: " + std::to_string(v.outside) + "\n";
        h += "# worst_db: " + shortest(v.worst_db) + "\n";
        h += "# worst_frequency: " + shortest(v.worst_frequency) + "\n";
        h += "# band_rms: " + shortest(v.rms) + "\n";
        h += "# profile_rms: " + shortest(v.profile_rms) + "\n";
        h += "# rms_error_pct: " + shortest(v.rms_error_pct) + "\n";
        for (const failing_range& f : rep.failing)
            h += "# failing: " + shortest(f.low) + "," + shortest(f.high) + "," + shortest(f.worst_db) + "\n";
    }
    // bands and band_rms run in parallel: the same k must mean the same band in both.
    for (std::size_t k = 0; k < rep.bands.size(); ++k)
        h += "# band: " + shortest(rep.bands[k].low) + "," + shortest(rep.bands[k].high) + "," +
             shortest(rep.band_rms[k]) + "\n";
    if (o.octave != 0) {
        h += "# octave: " + std::to_string(o.octave) + "\n";
        for (const octave_band& b : rep.octaves)
            h += "# octave_band: " + shortest(b.center) + "," + shortest(b.low) + "," + shortest(b.high) + "," +
                 shortest(b.rms) + "," + shortest(b.psd) + "\n";
    }
    if (o.peaks > 0) {
        h += "# peak_threshold_db: " + shortest(rep.peak_threshold_db) + "\n";
        for (const peak& p : rep.peaks)
            h += "# peak: " + shortest(p.frequency) + "," + shortest(p.psd) + "," + shortest(p.prominence_db) + "\n";
    }
    // overlap_of gives a fraction: 0.5 is written as 50.
    if (r.p.conv == convention::standard) h += "# overlap_pct: " + shortest(100.0 * overlap_of(r.p)) + "\n";
    const stationarity& t = rep.trend;
    // Both forms keep six fields, so a reader can split them alike. Untested, the statistic and
    // its two bounds stay empty: with 10 intervals and an alpha of 0.05 the text is
    // not_tested,,,,10,0.05.
    if (t.tested)
        h += std::string("# stationarity: ") + (t.pass ? "pass" : "fail") + "," + shortest(t.statistic) + "," +
             shortest(t.low) + "," + shortest(t.high) + "," + std::to_string(t.intervals) + "," + shortest(t.alpha) +
             "\n";
    else
        h += "# stationarity: not_tested,,,," + std::to_string(t.intervals) + "," + shortest(t.alpha) + "\n";
    if (o.max_hold)
        h += "# max_hold_peak: " + shortest(rep.held_peak_freq) + "," + shortest(rep.held_peak) + "\n";
    for (const std::string& note : rep.notes) h += "# note: " + json_text(note) + "\n";
    h += "# program: spectrel " SPECTREL_VERSION "\n";
    h += "frequency,psd,dof,lower,upper";
    if (rep.judged) h += ",profile";
    if (sum.held) h += ",max_hold";
    h += "\n";
    put(h.data(), h.size());
    std::string row;
    for (std::int32_t k = 0; k < sum.nlines; ++k) {
        // The bounds are asked for line by line, so dof is a column as well as a header figure.
        // lower and upper are factors on the line's PSD: a PSD of 2 with factors 0.5 and 3 gives
        // the fields 1 and 6.
        const confidence& f = rep.bounds_at(k);
        const double v = sum.lines[k];
        row = shortest(k * sum.df) + "," + shortest(v) + "," + shortest(f.nu) + "," + shortest(v * f.lower) + "," +
              shortest(v * f.upper);
        if (rep.judged) {
            // Outside the profile's band the field is empty.
            const double level = rep.profile_level[static_cast<std::size_t>(k)];
            // The comma goes in before the NaN test, so a line without a level still has its field
            // and max_hold stays in its own column.
            row += ",";
            if (!std::isnan(level)) row += shortest(level);
        }
        if (sum.held) row += "," + shortest(sum.held[k]);
        row += "\n";
        put(row.data(), row.size());
    }
}

}  // namespace spectrel::cli
