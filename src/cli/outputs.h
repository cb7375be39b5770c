// The outputs of one input's run, planned once, as soon as its channels'
// labels are settled and before its segments are read: the name of every
// file (each channel's PSD, statistics, octave bands and spectrogram, each
// pair's cross-spectrum) and every refusal of them (an output that would
// replace the profile, an input, another output of the run, the file
// standard output goes to, or one it cannot write; several channels and a
// name without {col}). Nothing is opened here.
#pragma once

#include "cli/options.h"
#include "engine/report/input_report.h"
#include "platform/outfile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace spectrel::cli {

// An output put in place by this run, and the input it is of.
struct written_output {
    std::string name;
    std::string input;
};

// What the plan is checked against beside the options: the open input (in,
// and its name for the output layer, null for standard input), whether the
// channels are a record's of frames (named as columns are), whether the
// run writes to standard output, and the outputs earlier inputs put in
// place.
struct output_context {
    std::FILE* in = nullptr;
    const char* in_name = nullptr;
    bool frames = false;
    bool stdout_used = false;
    const std::vector<written_output>* written = nullptr;
    bool check = true;   // false: the outputs are only named (nothing is to be written)
};

// With several channels of a record of frames, and not --table: the refusal
// of an output's name given without {col} (none when none is refused).
failure col_refusal(const options& o, const std::string& input, int channels);

// Names every output of r's channels (output, stats, octave_output,
// spectrogram) and of the pairs of --cross (r.cross), then checks them;
// returns the refusal (none when every output may be written).
failure plan_outputs(input_report& r, const options& o, const output_context& cx);

// What follows an output's name when the output layer refuses it: the
// refusals it tells apart, else `otherwise`.
std::string refusal(outfile::opened why, const char* same_as_input, const char* otherwise);

// The text of a PSD file the output layer refuses.
failure output_refusal(const std::string& name, outfile::opened why);

// The text of channel c's PSD that could not be written.
failure psd_not_written(const channel_report& c);

}  // namespace spectrel::cli
