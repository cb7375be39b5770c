// The files of an input's run beside its PSD lines: what is kept aside
// while the record is read (the statistics rows, the spectrograms' frames),
// and the files written from the input's report once the run is over, one
// after another, each put in place whole.
#pragma once

#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/spectrogram.h"
#include "engine/analysis.h"
#include "engine/report/input_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace spectrel::cli {

// What is kept aside while the record is read, written at the end: each
// channel's statistics rows (in a scratch file each) and spectrogram frames.
struct sinks {
    std::FILE* stats[max_channels] = {};
    spectrogram_writer grams[max_channels];
    sinks() = default;
    sinks(const sinks&) = delete;
    sinks& operator=(const sinks&) = delete;
    ~sinks()
    {
        for (std::FILE* x : stats)
            if (x) std::fclose(x);
    }
};

// Readies the sinks of r's outputs as planned: the scratch files of the
// spectrograms and the statistics (with its header); standard output, or
// with one channel its PSD file, which stays open through the analysis
// (with several, each is opened when its lines come, as is each statistics
// file at the end: an output opened later is only checked when planned,
// since a FIFO opened and closed would give its reader an end of data).
// Returns what could not be readied (none when all was).
failure ready_sinks(sinks& to, const input_report& r, std::FILE* in, const char* in_name);

// Writes the files of r's channels whose PSD went through (a csv PSD file,
// the statistics, the octave bands, the spectrogram), then each pair's
// cross-spectrum file, through the output layer; what cannot be written is
// told in the channel's or pair's error. in (in_name: its name for the
// output layer) is the run's input; run and w the run and its weighting
// (which scale the spectrograms); written gets each file put in place.
void write_files(const options& o, input_report& r, std::FILE* in, const char* in_name, sinks& from,
                 std::vector<written_output>& written, const outcome& run, const weighting& w);

}  // namespace spectrel::cli
