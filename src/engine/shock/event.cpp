// The shock's span in a long record, found as the samples come.
#include "engine/shock/event.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace spectrel {

// Only the address of inner is kept, so it must outlive the gate's use; setup has to come before
// the samples, since open_span and process call through that pointer unchecked.
void event_gate::setup(const srs_event_request& rq, sample_consumer& inner)
{
    rq_ = rq;
    inner_ = &inner;
}

// Clears what an earlier run left, so one gate can serve several runs with the same request. The
// inner consumer's own begin is not called here.
void event_gate::begin(int channels)
{
    K_ = channels;
    ph_ = phase::before_record;
    span_ = srs_event_span{};
    pending_.assign(static_cast<std::size_t>(channels), {});
    ring_.assign(static_cast<std::size_t>(channels), {});
    count_.assign(static_cast<std::size_t>(channels), 0.0);
    mean_.assign(static_cast<std::size_t>(channels), 0.0);
    m2_.assign(static_cast<std::size_t>(channels), 0.0);
    ring_head_ = 0;
    too_long_ = false;
}

// Turns the request's seconds into sample counts, which needs the stretch's dt, and starts the
// noise phase. The first stretch also sets the origin that time_of counts from.
void event_gate::stretch(std::int64_t first, double t0, double dt)
{
    if (ph_ != phase::before_record) {
        // A later stretch (a record split at a gap): not watched.
        if (ph_ == phase::noise || ph_ == phase::watch) ph_ = phase::done;
        return;
    }
    first_ = first;
    t0_ = t0;
    dt_ = dt;
    const double fs = dt > 0.0 ? 1.0 / dt : 0.0;
    // At least two samples, as one alone has no spread about its mean. With the default request at
    // 10000 samples/s, W_ is 1000, B_ 100 and A_ 1000; a dt of 0 or less gives 2, 0 and 0.
    W_ = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::llround(rq_.noise * fs)));
    B_ = static_cast<std::int64_t>(std::llround(rq_.before * fs));
    A_ = static_cast<std::int64_t>(std::llround(rq_.after * fs));
    // Checked before the ring is allocated, so an overlong BEFORE costs no memory; phase done then
    // makes block ignore the samples, and fail reports it.
    if (B_ > srs_event_most_before) {
        too_long_ = true;
        ph_ = phase::done;
        return;
    }
    for (std::vector<float>& r : ring_) r.assign(static_cast<std::size_t>(B_), 0.0f);
    span_.noise_samples = W_;
    ph_ = phase::noise;
}

// Gathers the channels' blocks until the last channel's arrives, because the onset is judged
// across all channels at the same sample. Channel 0 must therefore come first, as it dates the
// read, and channel K_ - 1 last.
void event_gate::block(int ch, std::int64_t first, const float* a, std::int32_t n)
{
    if (ch < 0 || ch >= K_) return;
    if (ph_ == phase::before_record || ph_ == phase::done) return;
    std::vector<float>& p = pending_[static_cast<std::size_t>(ch)];
    if (p.empty()) {
        if (ch == 0) pending_first_ = first;
    }
    p.insert(p.end(), a, a + n);
    if (ch == K_ - 1) {
        // Only samples that every channel has are processed; a longer channel's surplus stays
        // pending, and pending_first_ moves on to match it.
        std::size_t n_all = p.size();
        for (const std::vector<float>& q : pending_) n_all = std::min(n_all, q.size());
        process(pending_first_, static_cast<std::int32_t>(n_all));
        for (std::vector<float>& q : pending_) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n_all));
        pending_first_ += static_cast<std::int64_t>(n_all);
    }
}

// Announces the span to the inner consumer and hands over the part of it that precedes the current
// read. The part inside the read is left to process, which sends it afterwards, so each channel's
// samples arrive in order.
void event_gate::open_span(std::int64_t at)
{
    span_.found = true;
    span_.onset = span_.last = at;
    span_.first = std::max(first_, at - B_);
    span_.onset_time = span_.last_time = time_of(at);
    span_.first_time = time_of(span_.first);
    // The stretch must be told before any block of it. With B_ 100, a read starting at 1000 and an
    // onset at 1030, the span starts at 930: 70 samples come from the ring and the rest from
    // pending_.
    inner_->stretch(span_.first, span_.first_time, dt_);
    // The samples kept before this read, from the ring.
    const std::int64_t from_ring = pending_first_ - span_.first;
    // Also the way out when B_ is 0, before the modulo by B_ below.
    if (from_ring <= 0) return;
    scratch_.resize(static_cast<std::size_t>(from_ring));
    for (int k = 0; k < K_; ++k) {
        const std::vector<float>& r = ring_[static_cast<std::size_t>(k)];
        // from_ring is at most B_, since the onset is not before the current read; adding 2 * B_
        // thus keeps the dividend positive, and the remainder is a valid index.
        for (std::int64_t j = 0; j < from_ring; ++j) {
            // ring_head_ is where the next sample goes: the oldest of B_.
            const std::int64_t pos = (ring_head_ - from_ring + j + 2 * B_) % B_;
            scratch_[static_cast<std::size_t>(j)] = r[static_cast<std::size_t>(pos)];
        }
        inner_->block(k, span_.first, scratch_.data(), static_cast<std::int32_t>(from_ring));
    }
}

void event_gate::close_span()
{
    span_.end_time = time_of(span_.end);
    inner_->stretch_end(0);
    ph_ = phase::done;
}

// Runs the phases sample by sample over one read, noting in lo and hi which part belongs to the
// span, then forwards that part as one block per channel. A single read can finish the noise, open
// the span and close it.
void event_gate::process(std::int64_t first, std::int32_t n)
{
    if (n <= 0) return;
    // -1 means that nothing is to be forwarded yet; a span already open takes the read from its
    // first sample.
    std::int64_t lo = ph_ == phase::event ? first : -1;
    std::int64_t hi = first + n;   // the feed's end, exclusive
    bool closing = false;
    for (std::int32_t q = 0; q < n && !closing; ++q) {
        const std::int64_t i = first + q;
        switch (ph_) {
        case phase::noise: {
            for (int k = 0; k < K_; ++k) {
                const std::size_t c = static_cast<std::size_t>(k);
                const double x = static_cast<double>(pending_[c][static_cast<std::size_t>(q)]);
                count_[c] += 1.0;
                // Welford's update: d uses the mean before this sample and the m2_ step the mean
                // after it, so the order of these lines matters. It avoids subtracting two large
                // sums when the offset is large.
                const double d = x - mean_[c];
                mean_[c] += d / count_[c];
                m2_[c] += d * (x - mean_[c]);
            }
            // Channels advance together, so channel 0's count stands for all. The W_-th sample
            // still belongs to the noise; watching starts with the next.
            if (static_cast<std::int64_t>(count_[0]) == W_) {
                span_.noise_mean = mean_;
                span_.noise_rms.resize(static_cast<std::size_t>(K_));
                span_.level.resize(static_cast<std::size_t>(K_));
                for (int k = 0; k < K_; ++k) {
                    const std::size_t c = static_cast<std::size_t>(k);
                    span_.noise_rms[c] = std::sqrt(m2_[c] / count_[c]);
                    span_.level[c] = rq_.threshold * span_.noise_rms[c];
                }
                ph_ = phase::watch;
            }
            break;
        }
        case phase::watch:
        case phase::event: {
            bool above = false;
            for (int k = 0; k < K_ && !above; ++k) {
                const std::size_t c = static_cast<std::size_t>(k);
                const double x = static_cast<double>(pending_[c][static_cast<std::size_t>(q)]);
                // Strictly above: where the noise is constant the level is 0, and the first sample
                // that differs from the mean is the onset. The lowest-numbered channel above its
                // level is recorded.
                if (std::fabs(x - span_.noise_mean[c]) > span_.level[c]) {
                    above = true;
                    if (ph_ == phase::watch) span_.onset_channel = k;
                }
            }
            if (ph_ == phase::watch) {
                if (!above) break;
                open_span(i);
                // Samples before this read have already gone out from the ring, so forwarding
                // starts no earlier than the read itself.
                lo = std::max(span_.first, first);
                ph_ = phase::event;
            }
            // Updated before the closing test, so a sample above the level at exactly last + A_
            // prolongs the span instead of ending it.
            if (above) {
                span_.last = i;
                span_.last_time = time_of(i);
            }
            if (A_ == 0) {
                // Nothing kept after: the span ends at its last sample
                // above, known at the first one that is not.
                if (!above) {
                    span_.end = i - 1;
                    hi = i;
                    closing = true;
                }
            } else if (i >= span_.last + A_) {
                // With last at 1200 and A_ 50, the span closes at 1250, that sample included.
                span_.end = i;
                hi = i + 1;
                closing = true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (lo >= 0 && hi > lo)
        for (int k = 0; k < K_; ++k)
            inner_->block(k, lo, pending_[static_cast<std::size_t>(k)].data() + (lo - first),
                          static_cast<std::int32_t>(hi - lo));
    // Closed only after the final block is forwarded, so that the inner consumer sees stretch_end
    // last.
    if (closing) {
        close_span();
        return;
    }
    // The ring keeps the last B_ samples before the next read.
    if (B_ > 0 && (ph_ == phase::noise || ph_ == phase::watch))
        for (std::int32_t q = std::max<std::int32_t>(0, n - static_cast<std::int32_t>(std::min<std::int64_t>(B_, n)));
             q < n; ++q) {
            for (int k = 0; k < K_; ++k)
                ring_[static_cast<std::size_t>(k)][static_cast<std::size_t>(ring_head_)] =
                    pending_[static_cast<std::size_t>(k)][static_cast<std::size_t>(q)];
            // The ring is filled after the loop, so open_span finds in it only samples from before
            // the current read. Once the span is open it is no longer needed.
            ring_head_ = ring_head_ + 1 == B_ ? 0 : ring_head_ + 1;
        }
}

// A span still open ends at the last sample processed, one before pending_first_. Otherwise the
// gate is done, which keeps a later stretch from being watched.
void event_gate::stretch_end(std::int64_t /*left*/)
{
    if (ph_ == phase::event) {
        // The record (its first stretch) ended inside the span.
        span_.to_end = true;
        span_.end = pending_first_ - 1;
        close_span();
    } else if (ph_ == phase::noise || ph_ == phase::watch) {
        ph_ = phase::done;
    }
}

// The order of the tests matters: an overlong BEFORE stops the gate before any noise is measured,
// so it would otherwise be reported as a short record.
failure event_gate::fail(bool /*whole*/) const
{
    char t[320];
    if (too_long_) {
        std::snprintf(t, sizeof t,
                      "--srs-event-keep: %.6g s before the shock is %lld samples at %.6g samples/s; at most %lld are "
                      "kept (a shorter BEFORE)",
                      rq_.before, static_cast<long long>(B_), dt_ > 0.0 ? 1.0 / dt_ : 0.0,
                      static_cast<long long>(srs_event_most_before));
        return fail_text(t);
    }
    if (span_.found) return {};
    // The rms values are filled only when the noise window completes, so an empty vector means the
    // record ended within it.
    if (span_.noise_rms.empty()) {
        std::snprintf(t, sizeof t,
                      "no shock found: the record is shorter than its noise window (%.6g s, %lld samples) and the "
                      "samples after it (--srs-event-noise)",
                      rq_.noise, static_cast<long long>(W_));
        return fail_text(t);
    }
    std::string levels;
    for (std::size_t k = 0; k < span_.level.size(); ++k) {
        std::snprintf(t, sizeof t, "%s%.6g", k ? ", " : "", span_.level[k]);
        levels += t;
    }
    std::snprintf(t, sizeof t,
                  "no shock found: no sample after the first %.6g s rises above %.6g times their rms (%s); a lower "
                  "--srs-event-threshold, or --start and --end",
                  rq_.noise, rq_.threshold, levels.c_str());
    return fail_text(t);
}

}  // namespace spectrel
