// The command line's JSON: one object per line for programs, printed from an
// input's report.
#include "cli/report.h"

#include "cli/json.h"

namespace spectrel::cli {

namespace {

// A list of notes.
std::string json_notes(const std::vector<std::string>& notes)
{
    // The text starts with a comma, as nearly all the pieces built here do: each is appended to an
    // object that already holds a key. A new piece has to keep that form, or the line stops being
    // valid JSON.
    std::string s = ",\"notes\":[";
    // The comma goes before each entry except the first, so there is no trailing comma. An empty
    // list would give "[]", but json_checks calls this only when there are notes.
    for (std::size_t k = 0; k < notes.size(); ++k) s += (k ? "," : "") + json_text(notes[k]);
    return s + "]";
}

// The gain, the integral and its band.
std::string json_integral(const input_report& r, const channel_report& c)
{
    // Each key appears only when it says something, so a plain run with gain 1 and no integral
    // returns an empty string and adds nothing to the object.
    std::string s;
    // The comparison is exact: 1.0 counts as no gain, while 1.0001 is written out.
    if (r.ask.gain != 1.0) s += ",\"gain\":" + shortest(r.ask.gain);
    if (r.ask.integrate != 0) s += ",\"integrate\":" + std::to_string(r.ask.integrate);
    // An integral's band without a line has no figures: null.
    if (r.ask.integrate == 2)
        s += ",\"peak_to_peak\":" + (c.rms_none ? std::string("null") : shortest(c.peak_to_peak));
    // The band's limits and the rms over all lines go together: without a banded sum neither key
    // is written, and readers must treat them as optional.
    if (c.sum.banded) {
        // The word in integral_from is put between quotes without json_text, so it must stay a
        // plain word with nothing to escape, like the "profile", "band" and "fmin" that print_run
        // compares it with.
        s += ",\"integral_band\":{\"low\":" + shortest(c.sum.band_low) + ",\"high\":" + shortest(c.sum.band_high) +
             ",\"from\":\"" + r.integral_from + "\"}";
        s += ",\"rms_all_lines\":" + shortest(c.sum.rms_all);
    }
    return s;
}

// The verdict against the profile.
std::string json_profile(const input_report& r, const psd_report& rep)
{
    const verdict& v = rep.v;
    // The object opens with its first key already in place, so every key after it can begin with a
    // comma.
    std::string s = ",\"profile\":{\"file\":" + json_text(r.ask.profile_name);
    // The std::string around the first literal is needed: the other operand is also a plain
    // character pointer, and two of those cannot be added. Lines that append a std::string, such
    // as the counts below, do without it.
    s += std::string(",\"pass\":") + (v.pass ? "true" : "false");
    s += ",\"lines\":" + std::to_string(v.lines);
    s += ",\"outside\":" + std::to_string(v.outside);
    s += ",\"worst_db\":" + shortest(v.worst_db);
    s += ",\"worst_frequency\":" + shortest(v.worst_frequency);
    s += ",\"rms\":" + shortest(v.rms);
    s += ",\"profile_rms\":" + shortest(v.profile_rms);
    s += ",\"rms_error_pct\":" + shortest(v.rms_error_pct);
    s += ",\"tol_up_db\":" + shortest(r.ask.tol.up_db);
    s += ",\"tol_down_db\":" + shortest(r.ask.tol.down_db);
    s += ",\"rms_tol_pct\":" + shortest(r.ask.tol.rms_pct);
    // The two words tell a reader whether the edge lines took part in the verdict or are only
    // reported. The same flag picks the wording in print_edges.
    s += std::string(",\"edge_lines\":") + (v.edges_judged ? "\"judge\"" : "\"list\"");
    // The count equals the length of the array that follows. Both cover every edge line, whereas
    // print_edges stops after the first eight.
    s += ",\"edge_line_count\":" + std::to_string(v.edges.size());
    s += ",\"edges\":[";
    for (std::size_t k = 0; k < v.edges.size(); ++k) {
        const edge_line& e = v.edges[k];
        s += std::string(k ? "," : "") + "{\"frequency\":" + shortest(e.frequency) + ",\"db\":" + shortest(e.db) +
             ",\"outside\":" + (e.outside ? "true" : "false") + "}";
    }
    s += "]";
    // The breakpoints as judged (slopes' levels resolved), for a page to
    // draw the profile without reading it again.
    s += ",\"breakpoints\":[";
    // Each breakpoint is a pair in the order frequency, level, so a point at 20 with level 0.01 is
    // an array of those two numbers, not an object with keys.
    for (std::size_t k = 0; k < rep.profile.size(); ++k)
        s += std::string(k ? "," : "") + "[" + shortest(rep.profile[k].f) + "," + shortest(rep.profile[k].level) + "]";
    s += "]";
    s += ",\"failing\":[";
    for (std::size_t k = 0; k < rep.failing.size(); ++k) {
        const failing_range& f = rep.failing[k];
        s += std::string(k ? "," : "") + "{\"low\":" + shortest(f.low) + ",\"high\":" + shortest(f.high) +
             ",\"worst_db\":" + shortest(f.worst_db) + ",\"lines\":" + std::to_string(f.lines) + "}";
    }
    // The bracket closes the failing ranges and the brace closes the profile object opened at the
    // top.
    return s + "]}";
}

// The bands' rms.
std::string json_bands(const input_report& r, const channel_report& c)
{
    const psd_report& rep = c.rep;
    std::string s = ",\"bands\":[";
    // The flags, rms values and notes are lists parallel to rep.bands and read at the same index,
    // so they must be filled for every band, even one without lines.
    for (std::size_t k = 0; k < rep.bands.size(); ++k) {
        if (k) s += ",";
        // A band without lines has no rms: null.
        const bool empty = !rep.band_has_line[k];
        // The rms key stays in place for an empty band, with null as its value, so every band
        // object has the same leading keys. The stored rms is not read in that case.
        s += "{\"low\":" + shortest(rep.bands[k].low) + ",\"high\":" + shortest(rep.bands[k].high) +
             ",\"rms\":" + (empty ? "null" : shortest(rep.band_rms[k]));
        // Peak to peak belongs to the double integral only. Its list is touched only when
        // integrate is 2 and the band has a line, so it need not be filled otherwise.
        if (r.ask.integrate == 2) s += ",\"peak_to_peak\":" + (empty ? "null" : shortest(c.band_peak_to_peak[k]));
        if (!rep.band_note[k].empty()) s += ",\"note\":" + json_text(rep.band_note[k]);
        s += "}";
    }
    return s + "]";
}

// The peaks, and the octave bands.
std::string json_peaks_octaves(const input_report& r, const channel_report& c)
{
    const psd_report& rep = c.rep;
    std::string s;
    // The test is on what was asked, not on what was found. A run that asked for peaks and found
    // none still writes the threshold and an empty array, which differs from a run that did not
    // ask.
    if (r.ask.peaks > 0) {
        s += ",\"peak_threshold_db\":" + shortest(rep.peak_threshold_db) + ",\"peaks\":[";
        for (std::size_t k = 0; k < rep.peaks.size(); ++k) {
            const peak& p = rep.peaks[k];
            s += std::string(k ? "," : "") + "{\"frequency\":" + shortest(p.frequency) + ",\"psd\":" +
                 shortest(p.psd) + ",\"prominence_db\":" + shortest(p.prominence_db) + "}";
        }
        s += "]";
    }
    // As with the peaks, an empty octave_bands array means that no band came out, and a missing
    // key means that none were asked for.
    if (r.ask.octave != 0) {
        s += ",\"octave\":" + std::to_string(r.ask.octave);
        // The file's name is written only when there is one; the bands themselves are in the JSON
        // either way.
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
    return s;
}

// The JSON of what was asked beyond the summary: the gain, the integral,
// the verdict, the bands, the peaks, the octave bands, then the notes (once:
// a key written twice is one a strict reader refuses).
std::string json_checks(const input_report& r, const channel_report& c)
{
    // json_integral and json_peaks_octaves decide for themselves what to write and may return
    // nothing, so they are called without a test. The other three always write their key, so the
    // test stands here.
    std::string s = json_integral(r, c);
    if (c.rep.judged) s += json_profile(r, c.rep);
    if (!c.rep.bands.empty()) s += json_bands(r, c);
    s += json_peaks_octaves(r, c);
    // The notes come from the channel's report and have one key in the whole object. A piece with
    // a note of its own nests it, as the bands and the crosses do, rather than adding a second
    // "notes" at this level.
    if (!c.rep.notes.empty()) s += json_notes(c.rep.notes);
    return s;
}

// The stationarity test's figures.
std::string json_stationarity(const stationarity& t)
{
    std::string s = ",\"stationarity\":{\"test\":\"reverse_arrangements\",\"intervals\":" +
                    std::to_string(t.intervals) + ",\"segments_per_interval\":" + std::to_string(t.group) +
                    ",\"alpha\":" + shortest(t.alpha);
    // Both branches write the same three keys, with null for a test that was not run. A reader
    // must therefore tell null from false: null is no result, false is a failed test.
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
    // The flag does two jobs: it picks between opening the array and writing a comma, and it tells
    // at the end whether there is an array to close.
    bool any = false;
    for (const cross_report& x : r.cross) {
        // With an object per channel, a pair goes to the object of its first channel only, so it
        // is written once. Pairs 0-1, 0-2 and 1-2 put two in object 0, one in object 1, and leave
        // object 2 without the key. A run of one object takes them all.
        if (r.several && static_cast<std::size_t>(x.a) != k) continue;
        s += any ? "," : ",\"cross\":[";
        any = true;
        s += "{\"a\":" + json_text(r.ch[static_cast<std::size_t>(x.a)].label) +
             ",\"b\":" + json_text(r.ch[static_cast<std::size_t>(x.b)].label) + ",\"output\":" + json_text(x.output);
        // A pair that failed keeps its labels and output beside the error, and its object is
        // closed here. Its figures are not read, and the remaining pairs are still written.
        if (!x.done) {
            s += ",\"error\":" + json_text(text_of(x.error)) + "}";
            continue;
        }
        s += ",\"band_low\":" + shortest(x.band_low) + ",\"band_high\":" + shortest(x.band_high) +
             ",\"mean_coherence\":" + shortest(x.mean_coherence) + ",\"h1_peak\":" + shortest(x.h1_peak) +
             ",\"h1_peak_frequency\":" + shortest(x.h1_peak_freq) + ",\"independent_averages\":" +
             shortest(x.nd);
        // The rule is settled in two steps: the input's own range gives "input"; otherwise an
        // empty profile request gives "band" and a filled one "profile". Half_power and
        // resonance_note are opposites: with a resonance the first is a pair and the second null,
        // without one it is the other way round.
        s += std::string(",\"band_rule\":\"") +
             (x.rule == cross_band_rule::input ? "input" : r.ask.profile.empty() ? "band" : "profile") +
             "\",\"band_reason\":" + json_text(cross_band_text(r, x)) +
             ",\"band_lines\":" + std::to_string(x.band_lines) +
             ",\"coherence_floor\":" + shortest(x.coherence_floor) +
             ",\"significant_lines\":" + std::to_string(x.significant_lines) + ",\"fn\":" + shortest(x.fn) +
             ",\"q\":" + shortest(x.q_factor) + ",\"damping_ratio\":" + shortest(x.damping_ratio) + ",\"half_power\":" +
             (x.resonance == resonance_gap::none
                  ? "[" + shortest(x.half_power_low) + "," + shortest(x.half_power_high) + "]"
                  : std::string("null")) +
             ",\"resonance_note\":" +
             (x.resonance == resonance_gap::none ? std::string("null") : json_text(cross_resonance_text(x))) +
             ",\"notes\":[";
        // The notes are kept in a local because the loop indexes them. Their array is written even
        // when empty, unlike the channel's own notes.
        const std::vector<std::string> notes = cross_notes(r, x);
        for (std::size_t i = 0; i < notes.size(); ++i) s += (i ? "," : "") + json_text(notes[i]);
        s += "]}";
    }
    // Without a matching pair the string is still empty and is returned as it is, so no stray
    // bracket reaches the object.
    return any ? s + "]" : s;
}

// Channel k's shock response spectrum, when asked: its setup, frequencies
// and peaks, the highest value, the verdict; with several channels their
// combination (in a run of several objects, in the first channel's).
std::string json_srs(const input_report& r, std::size_t k)
{
    const channel_report& c = r.ch[k];
    // An empty return leaves the srs key out altogether, both when no spectrum was asked for and
    // when this channel's was not computed.
    if (!r.srs.asked || !c.srs.done) return {};
    const srs_setup& st = r.srs.setup;
    std::string s = ",\"srs\":{\"type\":" + json_text(srs_type_name(st.type)) + ",\"q\":" + shortest(st.q);
    // A listed set of frequencies has no octave spacing, so a non-empty request list turns the
    // value into null.
    s += ",\"octave\":" + (r.srs.rq.fn.empty() ? std::to_string(r.srs.rq.octave) : std::string("null"));
    s += ",\"sample_rate\":" + shortest(st.fs);
    s += ",\"upsample\":" + std::to_string(st.upsample);
    s += ",\"start\":" + json_text(srs_start_name(st.start));
    const srs_event_span& e = r.srs.event;
    // The event needs three things: it was asked for, it was found, and this channel has a noise
    // figure. The last test guards noise_rms[k]; level is read at the same index without a test of
    // its own, so the two lists must have the same length.
    if (r.srs.rq.event.on && e.found && k < e.noise_rms.size()) {
        const srs_event_request& q = r.srs.rq.event;
        s += ",\"event\":{\"start\":" + shortest(e.first_time) + ",\"end\":" + shortest(e.end_time) +
             ",\"first_sample\":" + std::to_string(e.first) + ",\"last_sample\":" + std::to_string(e.end) +
             ",\"onset\":" + shortest(e.onset_time) + ",\"last_above\":" + shortest(e.last_time) +
             ",\"to_end\":" + (e.to_end ? "true" : "false") + ",\"threshold\":" + shortest(q.threshold) +
             ",\"noise_seconds\":" + shortest(q.noise) + ",\"noise_rms\":" + shortest(e.noise_rms[k]) +
             ",\"level\":" + shortest(e.level[k]) + ",\"before\":" + shortest(q.before) +
             ",\"after\":" + shortest(q.after) + "}";
    }
    s += ",\"output\":" + json_text(c.srs_output);
    // The helper writes one array by applying the given function to every line of the spectrum.
    // All the arrays made with it have the same length and order, so entry q of each belongs to
    // entry q of "frequencies".
    const auto list = [&](const char* name, auto value) {
        s += std::string(",\"") + name + "\":[";
        for (std::size_t q = 0; q < c.srs.lines.size(); ++q) s += (q ? "," : "") + shortest(value(c.srs.lines[q]));
        s += "]";
    };
    list("frequencies", [](const srs_line& l) { return l.fn; });
    // Given the whole line, maximax covers both frames; the last two lists give it one frame each,
    // the primary or the residual.
    list("maximax", [](const srs_line& l) { return maximax(l); });
    list("positive", [](const srs_line& l) { return overall(l).positive.value; });
    list("positive_time", [](const srs_line& l) { return overall(l).positive.time; });
    list("negative", [](const srs_line& l) { return overall(l).negative.value; });
    list("negative_time", [](const srs_line& l) { return overall(l).negative.time; });
    list("primary_max", [](const srs_line& l) { return maximax(l.primary); });
    list("residual_max", [](const srs_line& l) { return maximax(l.residual); });
    s += ",\"highest\":" + shortest(c.srs.highest) + ",\"highest_frequency\":" + shortest(c.srs.highest_frequency);
    const srs_verdict& v = c.srs.v;
    // An unjudged channel has no verdict key at all. A judged one with no frequency compared still
    // has it, with null for the worst figures since there is no deviation to report.
    if (v.judged) {
        s += ",\"verdict\":{\"profile\":" + json_text(r.srs.profile_name) + ",\"pass\":" + (v.pass ? "true" : "false") +
             ",\"tol_up_db\":" + shortest(r.srs.tol.up_db) + ",\"tol_down_db\":" + shortest(r.srs.tol.down_db) +
             ",\"judged\":" + (r.srs.tol.both ? "\"positive,negative\"" : "\"maximax\"") +
             ",\"frequencies\":" + std::to_string(v.lines) + ",\"outside\":" + std::to_string(v.outside) +
             ",\"worst_db\":" + (v.lines ? shortest(v.worst_db) : std::string("null")) +
             ",\"worst_frequency\":" + (v.lines ? shortest(v.worst_frequency) : std::string("null")) + ",\"failing\":[";
        for (std::size_t q = 0; q < v.failing.size(); ++q)
            s += std::string(q ? "," : "") + "{\"low\":" + shortest(v.failing[q].low) + ",\"high\":" +
                 shortest(v.failing[q].high) + ",\"worst_db\":" + shortest(v.failing[q].worst_db) + "}";
        s += "]}";
    }
    // The combination belongs to the whole input, so it is tied to channel 0: in a run of several
    // objects it would otherwise be repeated in each one.
    if (k == 0 && !r.srs.combined.empty()) {
        s += ",\"combined\":{\"output\":" + json_text(r.srs_combined_output);
        // Envelope and srss are independent choices, and each brings its own arrays. The
        // envelope's two arrays run in step: entry q of the second is the label of the channel
        // that set entry q of the first.
        if (r.srs.envelope) {
            s += ",\"envelope\":[";
            for (std::size_t q = 0; q < r.srs.combined.size(); ++q) s += (q ? "," : "") + shortest(r.srs.combined[q].envelope);
            s += "],\"envelope_channel\":[";
            for (std::size_t q = 0; q < r.srs.combined.size(); ++q)
                s += (q ? "," : "") + json_text(r.ch[static_cast<std::size_t>(r.srs.combined[q].channel)].label);
            s += "]";
        }
        if (r.srs.srss) {
            s += ",\"srss\":[";
            for (std::size_t q = 0; q < r.srs.combined.size(); ++q) s += (q ? "," : "") + shortest(r.srs.combined[q].srss);
            s += "]";
        }
        s += "}";
    }
    return s + "}";
}

// How the record was read: the lines left, the uneven steps, the
// stretches, the lines skipped, the slice.
std::string json_reading(const input_report& r)
{
    const report_ask& a = r.ask;
    std::string s;
    // Most keys here follow the options, not the counts: with an option on, a count of 0 is
    // written too, which tells a reader that the record was looked at and nothing was found.
    // print_reading mostly does the opposite and speaks up only when there is something to tell.
    if (!r.dof_note.empty()) s += ",\"dof_note\":" + json_text(r.dof_note);
    if (a.stop_at_text) s += ",\"lines_unread\":" + std::to_string(r.read.lines_unread);
    if (a.allow_gaps) s += ",\"uneven_steps\":" + std::to_string(r.read.uneven);
    if (a.split_gaps)
        s += ",\"stretches\":" + std::to_string(r.read.stretches) +
             ",\"samples_dropped\":" + std::to_string(r.read.samples_dropped);
    if (a.skip_text) {
        s += ",\"lines_skipped\":" + std::to_string(r.read.lines_skipped);
        // With nothing skipped there is no first line to name, so the key is left out rather than
        // given a made-up number.
        if (r.read.lines_skipped > 0) s += ",\"first_skipped_line\":" + std::to_string(r.read.first_skipped_line);
    }
    // One given end is enough for the slice to be written; the open end is null. A start of 2
    // without an end gives "start":2 and "end":null.
    if (a.have_start || a.have_end)
        s += ",\"slice\":{\"start\":" + (a.have_start ? shortest(a.start) : std::string("null")) +
             ",\"end\":" + (a.have_end ? shortest(a.end) : std::string("null")) +
             ",\"samples_before\":" + std::to_string(r.read.samples_before) + "}";
    return s;
}

// Channel k's PSD and its figures.
std::string json_psd(const input_report& r, std::size_t k)
{
    const channel_report& c = r.ch[k];
    // The string continues the object that print_json has opened, hence the leading comma and no
    // closing brace. Values from r are the same in every channel's object, those from c differ.
    std::string s = ",\"dt\":" + shortest(r.dt);
    s += ",\"sample_rate\":" + shortest(r.sample_rate);
    s += ",\"n\":" + std::to_string(r.p.nsegment);
    s += ",\"df\":" + shortest(c.sum.df);
    s += ",\"averages\":" + std::to_string(c.sum.nave);
    s += std::string(",\"mean_removal\":") + (r.p.mean == mean_removal::remove ? "true" : "false");
    s += std::string(",\"window\":") + (r.p.window == window_kind::hann ? "\"hann\"" : "\"rect\"");
    s += ",\"peak_frequency\":" + shortest(c.sum.peak_freq);
    s += ",\"peak_psd\":" + shortest(c.sum.peak);
    s += ",\"rms\":" + (c.rms_none ? std::string("null") : shortest(c.sum.rms));
    s += ",\"dof\":" + shortest(c.rep.line.nu);
    s += ",\"confidence\":" + shortest(r.ask.confidence);
    s += std::string(",\"convention\":") + (r.p.conv == convention::standard ? "\"standard\"" : "\"classic\"");
    // The sampling rate under the key fs and the overlap are written for the standard convention
    // only, so a reader should look at "convention" before expecting them.
    if (r.p.conv == convention::standard) {
        s += ",\"fs\":" + shortest(c.sum.fs);
        s += ",\"overlap_pct\":" + shortest(r.overlap_pct);
    }
    s += json_stationarity(c.rep.trend);
    if (r.ask.max_hold)
        s += ",\"max_hold\":{\"frequency\":" + shortest(c.rep.held_peak_freq) +
             ",\"psd\":" + shortest(c.rep.held_peak) + "}";
    if (!c.spectrogram.empty()) s += ",\"spectrogram\":" + json_text(c.spectrogram);
    s += json_cross(r, k);
    s += json_srs(r, k);
    s += ",\"unit\":" + (r.unit_known ? json_text(r.unit) : std::string("null"));
    // The checks come last because they end with the notes.
    return s + json_reading(r) + json_checks(r, c);
}

// The table of segment sizes.
std::string json_table(const input_report& r)
{
    std::string s = ",\"table\":[";
    // Only the first nrows entries of rows are read, so the count, not the container, sets the
    // table's length. With 0 rows the array is empty.
    for (int q = 0; q < r.rec.fig.nrows; ++q) {
        const advice_row& w = r.rec.fig.rows[q];
        if (q) s += ",";
        s += "{\"n\":" + std::to_string(w.L) + ",\"df\":" + shortest(w.df) + ",\"segments\":" + std::to_string(w.S) +
             ",\"dof\":" + std::to_string(w.D) + ",\"duration\":" + shortest(w.duration) +
             ",\"std_error\":" + shortest(w.E) + "}";
    }
    return s + "]";
}

// A channel of the overall verdict: its input and, of several, its column
// or channel.
std::string json_channel(const channel_verdict& c)
{
    // The object is left open on purpose: print_overall_json closes it at once for a channel that
    // was not analysed, and adds the failed checks first for one that failed.
    std::string s = "{\"input\":" + json_text(c.input);
    if (!c.label.empty()) s += ",\"column\":" + json_text(c.label);
    return s;
}

}  // namespace

// Sorts the channels into two lists in one pass, then writes them as a single object on a line of
// its own. A channel lands in one list at most, and one that passed lands in neither, so the lists
// together account for every reason pass() can be false.
void print_overall_json(const overall_verdict& v, std::string& out)
{
    std::string failed;
    std::string missing;
    for (const channel_verdict& c : v.ch) {
        // This test comes first because a channel that was not analysed has no outcome to report,
        // whatever its other flags hold.
        if (!c.analysed) {
            missing += (missing.empty() ? "" : ",") + json_channel(c) + "}";
        } else if (c.profile_failed || c.srs_failed) {
            // The array's contents are built from the two flags: a channel failing both gives
            // "profile","srs", and one failing only the second gives "srs" without a leading
            // comma.
            std::string checks = c.profile_failed ? "\"profile\"" : "";
            if (c.srs_failed) checks += (checks.empty() ? "" : ",") + std::string("\"srs\"");
            failed += (failed.empty() ? "" : ",") + json_channel(c) + ",\"checks\":[" + checks + "]}";
        }
    }
    out += std::string("{\"overall\":{\"pass\":") + (v.pass() ? "true" : "false") +
           ",\"channels\":" + std::to_string(v.ch.size()) + ",\"failed\":[" + failed + "],\"not_analysed\":[" +
           missing + "]}}\n";
}

// Appends one finished object per channel, or a single one for the whole input, each ended by a
// newline so that a program can read line by line. Even with a single object r.ch must hold an
// entry, since channel 0 supplies the output and the figures.
void print_json(const input_report& r, std::string& out)
{
    const std::size_t nobj = r.several ? r.ch.size() : 1;
    for (std::size_t k = 0; k < nobj; ++k) {
        const channel_report& c = r.ch[k];
        std::string s = "{\"input\":" + json_text(r.input);
        if (r.several) {
            s += ",\"column\":" + json_text(c.label);
            s += ",\"column_number\":" + std::to_string(c.column);
        }
        if (!c.output.empty()) s += ",\"output\":" + json_text(c.output);
        // An error of the whole input takes precedence over the channel's own, so with several
        // channels each object repeats it. The reference avoids a copy, as both choices live in
        // the report.
        const failure& error = r.error ? r.error : c.error;
        // An object has either an error or figures, not both. The names written above are there in
        // either case, so a reader can tell which channel failed.
        if (error) {
            s += ",\"error\":" + json_text(text_of(error));
        } else {
            s += ",\"samples\":" + std::to_string(r.rec.samples);
            s += ",\"time_first\":" + shortest(r.rec.t_first);
            s += ",\"time_last\":" + shortest(r.rec.t_last);
            // The table of segment sizes takes the place of the PSD; with it none of the spectrum,
            // cross or check keys are written.
            s += r.ask.table ? json_table(r) : json_psd(r, k);
        }
        out += s + "}\n";
    }
}

}  // namespace spectrel::cli
