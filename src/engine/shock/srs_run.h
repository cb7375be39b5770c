// The shock response spectrum of a run whose sample rate is known only once
// its samples come: the natural frequencies are set from the first
// stretch's sample interval, as the segment pass found it (the same
// interval every later stretch keeps), and the banks set up then, before
// that stretch's first sample. A failure of that setup (a band that holds no
// frequency, one at or above half the rate or with too few samples per
// cycle) is kept and every later sample ignored: the front end tells it as
// the input's failure before it hands out anything.
#pragma once

#include "engine/failure.h"
#include "engine/pipeline.h"
#include "engine/shock/event.h"
#include "engine/shock/srs_consumer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spectrel {

// What the spectrum is asked for, before the rate is known: the
// natural frequencies as a band at 1/octave spacing (lo, hi as srs_band
// takes them: 0 for its default edge), or as a list (fn not empty), and the
// pretrigger of the mean start in seconds.
struct srs_request {
    srs_type type = srs_type::absolute_acceleration;
    double q = 10.0;
    int octave = 12;
    double lo = 0.0;
    double hi = 0.0;
    std::vector<double> fn;
    srs_start start = srs_start::rest;
    double pretrigger = 0.0;   // seconds, with mean
    srs_event_request event;   // on: the span of the shock alone (engine/shock/event.h)
};

// The most natural frequencies a run takes: each costs a section's work per
// sample of each channel, and a band of more (--srs-band 1e-9:1000 at 1/96
// octave) is a mistake, not a spectrum.
constexpr std::size_t srs_most_frequencies = 10000;
// The most samples of a pretrigger (--srs-start mean) held, a channel, until
// their mean is known: 4 bytes each, as the event's ring.
constexpr std::int64_t srs_most_pretrigger = std::int64_t{1} << 20;

// The setup of rq at sample rate fs: its frequencies and the pretrigger in
// samples (rounded to the nearest, at least 1); srs_band's or srs_check's
// failure when it is refused, or one when there are more than
// srs_most_frequencies.
failure srs_setup_of(const srs_request& rq, double fs, srs_setup& s);

class srs_run final : public sample_consumer {
public:
    explicit srs_run(const srs_request& rq) : rq_(rq), direct_(*this) {}
    srs_run(const srs_run&) = delete;
    srs_run& operator=(const srs_run&) = delete;

    void begin(int channels) override;
    void stretch(std::int64_t first, double t0, double dt) override;
    void block(int ch, std::int64_t first, const float* a, std::int32_t n) override;
    void stretch_end(std::int64_t left) override;
    void end(bool whole) override;

    // After the run: whether the banks were set up, their setup (its fs
    // and frequencies), the first failure (of the setup, or the banks'),
    // and the banks' results.
    bool set() const { return set_; }
    const srs_setup& setup() const { return s_; }
    const failure& fail() const { return fail_ ? fail_ : c_.fail(); }
    const srs_consumer& spectra() const { return c_; }
    // With rq.event.on: the span found (its figures once the run ended).
    const srs_event_span& event() const { return gate_.span(); }

private:
    // The banks told directly: every sample, or with the event gate the
    // span's alone.
    struct direct final : sample_consumer {
        explicit direct(srs_run& r) : run(r) {}
        void begin(int) override {}
        void stretch(std::int64_t first, double t0, double dt) override { run.to_stretch(first, t0, dt); }
        void block(int ch, std::int64_t first, const float* a, std::int32_t n) override
        {
            run.to_block(ch, first, a, n);
        }
        void stretch_end(std::int64_t left) override { run.to_stretch_end(left); }
        void end(bool) override {}
        srs_run& run;
    };
    void to_stretch(std::int64_t first, double t0, double dt);
    void to_block(int ch, std::int64_t first, const float* a, std::int32_t n);
    void to_stretch_end(std::int64_t left);

    srs_request rq_;
    direct direct_;
    event_gate gate_;
    srs_setup s_;
    srs_consumer c_;
    int channels_ = 0;
    bool set_ = false;
    failure fail_;
};

}  // namespace spectrel
