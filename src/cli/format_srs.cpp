// The csv files of the shock response spectrum: a channel's, and the
// combination across channels, printed from an input's report.
#include "cli/report.h"

#include "cli/json.h"

#include <cmath>

namespace spectrel::cli {

namespace {

// The setup every file of the spectrum states.
void srs_head(const input_report& r, std::string& h)
{
    // Both kinds of file begin with these lines, so a change here reaches the per-channel file and
    // the combined one alike. Nothing in it depends on a channel.
    const srs_report& s = r.srs;
    h += "# input: " + json_text(r.input) + "\n";
    h += std::string("# srs_type: ") + srs_type_name(s.setup.type) + "\n";
    h += "# q: " + shortest(s.setup.q) + "\n";
    // An empty request list means the frequencies were spaced by octave fraction; otherwise the
    // head says they were listed, and natural_frequencies below gives their number.
    if (s.rq.fn.empty())
        h += "# octave: " + std::to_string(s.rq.octave) + "\n";
    else
        h += "# frequencies: listed\n";
    h += "# sample_rate: " + shortest(s.setup.fs) + "\n";
    h += "# upsample: " + std::to_string(s.setup.upsample) + "\n";
    h += std::string("# start: ") + srs_start_name(s.setup.start) + "\n";
    // The pretrigger count is stated only for the start that uses a mean.
    if (s.setup.start == srs_start::mean) h += "# pretrigger_samples: " + std::to_string(s.setup.pretrigger) + "\n";
    h += "# natural_frequencies: " + std::to_string(s.setup.fn.size()) + "\n";
    // An event that was asked for but not found leaves no trace in the head.
    if (s.rq.event.on && s.event.found) {
        h += "# event: " + shortest(s.event.first_time) + "," + shortest(s.event.end_time) + "\n";
        h += "# event_samples: " + std::to_string(s.event.first) + "," + std::to_string(s.event.end) + "\n";
    }
    if (r.ask.split_gaps) h += "# stretches: " + std::to_string(r.read.stretches) + "\n";
    h += "# unit: " + json_text(r.unit) + "\n";
}

}  // namespace

void print_srs_csv(const input_report& r, const channel_report& c, std::string& out)
{
    // This is a second name for the caller's string, not a copy: everything is appended to what it
    // already holds.
    std::string& h = out;
    srs_head(r, h);
    // Both conditions must hold for the replacement; a label "0" with another column number is
    // written unchanged.
    h += "# column: " + json_text(c.column == 0 && c.label == "0" ? std::string("2") : c.label) + "\n";
    h += "# highest: " + shortest(c.srs.highest) + "\n";
    h += "# highest_frequency: " + shortest(c.srs.highest_frequency) + "\n";
    const srs_verdict& v = c.srs.v;
    if (v.judged) {
        h += "# srs_profile: " + json_text(r.srs.profile_name) + "\n";
        for (const breakpoint& b : r.srs.profile)
            h += "# srs_profile_breakpoint: " + shortest(b.f) + "," + shortest(b.level) + "\n";
        h += "# srs_tol_up_db: " + shortest(r.srs.tol.up_db) + "\n";
        h += "# srs_tol_down_db: " + shortest(r.srs.tol.down_db) + "\n";
        h += std::string("# srs_judged: ") + (r.srs.tol.both ? "positive,negative" : "maximax") + "\n";
        h += std::string("# verdict: ") + (v.pass ? "PASS" : "FAIL") + "\n";
        h += "# frequencies_judged: " + std::to_string(v.lines) + "\n";
        h += "# outside: " + std::to_string(v.outside) + "\n";
        // Nothing judged (no natural frequency in the profile's band): no
        // worst, as the JSON says.
        h += "# worst_db: " + (v.lines ? shortest(v.worst_db) : std::string("null")) + "\n";
        h += "# worst_frequency: " + shortest(v.worst_frequency) + "\n";
        for (const failing_range& f : v.failing)
            h += "# failing: " + shortest(f.low) + "," + shortest(f.high) + "," + shortest(f.worst_db) + "\n";
    }
    h += "fn,maximax,positive,positive_time,negative,negative_time,primary_max,residual_max";
    // A judged channel has three more columns, and each row below must add exactly three fields to
    // match.
    h += v.judged ? ",profile,lower,upper\n" : "\n";
    for (std::size_t k = 0; k < c.srs.lines.size(); ++k) {
        const srs_line& l = c.srs.lines[k];
        // The positive and negative peaks over both frames.
        const srs_peaks both = overall(l);
        const srs_peak& pos = both.positive;
        const srs_peak& neg = both.negative;
        h += shortest(l.fn) + "," + shortest(maximax(l)) + "," + shortest(pos.value) + "," + shortest(pos.time) +
             "," + shortest(neg.value) + "," + shortest(neg.time) + "," + shortest(maximax(l.primary)) + "," +
             shortest(maximax(l.residual));
        if (v.judged) {
            // Outside the profile's band: empty fields.
            const double level = v.level[k];
            // The tolerance is in dB of amplitude, hence the division by 20 and not 10. A level of
            // 100 with 6 dB either way gives a lower bound of 100 x 10^-0.3, about 50.1, and an
            // upper one of about 199.5. The level list runs parallel to the spectrum's lines, with
            // 0 or less marking a frequency the profile does not cover.
            if (level > 0.0)
                h += "," + shortest(level) + "," + shortest(level * std::pow(10.0, -r.srs.tol.down_db / 20.0)) + "," +
                     shortest(level * std::pow(10.0, r.srs.tol.up_db / 20.0));
            else
                h += ",,,";
        }
        h += "\n";
    }
}

// Writes a row per combined frequency. The two options add their columns to the names and to the
// rows under the same tests, in the same order, so both places must change together.
void print_srs_combined_csv(const input_report& r, std::string& out)
{
    std::string& h = out;
    srs_head(r, h);
    std::string cols;
    // The labels are joined first and quoted as one string: x and y become "x,y", not two quoted
    // names.
    for (const channel_report& c : r.ch) cols += (cols.empty() ? "" : ",") + c.label;
    h += "# channels: " + json_text(cols) + "\n";
    h += "fn";
    if (r.srs.envelope) h += ",envelope,envelope_channel";
    if (r.srs.srss) h += ",srss";
    h += "\n";
    for (const srs_combined& x : r.srs.combined) {
        h += shortest(x.fn);
        if (r.srs.envelope)
            h += "," + shortest(x.envelope) + "," + json_text(r.ch[static_cast<std::size_t>(x.channel)].label);
        if (r.srs.srss) h += "," + shortest(x.srss);
        h += "\n";
    }
}

}  // namespace spectrel::cli
