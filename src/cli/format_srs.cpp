// The csv files of the shock response spectrum: a channel's, and the
// combination across channels, printed from an input's report.
#include "cli/report.h"

#include "cli/json.h"

namespace spectrel::cli {

namespace {

// The setup every file of the spectrum states.
void srs_head(const input_report& r, std::string& h)
{
    const srs_report& s = r.srs;
    h += "# input: " + json_text(r.input) + "\n";
    h += std::string("# srs_type: ") + srs_type_name(s.setup.type) + "\n";
    h += "# q: " + shortest(s.setup.q) + "\n";
    if (s.rq.fn.empty())
        h += "# octave: " + std::to_string(s.rq.octave) + "\n";
    else
        h += "# frequencies: listed\n";
    h += "# sample_rate: " + shortest(s.setup.fs) + "\n";
    h += std::string("# start: ") + srs_start_name(s.setup.start) + "\n";
    if (s.setup.start == srs_start::mean) h += "# pretrigger_samples: " + std::to_string(s.setup.pretrigger) + "\n";
    h += "# natural_frequencies: " + std::to_string(s.setup.fn.size()) + "\n";
    if (r.ask.split_gaps) h += "# stretches: " + std::to_string(r.read.stretches) + "\n";
    h += "# unit: " + json_text(r.unit) + "\n";
}

}  // namespace

void print_srs_csv(const input_report& r, const channel_report& c, std::string& out)
{
    std::string& h = out;
    srs_head(r, h);
    h += "# column: " + json_text(c.column == 0 && c.label == "0" ? std::string("2") : c.label) + "\n";
    h += "# highest: " + shortest(c.srs.highest) + "\n";
    h += "# highest_frequency: " + shortest(c.srs.highest_frequency) + "\n";
    h += "fn,maximax,positive,positive_time,negative,negative_time,primary_max,residual_max\n";
    for (const srs_line& l : c.srs.lines) {
        // The positive and negative peaks over both frames: each frame's
        // larger one, the earlier on a tie.
        const srs_peak& pos = l.residual.positive.value > l.primary.positive.value ? l.residual.positive
                                                                                   : l.primary.positive;
        const srs_peak& neg = l.residual.negative.value < l.primary.negative.value ? l.residual.negative
                                                                                   : l.primary.negative;
        h += shortest(l.fn) + "," + shortest(maximax(l)) + "," + shortest(pos.value) + "," + shortest(pos.time) +
             "," + shortest(neg.value) + "," + shortest(neg.time) + "," + shortest(maximax(l.primary)) + "," +
             shortest(maximax(l.residual)) + "\n";
    }
}

void print_srs_combined_csv(const input_report& r, std::string& out)
{
    std::string& h = out;
    srs_head(r, h);
    std::string cols;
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
