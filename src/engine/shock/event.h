// The shock in a long record: the span where the record's envelope rises
// above a threshold, found as the samples come and passed on alone to the
// shock response spectrum's banks, in memory fixed by the time kept before
// the shock.
//
// The envelope is each channel's magnitude about its noise's mean,
// |x - mean|. The first `noise` seconds of the record are its noise before
// the shock: their mean and rms (about the mean) per channel, and the
// threshold `threshold` times that rms. From the next sample on, the first
// at which any channel's envelope is above its threshold is the onset; the
// span analysed starts `before` seconds earlier (not before the record's
// first sample: the samples before are held in a ring of that length),
// and ends `after` seconds after the last sample above a threshold, once
// that long has passed with none (or at the record's end). Only the first
// such span is analysed; a record split at its gaps is watched in its first
// stretch only.
#pragma once

#include "engine/failure.h"
#include "engine/pipeline.h"

#include <cstdint>
#include <vector>

namespace spectrel {

struct srs_event_request {
    bool on = false;
    double threshold = 10.0;   // times the noise's rms
    double noise = 0.1;        // s: the leading window of noise
    double before = 0.01;      // s kept before the onset
    double after = 0.1;        // s kept after the last sample above the threshold
};

// The most samples kept before the onset, per channel.
constexpr std::int64_t srs_event_most_before = std::int64_t{1} << 20;

struct srs_event_span {
    bool found = false;
    bool to_end = false;             // the record ended before `after` had passed
    std::int64_t noise_samples = 0;
    std::vector<double> noise_mean;  // per channel
    std::vector<double> noise_rms;
    std::vector<double> level;       // the thresholds, threshold * rms
    std::int64_t onset = 0;          // the first sample above a threshold
    int onset_channel = 0;
    std::int64_t last = 0;           // the last one
    std::int64_t first = 0;          // the span analysed: samples first .. end (inclusive)
    std::int64_t end = 0;
    double onset_time = 0.0, last_time = 0.0, first_time = 0.0, end_time = 0.0;
};

class event_gate {
public:
    // The span found is told to `inner` as one stretch (its stretch, blocks
    // and stretch_end); begin and end are the caller's to tell.
    void setup(const srs_event_request& rq, sample_consumer& inner);

    void begin(int channels);
    void stretch(std::int64_t first, double t0, double dt);
    void block(int ch, std::int64_t first, const float* a, std::int32_t n);
    void stretch_end(std::int64_t left);
    // After the run: no span found, or a record too short for its noise
    // window, is a failure (one line, naming the figures).
    failure fail(bool whole) const;
    const srs_event_span& span() const { return span_; }

private:
    enum class phase { before_record, noise, watch, event, done };
    void process(std::int64_t first, std::int32_t n);
    void open_span(std::int64_t at);
    void close_span();
    double time_of(std::int64_t i) const { return t0_ + static_cast<double>(i - first_) * dt_; }

    srs_event_request rq_;
    sample_consumer* inner_ = nullptr;
    int K_ = 0;
    phase ph_ = phase::before_record;
    std::int64_t first_ = 0;   // the first stretch's first sample
    double t0_ = 0.0, dt_ = 0.0;
    std::int64_t W_ = 1, B_ = 0, A_ = 0;
    std::vector<std::vector<float>> pending_;   // per channel, the samples of the current read
    std::int64_t pending_first_ = 0;
    std::vector<std::vector<float>> ring_;      // per channel, the last B_ samples before the current read
    std::int64_t ring_head_ = 0;
    std::vector<double> count_, mean_, m2_;     // the noise's running mean and sum of squares (Welford)
    std::vector<float> scratch_;
    bool too_long_ = false;
    srs_event_span span_;
};

}  // namespace spectrel
