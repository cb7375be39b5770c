// The module's work, apart from Python: a record of channels held in the
// caller's memory (float or double samples at any strides) read by the
// engine as a record of frames, the Welch estimates of its channels and
// pairs of channels in the standard convention, and the samples of a record
// file read through the engine's opener and checks. Nothing here knows of
// Python or numpy; the binding (module.cpp) turns arrays into views, these
// results into arrays and a refusal into spectrel.Error.
#pragma once

#include "cli/embed.h"
#include "engine/accumulate.h"
#include "engine/failure.h"
#include "engine/plan.h"
#include "engine/source/frames.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace spectrel::python {

// What the module refuses, in the words it gives: the engine's failure text,
// or an argument's name and why.
class refusal : public std::runtime_error {
public:
    explicit refusal(const std::string& what, bool usage = false) : std::runtime_error(what), usage_(usage) {}
    // Whether the command line would have ended with its usage status (2):
    // its options are wrong, or a file they name cannot be read.
    bool usage() const { return usage_; }

private:
    bool usage_;
};

// Samples in memory: channel c's sample k at data + k * step + c * channel_step
// (bytes), of one type.
enum class sample_type { f32, f64 };
struct samples_view {
    const char* data = nullptr;
    sample_type type = sample_type::f64;
    std::int64_t samples = 0;
    int channels = 1;
    std::ptrdiff_t step = 0;
    std::ptrdiff_t channel_step = 0;
};

// A Welch estimate as scipy.signal.welch, csd and coherence make it: the
// segment size, the samples consecutive segments share, the window, each
// segment's mean removed or kept, the sample rate, and the pairs of
// channels (by index) whose cross-spectra are wanted.
struct welch_setup {
    std::int32_t nperseg = 256;
    std::int32_t noverlap = 128;
    window_kind window = window_kind::hann;
    mean_removal mean = mean_removal::remove;
    double fs = 1.0;
    bool psds = true;   // each channel's PSD (else only the pairs')
    std::vector<channel_pair> pairs;
};

// What an estimate gives: the lines (0 to nperseg/2, df = fs/nperseg), each
// channel's PSD (density scaling) one after another, each pair's
// cross-spectral density conj(A) B and coherence; the window's sum and sum
// of squares (for the spectrum scaling), the segments averaged.
struct welch_result {
    std::int32_t nlines = 0;
    double df = 0.0;
    std::int32_t segments = 0;
    double sum_w = 0.0;
    double sum_w2 = 0.0;
    std::vector<double> psd;                    // channels x nlines
    std::vector<std::complex<double>> csd;      // pairs x nlines
    std::vector<double> coherence;              // pairs x nlines
};

// The estimate of the channels of v; a refusal with the engine's text when
// the run fails. The channels are run at most max_channels at a time, each
// run a record of frames over the caller's memory (nothing copied but the
// engine's own blocks). The engine's memory is the module's, one run at a
// time.
welch_result welch_of(const samples_view& v, const welch_setup& s);

// Each segment's PSD (density scaling), as scipy.signal.spectrogram gives
// them: frames x nlines per channel, the channels one after another, frame
// k the segment of samples k * (nperseg - noverlap) onwards.
struct spectrogram_result {
    std::int32_t nlines = 0;
    std::int64_t frames = 0;
    double sum_w = 0.0;
    double sum_w2 = 0.0;
    std::vector<double> sxx;   // channels x frames x nlines
};

// The spectrogram of the channels of v (s.pairs not used); as welch_of.
spectrogram_result spectrogram_of(const samples_view& v, const welch_setup& s);

// What reading a record gives: each channel's samples (channels x samples,
// single precision as the engine reads them), the rate, each channel's
// number in the file, name and unit, and the record's kind.
struct record_samples {
    std::vector<float> samples;
    std::int64_t count = 0;
    int channels = 0;
    double rate = 0.0;
    std::vector<int> numbers;
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::string kind;
};

// The columns asked of a table: by number (from 1) or by the header's
// name; none asked, the record decides (as without -c on the command line).
struct column_ask {
    bool by_name = false;
    int number = 0;
    std::string name;
};

// How a record is read, as the command line's options say it: the columns
// of a table (the first the time when there are several, as -c takes
// them), a sample rate (--rate: a table's times then come from it), raw
// samples laid out as given (--raw, --channels, --offset), the channels
// picked of a record of frames (--pick).
struct read_ask {
    std::vector<column_ask> columns;
    double rate = 0.0;
    bool raw = false;
    raw_layout layout;
    std::vector<int> picks;
};

// The record at path, every sample of the channels asked, read through the
// engine's opener (every kind it finds by the record's first bytes) and the
// checks the command line makes (every line data, even time steps); a
// refusal with the engine's text (leading with the path) when it fails.
record_samples read_record(const std::string& path, const read_ask& ask);

// An analysis as the command line runs it: the command line's words for
// its options (no input among them), the input (the record file at path,
// or, when v is not null, v's samples at rate fs, named name), and whether
// its files are written.
struct analysis_ask {
    std::vector<std::string> words;
    std::string path;
    const samples_view* v = nullptr;
    double fs = 0.0;
    bool files = false;
};

// The run of ask: its report, JSON and status; a refusal with the command
// line's text when its options are wrong or a file they name cannot be read.
cli::one_run analyse_as_command(const analysis_ask& ask);

}  // namespace spectrel::python
