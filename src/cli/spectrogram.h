// A channel's spectrogram: each segment's PSD with the time of its first
// sample. While the record is read, each segment's line powers go to a
// scratch file (the segments' count, and the run's sample rate that scales
// them, are known only at the end); then every segment is scaled as the
// run's PSD was and the file is written through the output layer:
//   FILE.csv  a long table, "segment,time,frequency,psd" and one row per
//             segment and line (pandas.read_csv, numpy.loadtxt(skiprows=1));
//   FILE.npy  a numpy array of float64, one row per segment: row 0 holds
//             the frequencies from column 1 on, column 0 the segments' start
//             times from row 1 on, element [0, 0] is NaN (numpy.load).
// The long csv suits short runs and any tool; the array stays a fixed 8
// bytes a value for a long one (10^7 samples in segments of 1024 are about
// 20,000 segments of 513 lines: 82 MB as an array, 1 GB as csv rows).
#pragma once

#include "engine/analysis.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace spectrel::cli {

class spectrogram_writer {
public:
    spectrogram_writer() = default;
    spectrogram_writer(const spectrogram_writer&) = delete;
    spectrogram_writer& operator=(const spectrogram_writer&) = delete;
    ~spectrogram_writer();

    // Takes the run's scratch file (made in `folder`); false when it is null.
    bool start(std::FILE* scratch, const std::string& folder);

    // The bytes the scratch file takes for a segment of nlines lines.
    static std::int64_t bytes_per_segment(std::int32_t nlines) { return 8 * (std::int64_t{nlines} + 1); }

    // Whether a segment could not be written to the scratch file (its
    // folder full, or past a file-size limit); its folder.
    bool scratch_failed() const { return failed_; }
    const std::string& scratch_folder() const { return folder_; }

    // A segment's spectrum X[j]/n, lines 0 to nlines - 1, starting at time t.
    void add(double t, const cpair* X, std::int32_t nlines);

    // Writes the spectrogram to `name` (.csv or .npy) through the output
    // layer, each segment scaled and weighted by segment_psd(run, w, ...);
    // false when it could not be written (nothing is left then).
    bool write(const std::string& name, const outcome& run, const weighting& w, std::FILE* in, const char* in_name);

private:
    std::FILE* scratch_ = nullptr;
    std::int32_t lines_ = 0;
    std::int64_t frames_ = 0;
    std::vector<double> row_;   // the time, then the lines' powers
    bool failed_ = false;
    std::string folder_;
};

}  // namespace spectrel::cli
