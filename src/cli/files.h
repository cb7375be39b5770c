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

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace spectrel::cli {

// What is kept aside while the record is read, written at the end: each
// channel's statistics rows (in a scratch file each) and spectrogram frames.
struct sinks {
    std::FILE* stats[max_channels] = {};
    std::string stat_folder[max_channels];   // each statistics scratch file's folder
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

// The outputs of an input's run are staged and put in place together once
// all are written (see run.cpp): every other file first, in the order they
// are written, then the PSD files, in channel order, so that a PSD file
// that is new tells that the run's other outputs are new too.
constexpr int other_files_order = 0;
constexpr int psd_files_order = 1;

// The folder of the scratch files kept for `output` while the record is
// read: TMPDIR when it is set, else the output's own folder; in full.
std::string scratch_folder_for(const std::string& output);

// Readies the sinks of r's outputs as planned: the scratch files of the
// spectrograms and the statistics (with its header), each in its scratch
// folder, refused when `segments` segments of `nlines` lines each (-1: not
// known) would not fit in its folder's free space; standard output, or
// with one channel its PSD file, which stays open through the analysis
// (with several, each is opened when its lines come, as is each statistics
// file at the end: an output opened later is only checked when planned,
// since a FIFO opened and closed would give its reader an end of data).
// Returns what could not be readied (none when all was).
failure ready_sinks(sinks& to, const input_report& r, std::FILE* in, const char* in_name, std::int64_t segments,
                    std::int32_t nlines);

// Writes the files of r's channels whose PSD went through (a csv PSD file,
// the statistics, the octave bands, the spectrogram), then each pair's
// cross-spectrum file, through the output layer; what cannot be written is
// told in the channel's or pair's error. in (in_name: its name for the
// output layer) is the run's input; run and w the run and its weighting
// (which scale the spectrograms); written gets each file put in place.
void write_files(const options& o, input_report& r, std::FILE* in, const char* in_name, sinks& from,
                 std::vector<written_output>& written, const outcome& run, const weighting& w);

}  // namespace spectrel::cli
