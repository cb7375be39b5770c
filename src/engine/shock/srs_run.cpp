// The shock response spectrum set up from the run's first stretch.
#include "engine/shock/srs_run.h"

#include <cmath>
#include <cstdio>

namespace spectrel {

// Turns a request into a bank setup once the sample rate is known, and passes the run's samples on
// to the banks in c_. Without an event the calls go straight to the to_ methods; with one they go
// through gate_, which reaches the same methods by way of direct_. The first stretch that arrives
// there sets up c_, and set_ and fail_ then decide whether later calls get through.
failure srs_setup_of(const srs_request& rq, double fs, srs_setup& s)
{
    s = srs_setup{};
    s.type = rq.type;
    s.q = rq.q;
    s.fs = fs;
    s.start = rq.start;
    // A list of frequencies wins over the band: octave, lo and hi are then not read.
    if (rq.fn.empty()) {
        if (failure f = srs_band(fs, rq.octave, rq.lo, rq.hi, s.fn)) return f;
    } else {
        s.fn = rq.fn;
    }
    if (s.fn.size() > srs_most_frequencies)
        return fail_text("the shock response spectrum would have " + std::to_string(s.fn.size()) +
                         " natural frequencies; at most " + std::to_string(srs_most_frequencies) +
                         " are taken (a narrower band or a coarser octave)");
    s.upsample = srs_upsample_factor(fs, s.fn);
    if (rq.start == srs_start::mean) {
        const double n = std::round(rq.pretrigger * fs);
        // Bounded before the cast, since converting a double beyond the integer's range is
        // undefined. 0.01 s at 51200 samples/s gives 512; 0.00001 s at 1000 rounds to 0 and
        // becomes 1. The upper bound is still far above srs_most_pretrigger, so such a request is
        // refused below.
        s.pretrigger = n < 1.0 ? 1 : n > 9e15 ? std::int64_t{9000000000000000} : static_cast<std::int64_t>(n);
        if (s.pretrigger > srs_most_pretrigger) {
            char t[256];
            std::snprintf(t, sizeof t,
                          "--pretrigger: %.6g s is %.0f samples at %.6g samples/s; at most %lld are held (a shorter "
                          "T)",
                          rq.pretrigger, n, fs, static_cast<long long>(srs_most_pretrigger));
            return fail_text(t);
        }
    }
    return srs_check(s);
}

void srs_run::begin(int channels)
{
    // Kept because c_ can be begun only after its setup, in to_stretch.
    channels_ = channels;
    set_ = false;
    fail_ = {};
    if (rq_.event.on) {
        gate_.setup(rq_.event, direct_);
        gate_.begin(channels);
    }
}

void srs_run::stretch(std::int64_t first, double t0, double dt)
{
    if (rq_.event.on) {
        if (!(dt > 0.0) && !fail_) {
            fail_ = fail_text("the shock response spectrum: the first stretch of the record is shorter than a "
                              "segment, so its sample rate is not known when its samples come");
            return;
        }
        // The setup checked at once: a band refused is told as such, not
        // as a shock not found.
        if (!set_ && !fail_)
            if (failure f = srs_setup_of(rq_, 1.0 / dt, s_)) {
                fail_ = f;
                return;
            }
        // set_ is still false here: c_ is set up only when the gate passes a stretch on.
        gate_.stretch(first, t0, dt);
    } else {
        to_stretch(first, t0, dt);
    }
}

void srs_run::block(int ch, std::int64_t first, const float* a, std::int32_t n)
{
    if (fail_) return;
    if (rq_.event.on)
        gate_.block(ch, first, a, n);
    else
        to_block(ch, first, a, n);
}

void srs_run::stretch_end(std::int64_t left)
{
    if (rq_.event.on)
        gate_.stretch_end(left);
    else
        to_stretch_end(left);
}

void srs_run::end(bool whole)
{
    // The gate is asked only after a whole read, and an earlier failure is kept over its own.
    if (rq_.event.on && !fail_ && whole)
        if (failure f = gate_.fail(whole)) fail_ = f;
    if (set_) c_.end(whole);
}

void srs_run::to_stretch(std::int64_t first, double t0, double dt)
{
    if (fail_) return;
    if (!set_) {
        // Written as a negation so that a NaN interval is refused too.
        if (!(dt > 0.0)) {
            fail_ = fail_text("the shock response spectrum: the first stretch of the record is shorter than a "
                              "segment, so its sample rate is not known when its samples come");
            return;
        }
        if (failure f = srs_setup_of(rq_, 1.0 / dt, s_)) {
            fail_ = f;
            return;
        }
        if (failure f = c_.setup(s_, channels_)) {
            fail_ = f;
            return;
        }
        c_.begin(channels_);
        // Set last, so that set_ means c_ is set up and begun; a failure above leaves it false and
        // end() then skips c_.
        set_ = true;
    }
    c_.stretch(first, t0, dt);
}

void srs_run::to_block(int ch, std::int64_t first, const float* a, std::int32_t n)
{
    if (set_ && !fail_) c_.block(ch, first, a, n);
}

void srs_run::to_stretch_end(std::int64_t left)
{
    if (set_ && !fail_) c_.stretch_end(left);
}

}  // namespace spectrel
