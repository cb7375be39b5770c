// The shock response spectrum: a bank of oscillators, one ramp-invariant
// section per natural frequency (engine/shock/sdof.h), run over a channel's
// samples in order, block by block, in memory fixed when it is set up. For
// each natural frequency it keeps the largest and the smallest response
// with the sample of each, during the record (primary) and after it
// (residual: the free vibration once the base is at rest, in closed form
// from the oscillator's state at the end, not by running on zeros).
//
// The base is taken at rest before the record's first sample and straight
// after its last (as the closed forms of a pulse's residual take it at the
// pulse's end): the residual is the free vibration from the state at the
// last sample on. A record that ends at rest (its last sample 0) has the
// residual of the same record with any run of zeros appended.
#pragma once

#include "engine/failure.h"
#include "engine/shock/sdof.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace spectrel {

// ---- Natural frequencies ------------------------------------------------

// Below this many samples per cycle of a natural frequency the sections'
// peaks are low by more than about 8 % (their error at 10 points per cycle:
// the base acceleration's linear interpolation and the sampling of the
// peak; about 1.3 % at 25, 0.3 % at 50, 48 % at 4). A bank is not run at
// fewer: where a natural frequency has fewer in the record, the record is
// upsampled for the oscillators (srs_upsample_factor).
constexpr double srs_points_per_cycle = 10.0;

// Where the highest natural frequency has fewer than srs_points_per_cycle
// samples per cycle, the oscillators run on the record upsampled by the
// least whole factor that gives it at least this many (the sections' peaks
// there within 0.33 %); a frequency below half the sample rate has more
// than 2, so the factor is at most 25.
constexpr double srs_upsampled_points_per_cycle = 50.0;

// The factor for natural frequencies fn at sample rate fs: 1 when every
// one has srs_points_per_cycle or more samples per cycle (the record used
// as sampled), else ceil(50 fmax / fs), at most 25.
int srs_upsample_factor(double fs, const std::vector<double>& fn);

// The natural frequencies 1000 * 2^(k / octave) Hz (octave bands of base
// 2 about 1 kHz) from lo to hi, each end included where a frequency lies
// within 1e-9 of it. lo <= 0 takes the default low edge, ten octaves below
// hi; hi <= 0 the default high edge, fs / 10. A failure when the band holds
// no frequency, octave < 1, or the band is not one (lo > hi, not finite).
failure srs_band(double fs, int octave, double lo, double hi, std::vector<double>& fn);

// ---- The bank -------------------------------------------------------------

// What the oscillators start from. rest: the record as it is; shift: the
// record less its first value; mean: less the mean of its first
// `pretrigger` samples (a sensor's offset would integrate into a false
// low-frequency spectrum).
enum class srs_start { rest, shift, mean };

struct srs_setup {
    srs_type type = srs_type::absolute_acceleration;
    double q = 10.0;
    double fs = 0.0;               // sample rate, Hz
    std::vector<double> fn;        // natural frequencies, Hz, each at most fs * upsample / 10
    int upsample = 1;              // the oscillators run at fs * upsample (band-limited interpolation)
    srs_start start = srs_start::rest;
    std::int64_t pretrigger = 0;   // with mean: samples (> 0)
};

// Whether the bank takes s: Q above 0.5, a sample rate, an upsampling
// factor from 1 to 25, at least one natural frequency, each finite,
// positive, below half the sample rate and with at least
// srs_points_per_cycle samples per cycle at the upsampled rate, a
// pretrigger for mean. Each refusal is one line (fail_text) naming the
// figure.
failure srs_check(const srs_setup& s);

// One extreme: its value, the sample it is at (from the run's sample
// numbering: the stretch's first sample plus its place; fractional for the
// residual, whose turning points fall between samples, and for a record
// upsampled) and its time.
struct srs_peak {
    double value = 0.0;
    double sample = 0.0;
    double time = 0.0;
};

// The largest response and the smallest, over a time frame. The response
// is 0 at rest before the record and again long after it, so the largest
// is at least 0 and the smallest at most 0 (at the stretch's first sample
// when the response never crosses to that side).
struct srs_peaks {
    srs_peak positive;
    srs_peak negative;
};

struct srs_line {
    double fn = 0.0;
    srs_peaks primary;    // at the record's samples
    srs_peaks residual;   // from the last on, the base at rest
};

// The maximax: the largest magnitude of a frame's peaks, and of both.
double maximax(const srs_peaks& p);
double maximax(const srs_line& l);

// The positive and the negative peak over both frames: each the larger
// of the primary's and the residual's (the primary's on a tie).
srs_peaks overall(const srs_line& l);

class srs_bank {
public:
    srs_bank();
    ~srs_bank();
    srs_bank(const srs_bank&) = delete;
    srs_bank& operator=(const srs_bank&) = delete;

    // Sizes every buffer for s (srs_check's failure when it is refused);
    // a bank set up is also started (start(0, 0)).
    failure setup(const srs_setup& s);
    // A stretch begins, from rest, with the run's sample `first` at time t0.
    void start(std::int64_t first, double t0);
    // The stretch's next n samples.
    void block(const float* a, std::int32_t n);

    // block() in its steps, for a caller that runs the oscillators on
    // several threads: take() passes samples on (after the start's offset,
    // and upsampled) to the oscillators' buffer, as many as it has room for
    // (their count); once it is full(), run() over every group of
    // oscillators (each group's lanes on their own: groups run at once on
    // several threads give the bits of one run in order), then advance().
    std::int32_t take(const float* a, std::int32_t n);
    bool full() const;
    std::size_t groups() const;
    void run(std::size_t g0, std::size_t g1);
    void advance();
    // (finish() runs what is left: the buffer not yet full, a pretrigger
    // longer than the stretch, the upsampler's last outputs.)

    // The stretch ended: its spectrum, one line per natural frequency in the
    // order given, into out (sized by setup; no allocation when out already
    // holds as many). A failure when a response is not finite (an input
    // sample that is not, or one too large for it).
    failure finish(std::vector<srs_line>& out);

    const srs_setup& setup_of() const { return s_; }

private:
    struct impl;
    void drain();
    srs_setup s_;
    std::unique_ptr<impl> m_;
};

// ---- Stretches and channels ----------------------------------------------

// Several stretches of one channel (a record split at its gaps, each started
// from rest): for each natural frequency the largest positive and the
// smallest negative of each frame over the stretches, with the sample and
// time of the one kept (the earlier on a tie). into and from hold the same
// frequencies.
void srs_merge(std::vector<srs_line>& into, const std::vector<srs_line>& from);

// Several channels (a triaxial record): per natural frequency, their worst
// case (envelope: the largest maximax, with the channel it came from) and
// the root-sum-square of their maximax values.
struct srs_combined {
    double fn = 0.0;
    double envelope = 0.0;
    int channel = 0;   // the channel of the envelope (the first on a tie)
    double srss = 0.0;
};
void srs_combine(const std::vector<const std::vector<srs_line>*>& channels, std::vector<srs_combined>& out);

}  // namespace spectrel
