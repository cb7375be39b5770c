// What the command line prints of each input, each a pure function from the
// input's report (engine/report/input_report.h) to the bytes of one output,
// appended to a string: the text of a failure, the summary for people, one
// JSON object per line for programs, the csv files (a PSD, its octave
// bands, a pair's cross-spectrum), the table of segment sizes and the rows
// of a statistics file. The run writes the bytes where they go.
#pragma once

#include "cli/options.h"
#include "engine/failure.h"
#include "engine/report/input_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace spectrel::cli {

// The text of a failure of the run of INPUT ("INPUT:LINE: what" where the
// line is known).
std::string failure_text(const failure& f, const input_report& r, const options& o);

// The text of a failure the command line tells as it is: a refusal of its
// own, or a run's failure once told in its words (failure_text above).
inline std::string text_of(const failure& f)
{
    return spectrel::failure_text(f);
}

// The summary: the record, the segments, each channel's figures, the pairs.
void print_summary(const input_report& r, std::string& out);

// One JSON object per channel (one for the whole input with one channel).
void print_json(const input_report& r, std::string& out);

// One channel of a run as its overall verdict names it: an input's only
// channel (label empty) or one of its columns or channels, and the checks
// it failed.
struct channel_verdict {
    std::string input;
    std::string label;         // its column's or channel's name (empty: the input's only channel)
    bool of_frames = false;    // a channel of a record of frames, not a column
    bool analysed = false;     // its PSD went through (else the input or the channel failed)
    bool profile_failed = false;
    bool srs_failed = false;
};

// The verdict of a whole run, every channel of every input and every
// check: told when a check was asked (--profile, --srs-profile) and the run
// has more than one channel.
struct overall_verdict {
    bool asked = false;
    std::vector<channel_verdict> ch;
    bool told() const { return asked && ch.size() > 1; }
    bool pass() const;
};

// Adds input r's channels to the run's verdict.
void add_overall(const input_report& r, overall_verdict& v);

// The summary's last line: "overall   PASS: ..." or "overall   FAIL: ..."
// naming the channels that failed and those not analysed.
void print_overall(const overall_verdict& v, std::string& out);

// The JSON's last line: {"overall":{"pass":..,"channels":N,"failed":[..],
// "not_analysed":[..]}}, an object without "input", told apart by its key.
void print_overall_json(const overall_verdict& v, std::string& out);

// The table of segment sizes (--table).
void print_table(const input_report& r, std::string& out);

// The csv file of channel c's PSD: the settings and the report as
// "# key: value" lines, then frequency, psd, dof, lower, upper (and, with a
// profile, its level: profile; with max hold, max_hold) per line, each
// value in shortest round-trip form.
void print_csv(const input_report& r, const channel_report& c, std::string& out);

// The csv file of channel c's octave bands: the settings as "# key: value"
// lines, then center, low, high, rms, psd per band.
void print_octave_csv(const input_report& r, const channel_report& c, std::string& out);

// The csv file of pair x's cross-spectrum: its undefined values are
// empty fields, its undefined figures null.
void print_cross_csv(const input_report& r, const cross_report& x, std::string& out);

// The words of pair x's figures, shared by the summary, the JSON and the
// csv head: where its band comes from and why; why its resonance has no
// figures (empty when it has); the notes on a channel or lines without
// power.
std::string cross_band_text(const input_report& r, const cross_report& x);
std::string cross_resonance_text(const cross_report& x);
std::vector<std::string> cross_notes(const input_report& r, const cross_report& x);

// The csv file of channel c's shock response spectrum: its setup and
// highest value as "# key: value" lines, then per natural frequency fn,
// maximax, positive, positive_time, negative, negative_time, primary_max,
// residual_max (the peaks over the record and its residual together).
void print_srs_csv(const input_report& r, const channel_report& c, std::string& out);

// The csv file of the spectrum's combination across r's channels: fn, and
// as asked envelope with envelope_channel, srss.
void print_srs_combined_csv(const input_report& r, std::string& out);

// The CSV header of the statistics file, and the row of segment k.
extern const char stats_header[];
void print_stats_row(std::int32_t k, const segment_stats& s, std::string& out);

}  // namespace spectrel::cli
