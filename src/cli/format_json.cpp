// The command line's JSON: one object per line for programs.
#include "cli/report.h"

#include "cli/json.h"

#include <cstdio>

namespace spectrel::cli {

namespace {

// The JSON of what the options asked beyond the summary: the gain, the
// integral, the verdict, the bands.
std::string json_checks(const channel& c, const options& o)
{
    // Each piece added here starts with a comma, so the caller must already have written a member
    // of the object.
    std::string s;
    // The key is there only when the gain differs from 1; a reader takes its absence as 1.
    if (o.gain != 1.0) s += ",\"gain\":" + shortest(o.gain);
    if (o.integrate != 0) s += ",\"integrate\":" + std::to_string(o.integrate);
    // An integral's band without a line has no figures: null.
    const bool none = c.sum.banded && c.sum.band_high == 0.0;
    // Six times the rms, three sigma either way: an rms of 0.5 gives 3.
    if (o.integrate == 2) s += ",\"peak_to_peak\":" + (none ? std::string("null") : shortest(6.0 * c.sum.rms));
    if (c.sum.banded) {
        // The source says which setting chose the band, since the edges alone don't show it.
        s += ",\"integral_band\":{\"low\":" + shortest(c.sum.band_low) + ",\"high\":" + shortest(c.sum.band_high) +
             ",\"from\":\"" + integral_band_source(o) + "\"}";
        s += ",\"rms_all_lines\":" + shortest(c.sum.rms_all);
    }
    const psd_report& rep = c.rep;
    if (!rep.notes.empty()) {
        s += ",\"notes\":[";
        for (std::size_t k = 0; k < rep.notes.size(); ++k) s += (k ? "," : "") + json_text(rep.notes[k]);
        s += "]";
    }
    // The whole object hangs on judged: a run without a profile has no such key, which differs
    // from a profile that failed.
    if (rep.judged) {
        const verdict& v = rep.v;
        s += ",\"profile\":{\"file\":" + json_text(o.profile);
        s += std::string(",\"pass\":") + (v.pass ? "true" : "false");
        // The counts stand beside the pass flag, so a program can tell a verdict over many lines
        // from one over none.
        s += ",\"lines\":" + std::to_string(v.lines);
        s += ",\"outside\":" + std::to_string(v.outside);
        s += ",\"worst_db\":" + shortest(v.worst_db);
        s += ",\"worst_frequency\":" + shortest(v.worst_frequency);
        s += ",\"rms\":" + shortest(v.rms);
        s += ",\"profile_rms\":" + shortest(v.profile_rms);
        s += ",\"rms_error_pct\":" + shortest(v.rms_error_pct);
        s += ",\"tol_up_db\":" + shortest(o.tol_up);
        s += ",\"tol_down_db\":" + shortest(o.tol_down);
        s += ",\"rms_tol_pct\":" + shortest(o.rms_tol);
        // The breakpoints as judged (slopes' levels resolved), for a page
        // to draw the profile without reading it again.
        s += ",\"breakpoints\":[";
        for (std::size_t k = 0; k < rep.profile.size(); ++k)
            s += std::string(k ? "," : "") + "[" + shortest(rep.profile[k].f) + "," + shortest(rep.profile[k].level) +
                 "]";
        s += "]";
        s += ",\"failing\":[";
        // All the ranges go out, and an empty list still gives [], so failing is an array in each
        // judged result.
        for (std::size_t k = 0; k < rep.failing.size(); ++k) {
            const failing_range& f = rep.failing[k];
            s += std::string(k ? "," : "") + "{\"low\":" + shortest(f.low) + ",\"high\":" + shortest(f.high) +
                 ",\"worst_db\":" + shortest(f.worst_db) + "}";
        }
        s += "]}";
    }
    if (!o.bands.empty()) {
        s += ",\"bands\":[";
        // Walks the bands as the options gave them and reads band_has_line, band_rms and band_note
        // at the same k, so the report must hold an entry for each band, also for one without
        // lines.
        for (std::size_t k = 0; k < o.bands.size(); ++k) {
            if (k) s += ",";
            // A band without lines has no rms: null.
            const bool empty = !rep.band_has_line[k];
            s += "{\"low\":" + shortest(o.bands[k].low) + ",\"high\":" + shortest(o.bands[k].high) +
                 ",\"rms\":" + (empty ? "null" : shortest(rep.band_rms[k]));
            // The peak-to-peak follows the rms: where that is null this is null too, not 0.
            if (o.integrate == 2) s += ",\"peak_to_peak\":" + (empty ? "null" : shortest(6.0 * rep.band_rms[k]));
            if (!rep.band_note[k].empty()) s += ",\"note\":" + json_text(rep.band_note[k]);
            s += "}";
        }
        s += "]";
    }
    if (o.peaks > 0) {
        // The threshold is written even when no peak passed it, so an empty peaks array can be
        // read against the level that was asked for.
        s += ",\"peak_threshold_db\":" + shortest(rep.peak_threshold_db) + ",\"peaks\":[";
        for (std::size_t k = 0; k < rep.peaks.size(); ++k) {
            const peak& p = rep.peaks[k];
            s += std::string(k ? "," : "") + "{\"frequency\":" + shortest(p.frequency) + ",\"psd\":" +
                 shortest(p.psd) + ",\"prominence_db\":" + shortest(p.prominence_db) + "}";
        }
        s += "]";
    }
    if (o.octave != 0) {
        s += ",\"octave\":" + std::to_string(o.octave);
        // The file's name appears only if the bands went to a file of their own; the bands
        // themselves are in the JSON either way.
        if (!c.octave_output.empty()) s += ",\"octave_output\":" + json_text(c.octave_output);
        s += ",\"octave_bands\":[";
        for (std::size_t k = 0; k < rep.octaves.size(); ++k) {
            const octave_band& b = rep.octaves[k];
            if (k) s += ",";
            s += "{\"center\":" + shortest(b.center) + ",\"low\":" + shortest(b.low) + ",\"high\":" +
                 shortest(b.high) + ",\"rms\":" + shortest(b.rms) + ",\"psd\":" + shortest(b.psd) + "}";
        }
        s += "]";
    }
    if (!rep.notes.empty()) {
        s += ",\"notes\":[";
        for (std::size_t k = 0; k < rep.notes.size(); ++k) s += std::string(k ? "," : "") + json_text(rep.notes[k]);
        s += "]";
    }
    return s;
}

// The stationarity test's figures.
std::string json_stationarity(const stationarity& t)
{
    // The set-up of the test is written whether or not it ran, so a reader can see from intervals
    // why there may be no result. The piece starts with a comma, as it is added inside an open
    // object.
    std::string s = ",\"stationarity\":{\"test\":\"reverse_arrangements\",\"intervals\":" +
                    std::to_string(t.intervals) + ",\"segments_per_interval\":" + std::to_string(t.group) +
                    ",\"alpha\":" + shortest(t.alpha);
    // Both branches write the same three keys. Null for pass means not tested, and must not be
    // read as false.
    if (t.tested)
        s += ",\"statistic\":" + shortest(t.statistic) + ",\"bounds\":[" + shortest(t.low) + "," +
             shortest(t.high) + "],\"pass\":" + (t.pass ? "true" : "false");
    else
        s += ",\"statistic\":null,\"bounds\":null,\"pass\":null";
    return s + "}";
}

// The pairs of --cross from channel k (all of them in a run of one object).
std::string json_cross(const input_report& r, std::size_t k)
{
    std::string s;
    // Tells whether the array has been opened. The position in r.cross can't serve, because the
    // first pairs may belong to other channels.
    bool any = false;
    for (const cross_result& x : r.cross) {
        // With several objects a pair goes only into the object of its first channel, so it is
        // listed once: a pair of a = 0 and b = 2 is in object 0 and not in object 2. x.a is a
        // position in r.ch, not a column number.
        if (r.several && static_cast<std::size_t>(x.a) != k) continue;
        // The first pair kept opens the array, the later ones add just a comma.
        s += any ? "," : ",\"cross\":[";
        any = true;
        s += "{\"a\":" + json_text(r.ch[static_cast<std::size_t>(x.a)].label) +
             ",\"b\":" + json_text(r.ch[static_cast<std::size_t>(x.b)].label) + ",\"output\":" + json_text(x.output);
        // A pair that failed has its error in place of the figures. The object is closed here,
        // since the continue passes over the brace below.
        if (!x.done) {
            s += ",\"error\":" + json_text(x.error) + "}";
            continue;
        }
        s += ",\"band_low\":" + shortest(x.band_low) + ",\"band_high\":" + shortest(x.band_high) +
             ",\"mean_coherence\":" + shortest(x.mean_coherence) + ",\"h1_peak\":" + shortest(x.h1_peak) +
             ",\"h1_peak_frequency\":" + shortest(x.h1_peak_freq) + ",\"independent_averages\":" +
             shortest(x.nd) + "}";
    }
    // Without a pair the string is empty and the cross key is left out altogether.
    return any ? s + "]" : s;
}

}  // namespace

// Writes one object per channel when there are several, else a single one, each on a line of its
// own. The object is opened here, the helpers add members that start with a comma, and the brace
// is closed last, so the order of the pieces matters only in that input comes first.
void print_json(const input_report& r, const options& o, std::FILE* to)
{
    // r.ch needs at least one entry even when the whole input failed, because channel 0 is read in
    // any case.
    const std::size_t nobj = r.several ? r.ch.size() : 1;
    for (std::size_t k = 0; k < nobj; ++k) {
        const channel& c = r.ch[k];
        std::string s = "{\"input\":" + json_text(r.input);
        if (r.several) {
            s += ",\"column\":" + json_text(c.label);
            s += ",\"column_number\":" + std::to_string(c.column);
        }
        if (!c.output.empty()) s += ",\"output\":" + json_text(c.output);
        // An error of the whole input goes before a channel's own, so with several channels each
        // object repeats it.
        const std::string& error = r.error.empty() ? c.error : r.error;
        if (error.empty()) {
            s += ",\"samples\":" + std::to_string(r.rec.samples);
            s += ",\"time_first\":" + shortest(r.rec.t_first);
            s += ",\"time_last\":" + shortest(r.rec.t_last);
            // A table run has the record's figures and the rows of advice only; the PSD members
            // belong to the other branch.
            if (!o.table) {
                s += ",\"dt\":" + shortest(sample_interval(r));
                s += ",\"sample_rate\":" + shortest(sample_rate(r));
                s += ",\"n\":" + std::to_string(r.p.nsegment);
                s += ",\"df\":" + shortest(c.sum.df);
                s += ",\"averages\":" + std::to_string(c.sum.nave);
                s += std::string(",\"mean_removal\":") + (r.p.mean == mean_removal::remove ? "true" : "false");
                s += std::string(",\"window\":") + (r.p.window == window_kind::hann ? "\"hann\"" : "\"rect\"");
                s += ",\"peak_frequency\":" + shortest(c.sum.peak_freq);
                s += ",\"peak_psd\":" + shortest(c.sum.peak);
                // An integral's band that held no line is marked by band_high at 0; its rms is
                // then null, since 0 would read as a measured value.
                const bool no_band_line = c.sum.banded && c.sum.band_high == 0.0;
                s += ",\"rms\":" + (no_band_line ? std::string("null") : shortest(c.sum.rms));
                s += ",\"dof\":" + shortest(dof_of(r, c));
                s += ",\"confidence\":" + shortest(o.confidence);
                s += std::string(",\"convention\":") +
                     (r.p.conv == convention::standard ? "\"standard\"" : "\"classic\"");
                // fs and the overlap are written for the standard convention alone, so a reader
                // must look at convention before expecting them.
                if (r.p.conv == convention::standard) {
                    s += ",\"fs\":" + shortest(c.sum.fs);
                    s += ",\"overlap_pct\":" + shortest(100.0 * overlap_of(r.p));
                }
                s += json_stationarity(c.rep.trend);
                if (o.max_hold)
                    s += ",\"max_hold\":{\"frequency\":" + shortest(c.rep.held_peak_freq) +
                         ",\"psd\":" + shortest(c.rep.held_peak) + "}";
                if (!c.spectrogram.empty()) s += ",\"spectrogram\":" + json_text(c.spectrogram);
                s += json_cross(r, k);
                // Null when no unit was given, judged by the option itself and not by the text
                // unit_of makes.
                s += ",\"unit\":" + (o.unit.empty() ? std::string("null") : json_text(unit_of(o)));
                if (r.dof_short) s += ",\"dof_note\":" + json_text(dof_note(r, o));
                // These counts hang on the option and not on the count, so 0 is written when the
                // option was set and nothing was found.
                if (o.stop_at_text) s += ",\"lines_unread\":" + std::to_string(r.lines_unread);
                if (o.allow_gaps) s += ",\"uneven_steps\":" + std::to_string(r.uneven);
                if (o.split_gaps)
                    s += ",\"stretches\":" + std::to_string(r.stretches) +
                         ",\"samples_dropped\":" + std::to_string(r.samples_dropped);
                if (o.skip_text) {
                    s += ",\"lines_skipped\":" + std::to_string(r.lines_skipped);
                    // The first line's number means something only if a line was skipped, so it is
                    // left out at a count of 0.
                    if (r.lines_skipped > 0) s += ",\"first_skipped_line\":" + std::to_string(r.first_skipped_line);
                }
                // Either end may be given alone; the open one is null. A start of 2 without an end
                // gives "start":2 and "end":null.
                if (o.have_start || o.have_end) {
                    s += ",\"slice\":{\"start\":" + (o.have_start ? shortest(o.start) : std::string("null")) +
                         ",\"end\":" + (o.have_end ? shortest(o.end) : std::string("null")) +
                         ",\"samples_before\":" + std::to_string(r.samples_before) + "}";
                }
                s += json_checks(c, o);
            } else {
                // The rows are advice by segment length n: each gives what a PSD of the record
                // would have at that n. With no rows the array is empty.
                s += ",\"table\":[";
                for (int q = 0; q < r.rec.fig.nrows; ++q) {
                    const advice_row& w = r.rec.fig.rows[q];
                    if (q) s += ",";
                    s += "{\"n\":" + std::to_string(w.L) + ",\"df\":" + shortest(w.df) +
                         ",\"segments\":" + std::to_string(w.S) + ",\"dof\":" + std::to_string(w.D) +
                         ",\"duration\":" + shortest(w.duration) + ",\"std_error\":" + shortest(w.E) + "}";
                }
                s += "]";
            }
        } else {
            // The members written before, such as input and column, stay in a failed object, so a
            // program can tell which channel the error is about.
            s += ",\"error\":" + json_text(error);
        }
        s += "}\n";
        // The newline is part of the object's string, which keeps one object to a line for
        // programs that read line by line.
        std::fputs(s.c_str(), to);
    }
    // Flushed once after the last object, so that a program reading a pipe gets them all without
    // waiting for the stream to close.
    std::fflush(to);
}

}  // namespace spectrel::cli
