// The run of one analysis, from the record's source to each channel's PSD.
#include "engine/analysis.h"

#include "engine/report/confidence.h"
#include "platform/infile.h"
#include "platform/memory.h"
#include "platform/threads.h"

#include <algorithm>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace spectrel {

namespace {

// Passes the reads of another source through and tells the observer where
// the reading is, once every 65536 reads. Put in the way only when the
// observer wants to know.
class watched final : public pair_source {
public:
    watched(observer& obs, int passes) : obs_(obs), passes_(passes) {}

    void restart(pair_source& inner, int pass)
    {
        inner_ = &inner;
        pass_ = pass;
        count_ = 0;
    }
    int read(double& t, float& a) override
    {
        tick();
        return inner_->read(t, a);
    }
    int read_time(double& t) override
    {
        tick();
        return inner_->read_time(t);
    }
    fault failure() const override { return inner_->failure(); }
    std::int64_t line() const override { return inner_->line(); }
    std::int64_t offset() const override { return inner_->offset(); }
    spectrel::failure why() const override { return inner_->why(); }

private:
    void tick()
    {
        if (++count_ % 65536 == 0) obs_.progress(pass_, passes_, inner_->offset(), count_);
    }

    pair_source* inner_ = nullptr;
    observer& obs_;
    int passes_;
    int pass_ = 1;
    std::int64_t count_ = 0;
};

// Waits for the transform thread, the reading ahead and the samples in
// order on every way out of a run, so that no segment is still being added
// when the spectra are read or reused, and no sample still being told.
struct drained {
    transformer& t;
    record& rec;
    sample_feed& feed;
    ~drained()
    {
        t.finish();
        rec.finish();
        feed.finish();
    }
};

// Segments of at most this many samples are transformed where they are
// read: for them, the hand-over to the transform thread (and the wait while
// that thread finishes converting a chunk) costs more than the transform,
// and the thread converts chunks all the while instead. (The same function
// on the same values: the same bits either way.)
constexpr std::int32_t inline_transform = 8192;

// The advisor's count of the record: of a slice, the slice alone (its
// figures choose the segment); else as the record counts itself.
failure count_record(record& rec, const request& rq, workspace& ws, pair_source& src, record_figures& fig)
{
    if (rec.checks().sliced()) {
        ws.slicer.start(src, rec.checks());
        const failure f = advise(ws.slicer, fig, rq.count_cap);
        if (f.kind == fault::too_few)
            if (const failure g = ws.slicer.outside()) return g;
        return f;
    }
    return rec.count(src, fig, rq.count_cap);
}

// The pages of the channels' segments for plan p, filled at once: a page
// first touched costs a fault, which on a virtual machine makes up much of
// a short run. Where the segments use most of the span they lie in, the
// span's whole 2 MiB blocks become huge pages first: a fault apiece. (Only
// page tables change: the segments may be written meanwhile.)
void prefault_segments(const plan& p, int K, workspace& ws)
{
    const std::size_t used = sizeof(cpair) * static_cast<std::size_t>(p.nsegment) +
                             sizeof(float) * static_cast<std::size_t>(p.nkeep);
    const auto* lo = reinterpret_cast<const char*>(ws.seg[0].y);
    const auto* hi = reinterpret_cast<const char*>(ws.seg[K - 1].hold + p.nkeep);
    const auto span = static_cast<std::size_t>(hi - lo);
    if (4 * used * static_cast<std::size_t>(K) >= 3 * span)
        platform::prefault_huge(ws.seg[0].y, span);
    for (int k = 0; k < K; ++k) {
        platform::prefault(ws.seg[k].y, sizeof(cpair) * static_cast<std::size_t>(p.nsegment));
        platform::prefault(ws.seg[k].hold, sizeof(float) * static_cast<std::size_t>(p.nkeep));
    }
}

// How the segment pass reads: with the checks (in one pass always), in one
// pass (no count made first), with gaps splitting the record's stretches.
struct pass_kind {
    bool checking = false;
    bool one_pass = false;
    bool splitting = false;
    bool transforms = true;   // false: the samples alone are wanted
    bool sliced = false;   // through ws.slicer
};

// The segment pass over rows (checked as they go when `checking`): read2,
// holddat and read3 per channel (several channels read each row once and
// share it out), each segment told to the observer, and the samples each
// read adds told in order to the feed (when given); then the segment of
// every channel transformed together (where it was read, or on the
// transform thread) and given to the accumulators; tms gets each channel's
// time base. A failure of the record, as its source or the checks found
// it; in one pass a record too short for a segment, with the checks the
// count makes at its end (too_few, no_advance, longer_than_record); `whole`
// is false when the data ended in the first segment without any of them
// (nothing to hand out). With `splitting`, a gap ends a stretch and the
// next begins with a first segment of its own (the time base stays the
// first stretch's); the samples each stretch leaves at its end are added to
// dropped.
class segment_pass {
public:
    segment_pass(const plan& p, int K, pair_source& rows, const row_source& table, pass_kind how, workspace& ws,
                 observer& obs, sample_feed* feed)
        : p_(p), K_(K), several_(K > 1), rows_(rows), table_(table), how_(how), ws_(ws), obs_(obs), feed_(feed),
          listener_(obs.wants_spectra() ? &obs : nullptr),
          summarise_(obs.wants_statistics() || takes_mean(p, how))
    {
    }

    failure run(timing* tms, bool& whole, std::int64_t& dropped)
    {
        whole = true;
        tms_ = tms;
        if (several_) ws_.fan.start(rows_, table_, K_);
        // The pages the fan writes first, filled at once (the segments'
        // were, by pass_setup).
        if (several_) ws_.fan.prefault(p_.nsegment);
        for (int k = 0; k < K_; ++k) ws_.seg[k].nread = 0;
        for (bool first = true;;) {
            bool ended = false;
            if (const failure f = read_segment(first, ended)) return f;
            if (feed_) feed_->put(first, stretch_t0_, stretch_dt_, ended, ended ? ws_.seg[0].ns : 0);
            if (!ended) {
                transform_segment();
                first = false;
            } else if (how_.splitting && ws_.checker.at_gap()) {
                next_stretch(first, dropped);
                first = true;
            } else {
                return at_end(first, whole, dropped);
            }
        }
    }

private:
    // Whether the transforms take off the mean the segment's statistics
    // give (the standard convention takes each segment's own mean, of all
    // its samples).
    static bool takes_mean(const plan& p, pass_kind how)
    {
        return how.transforms && p.mean == mean_removal::remove && p.conv != convention::standard;
    }

    // One segment of every channel read (the first of a stretch, or the
    // next): ended when the data ended before it was full.
    failure read_segment(bool first, bool& ended)
    {
        if (several_) ws_.fan.fill(first ? p_.nsegment : p_.nstep);
        for (int k = 0; k < K_; ++k) {
            pair_source& chan = several_ ? ws_.fan.channel(k) : rows_;
            segment& seg = ws_.seg[k];
            timing later;
            timing& tk = timed_ ? later : tms_[k];
            const read_result x = first ? read2(chan, p_, seg, tk, summarise_) : read3(chan, p_, seg, summarise_);
            if (x.fscanf_error && k == 0) obs_.no_first_value();
            if (const failure f = read_failure(x, k)) return f;
            holddat(p_, seg);
            // The samples this read added, before the transform works on them.
            if (feed_) feed_->add(k, &seg.y[first ? 0 : p_.nkeep].re, 2, seg.ns);
            if (first && k == 0) {
                stretch_t0_ = tk.time1;
                stretch_dt_ = tk.dt;
            }
            if (x.end) {
                ended = true;
                if (!first) obs_.end_of_data(k, seg, p_);
                continue;
            }
            if (first && k == 0) {
                t0_ = tk.time1;
                dt_ = tk.dt;
                in_stretch_ = 0;
            }
            if (first && k == K_ - 1) timed_ = true;
            obs_.segment_read(k, navg_ + 1, seg, tms_[k]);
            ys_[k] = seg.y;   // seg.y is read afresh by read3
            aves_[k] = seg.ave;
        }
        return {};
    }

    // A failure of channel k's read, as the checks or the read found it.
    failure read_failure(const read_result& x, int k) const
    {
        const checked_pairs& c = ws_.checker;
        if (how_.checking && c.status() != fault::none) {
            failure f = fail_at(c.status(), c.sample(), c.fail_line());
            f.x = c.step();
            f.y = c.interval();
            return f;
        }
        failure f = x.fail;
        if (f.kind == fault::amplitude_not_finite) f.detail = k;
        return f;
    }

    // The segment of every channel transformed, where it was read or on the
    // transform thread, and added to the accumulators.
    void transform_segment()
    {
        ++navg_;
        const double t = t0_ + static_cast<double>(in_stretch_ * p_.nstep) * dt_;
        ++in_stretch_;
        if (!how_.transforms) return;
        if (p_.nsegment <= inline_transform)
            segment_spectra(p_, ws_.tb, K_, ys_, aves_, navg_, t, ws_.acc, listener_);
        else
            ws_.fourier.submit(p_, ws_.tb, K_, ys_, aves_, navg_, t, ws_.acc, listener_);
    }

    // The stretch ended at a gap: what it read of a segment is left, and
    // the next stretch begins with a first segment.
    void next_stretch(bool first, std::int64_t& dropped)
    {
        dropped += ws_.seg[0].ns;
        if (first) longest_ = std::max<std::int64_t>(longest_, ws_.seg[0].ns);
        ws_.checker.next_stretch();
        if (several_) ws_.fan.start(rows_, table_, K_);
    }

    // The data ended (in the first segment of a stretch when `first`).
    failure at_end(bool first, bool& whole, std::int64_t& dropped)
    {
        if (how_.splitting && (!first || timed_)) dropped += ws_.seg[0].ns;
        if (!first || timed_) return {};
        // The count found enough samples: the record changed since.
        if (!how_.one_pass) return fail_with(fault::first_segment_short);
        const checked_pairs& c = ws_.checker;
        if (how_.splitting && c.stretches() > 1) {
            failure g = fail_with(fault::no_whole_stretch, c.stretches());
            g.extra = std::max<std::int64_t>(longest_, ws_.seg[0].ns);
            return g;
        }
        // In one pass a short record shows here.
        whole = false;
        const std::int64_t n = c.count();
        if (n < 2) {
            if (how_.sliced)
                if (const failure g = ws_.slicer.outside()) return g;
            return fail_with(fault::too_few);
        }
        if (c.last_time() == c.first_time()) return fail_with(fault::no_advance);
        return fits(p_.nsegment, n);
    }

    const plan& p_;
    const int K_;
    const bool several_;
    pair_source& rows_;
    const row_source& table_;
    const pass_kind how_;
    workspace& ws_;
    observer& obs_;
    sample_feed* const feed_;
    spectrum_listener* const listener_;
    const bool summarise_;          // each segment's statistics made as it is read
    timing* tms_ = nullptr;
    std::int32_t navg_ = 0;         // segments of every channel handed to the transform
    cpair* ys_[max_channels] = {};
    double aves_[max_channels] = {};
    bool timed_ = false;            // the first segment has set the time base
    std::int64_t longest_ = 0;      // the longest stretch too short for a segment
    double t0_ = 0.0;               // the stretch's first time, and its step
    double dt_ = 0.0;
    std::int64_t in_stretch_ = 0;   // segments of the stretch so far
    double stretch_t0_ = 0.0;       // the same as the feed tells them (dt 0 in a stretch too short)
    double stretch_dt_ = 0.0;
};

// The weighting asked, with the run's bins and window.
weighting run_weighting(const outcome& r, const weighting& asked)
{
    weighting w = asked;
    w.bin_hz = r.fs / r.p.nsegment;
    w.window = r.p.window;
    return w;
}

// The sums of nave segments scaled into out, as the run's convention says.
psd_summary scaled_sums(const outcome& r, const double* sums, std::int32_t nave, double* out)
{
    const plan& p = r.p;
    return p.conv == convention::standard ? psd_standard_scaled(sums, nave, p.nsegment, r.fs, r.sumw2, out)
                                          : psd_scaled(sums, nave, p.nsegment, r.tm.df, out);
}

// Lines of a PSD formatted at a time, where they are handed out as they are
// formatted.
constexpr std::int32_t text_chunk = 512;

// Channels whose text may be formatted ahead of the one being handed out.
constexpr int text_slots = 3;

// Several channels' PSD lines, formatted on two threads: the transform
// thread (run) formats the frequency fields, which every channel's lines
// share, and then the channels in turn, up to text_slots ahead of the one
// the caller hands out; the caller (take) formats the channel it needs next
// itself when the thread has not taken it yet. Either way a channel's text
// has the same bytes.
class channel_texts final : public side_task {
public:
    channel_texts(const psd_summary* sums, int K, frequency_field* fields, char* text, std::size_t slot)
        : sums_(sums), K_(K), fields_(fields), text_(text), slot_(slot)
    {
    }

    void run() override
    {
        frequency_fields(sums_[0], fields_);
        std::unique_lock<std::mutex> lk(mu_);
        fields_ready_ = true;
        for (;;) {
            cv_.wait(lk, [this] { return next_ >= K_ || next_ < released_ + text_slots; });
            if (next_ >= K_) return;
            format(next_++, lk);
        }
    }

    // Channel k's text (after channel k-1's was released): its bytes from
    // the return, len of them.
    const char* take(int k, std::size_t& len)
    {
        std::unique_lock<std::mutex> lk(mu_);
        while (!done_[k]) {
            if (next_ == k)
                format(next_++, lk);
            else
                cv_.wait(lk);
        }
        len = len_[k];
        return slot(k);
    }

    // Channel k's text is handed out: its room is free for another.
    void release(int k)
    {
        {
            const std::lock_guard<std::mutex> lk(mu_);
            released_ = k + 1;
        }
        cv_.notify_all();
    }

    // No channel is formatted from now on (the one being formatted is
    // finished).
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lk(mu_);
            next_ = K_;
        }
        cv_.notify_all();
    }

private:
    char* slot(int k) const { return text_ + slot_ * static_cast<std::size_t>(k % text_slots); }

    // Formats channel k unlocked (lk held on entry and on return).
    void format(int k, std::unique_lock<std::mutex>& lk)
    {
        const psd_summary& sum = sums_[k];
        const frequency_field* fields = fields_ready_ && same_frequencies(sum, sums_[0]) ? fields_ : nullptr;
        lk.unlock();
        const std::size_t len = psd_text(sum, 0, sum.nlines, fields, slot(k));
        lk.lock();
        len_[k] = len;
        done_[k] = true;
        cv_.notify_all();
    }

    const psd_summary* sums_;
    int K_;
    frequency_field* fields_;
    char* text_;
    std::size_t slot_;   // bytes of room per channel

    std::mutex mu_;
    std::condition_variable cv_;
    bool fields_ready_ = false;
    int next_ = 0;       // the next channel to format
    int released_ = 0;   // channels handed out
    bool done_[max_channels] = {};
    std::size_t len_[max_channels] = {};
};

// Each channel's PSD told to the observer in turn: psd_open, its lines,
// psd_done. Several channels of many lines are formatted on both threads
// (channel_texts) when the transform's hand-over, idle now and touched
// already, has the room for their texts and frequency fields (fresh
// storage for them would raise the run's peak memory by megabytes, and
// touching it costs a page fault a page); else the lines are formatted a
// chunk at a time as they are told.
void tell_psds(const psd_summary* sums, int K, const outcome& r, workspace& ws, observer& obs)
{
    std::int32_t nlines = 0;
    for (int k = 0; k < K; ++k) nlines = std::max(nlines, sums[k].nlines);
    const std::size_t slot = psdline_cap * static_cast<std::size_t>(nlines);
    const std::size_t text_bytes = slot * text_slots;
    const std::size_t fields_size = sizeof(frequency_field) * static_cast<std::size_t>(nlines);
    char* text = K > 1 && nlines > 4 * text_chunk
                     ? static_cast<char*>(ws.fourier.idle_room(text_bytes + fields_size))
                     : nullptr;
    if (text) {
        // The texts, then the frequency fields (slot is a multiple of 16).
        auto* fields = reinterpret_cast<frequency_field*>(text + text_bytes);
        channel_texts texts(sums, K, fields, text, slot);
        // The thread lets go of the texts on every way out.
        struct stopped {
            channel_texts& t;
            transformer& f;
            ~stopped()
            {
                t.stop();
                f.finish();
            }
        } const guard{texts, ws.fourier};
        ws.fourier.assist(texts);
        for (int k = 0; k < K; ++k) {
            std::size_t len = 0;
            const char* t = texts.take(k, len);
            if (obs.psd_open(k, r)) {
                obs.psd_text(t, len);
                obs.psd_done(k, sums[k]);
            }
            texts.release(k);
        }
        return;
    }
    char chunk[psdline_cap * text_chunk];
    for (int k = 0; k < K; ++k) {
        if (!obs.psd_open(k, r)) continue;
        for (std::int32_t from = 0; from < sums[k].nlines; from += text_chunk) {
            const std::int32_t to = std::min(sums[k].nlines, from + text_chunk);
            obs.psd_text(chunk, psd_text(sums[k], from, to, nullptr, chunk));
        }
        obs.psd_done(k, sums[k]);
    }
}

// Whether a channel's transforms were subnormal floats, where single
// precision holds fewer digits the smaller the value: the mean of its
// lines' power below the square of the least normal float. Amplitudes that
// small were already rounded to a few digits when they were read, and the
// window, the butterflies and the 1/n of every segment round them again.
// (A power of 0 is exact: a channel of zeros, or of a constant less its
// mean.)
bool below_normal_floats(const double* power, std::size_t L, std::int32_t nave)
{
    double s = 0.0;
    for (std::size_t q = 0; q < L; ++q) s += power[q];
    const double least = wide(std::numeric_limits<float>::min());
    return s > 0.0 && s / (static_cast<double>(L) * nave) < least * least;
}

// Each channel's PSD, scaled (and weighted, as asked) and found finite
// before any is handed out: a PSD of infinities and NaNs (amplitudes too
// large for the transform, or a weighting that takes the lines beyond
// double's range, either way) fails the run, with nothing written; so do
// amplitudes too small for the transform in single precision. The
// run's one sample rate fs: the record's given or told rate, else the
// whole record's (N - 1) / (last time - first time), or with gaps split or
// joined the stretches' own (their intervals over their spans, the gaps
// left out); the standard convention scales by it, and the integrals divide
// by the bins' true frequencies k fs / n in both conventions.
failure hand_out(outcome& r, double fs, int K, workspace& ws, observer& obs, const request& rq)
{
    const plan& p = r.p;
    r.fs = fs;
    if (p.conv == convention::standard) r.sumw2 = sum_of_squares(p.window, p.nsegment, ws.tb);
    const double sumw2 = r.sumw2;
    const weighting w = run_weighting(r, rq.w);
    const accumulators& acc = ws.acc;
    const std::size_t L = static_cast<std::size_t>(acc.lines());
    ws.lines.resize(L * static_cast<std::size_t>(K));
    if (rq.max_hold) ws.held.resize(L * static_cast<std::size_t>(K));
    const auto scaled = [&r](const double* sums, std::int32_t nave, double* out) {
        return scaled_sums(r, sums, nave, out);
    };
    psd_summary sums[max_channels];
    for (int k = 0; k < K; ++k) {
        if (below_normal_floats(acc.power(k), L, acc.nave())) return fail_with(fault::too_small, k);
        double* out = ws.lines.data() + L * static_cast<std::size_t>(k);
        sums[k] = scaled(acc.power(k), acc.nave(), out);
        const bool scaled_finite = psd_finite(sums[k]);
        std::int32_t lost = 0;
        if (w.any()) sums[k] = weighted(sums[k], out, w, &lost);
        if (!psd_finite(sums[k])) return fail_with(scaled_finite ? fault::scaled_too_large : fault::overflow, k);
        if (lost > 0) {
            failure f = fail_with(fault::scaled_too_small, k);
            f.extra = lost;
            return f;
        }
        if (rq.max_hold) {
            // Each line's largest single-segment PSD: the same scaling of
            // one segment's power.
            double* top = ws.held.data() + L * static_cast<std::size_t>(k);
            psd_summary h = scaled(acc.peak(k), 1, top);
            if (w.any()) h = weighted(h, top, w);
            if (!psd_finite(h)) return fail_with(fault::scaled_too_large, k);
            sums[k].held = top;
        }
        r.trend[k] = reverse_arrangements(acc.trend(k), rq.trend_alpha);
    }
    tell_psds(sums, K, r, ws, obs);
    if (p.conv != convention::standard) return {};
    const double dof = welch_dof(acc.nave(), p.window, overlap_of(p));
    // The figures of each pair cover the profile's or --band's band, else
    // the input's own (from --fmin, when given).
    for (int q = 0; q < static_cast<int>(acc.pairs().size()); ++q)
        obs.cross_done(q, cross_spectrum(acc, q, p, fs, sumw2, w.gain, dof, w.band_low, w.band_high));
    return {};
}


// A table's header, its units line and its columns told to the observer;
// false (with r.fail) when the columns asked could not be settled or the
// first row is wrong: nothing is named or written after it.
bool tell_table(const record& rec, observer& obs, outcome& r)
{
    obs.table_header(rec.header());
    if (!rec.units().empty()) obs.table_units(rec.units());
    if (const failure f = rec.columns_fail()) {
        r.fail = f;
        return false;
    }
    if (rec.columns_known()) {
        const int K = rec.channels();
        int acols[max_channels];
        for (int k = 0; k < K; ++k) acols[k] = rec.amplitude_column(k);
        obs.table_columns(rec.time_column(), acols, K);
    }
    return true;
}

// The storage of the segment pass for plan p and K channels (pass_setup)
// and the transform thread's hand-over (`cheap`: reading costs little next
// to the transforms, so the reading thread shares them; and the thread
// readies the storage while the first segment is read).
void set_up_pass(const plan& p, int K, bool cheap, const request& rq, workspace& ws, observer& obs)
{
    const bool handed = p.nsegment > inline_transform;
    if (handed) ws.fourier.prepare(p, K, cheap);
    pass_setup& s = ws.setup;
    s.p = p;
    s.K = K;
    s.what.max_hold = rq.max_hold;
    s.what.pairs = obs.cross_pairs();
    s.held = rq.max_hold;
    s.ws = &ws;
    if (cheap && handed)
        ws.fourier.assist(s);
    else
        s.run();
}

// The record's figures as the segment pass found them: with the checks, its
// samples, time span, uneven steps and stretches; the samples before a
// slice, the lines skipped, and where the data ended at text.
void take_pass_figures(record& rec, const pass_kind& how, const workspace& ws, outcome& r)
{
    const record_checks& checks = rec.checks();
    const checked_pairs& c = ws.checker;
    if (how.checking) {
        r.rec.samples = c.count();
        r.rec.t_first = c.first_time();
        r.rec.t_last = c.last_time();
        r.read.uneven = c.uneven();
        r.read.first_uneven_line = c.first_uneven_line();
        if (how.splitting) r.read.stretches = c.stretches();
    }
    if (checks.sliced()) r.read.samples_before = ws.slicer.before();
    if (checks.skip_text) {
        r.read.lines_skipped = rec.lines_skipped();
        r.read.first_skipped_line = rec.first_skipped_line();
    }
    r.read.ended_at_text = rec.ended_at_text();
    if (r.read.ended_at_text && checks.stop_at_text) {
        r.read.end_line = rec.end_line();
        r.read.lines_unread = rec.lines_left();
    }
}

// The run's one sample rate: the record's given or told rate, else with
// gaps split the stretches' own, else (N - 1) / (last time - first time).
double run_rate(const record& rec, bool checking, const workspace& ws, const outcome& r)
{
    if (rec.rate() > 0.0) return rec.rate();
    if (checking && rec.checks().even && ws.checker.stretches() > 1) return ws.checker.even_rate();
    return static_cast<double>(r.rec.samples - 1) / (r.rec.t_last - r.rec.t_first);
}

// The steps of one run over an opened record, as analyse_opened takes them
// in turn; each that ends the run says so (false), with r.fail or
// r.stopped set.
class run_steps {
public:
    run_steps(record& rec, const request& rq, workspace& ws, observer& obs)
        : rec_(rec), rq_(rq), ws_(ws), obs_(obs), shower_(obs, rq.p.nsegment != 0 ? 1 : 2)
    {
        const record_checks& checks = rec.checks();
        how_.one_pass = rq.p.nsegment != 0;
        // Every time used is checked as it goes by: in one pass always, and
        // in two passes when the record's own checks are asked for (the
        // count stops at its cap, the analysis does not).
        how_.checking = how_.one_pass || checks.lines || checks.even;
        how_.splitting = how_.checking && checks.split_gaps && checks.even;
        how_.transforms = !rq.samples_only;
        how_.sliced = checks.sliced();
        r.channels = rec.channels();
    }

    outcome r;

    bool one_pass() const { return how_.one_pass; }
    bool stop()
    {
        r.stopped = true;
        return false;
    }

    // The source, from the start of the record (read ahead for the segment
    // pass when that comes first). A table's header is read now, so that
    // the front end can name its outputs after it.
    bool start()
    {
        base_ = &rec_.start(how_.one_pass, &ws_.fourier);
        if (rec_.by_columns() && !tell_table(rec_, obs_, r)) return false;
        watch(*base_, 1);
        return true;
    }

    // The count, the plan the observer chooses from it, and the record
    // started again for the segment pass.
    bool count(plan& p)
    {
        record_figures& fig = r.rec.fig;
        if (const failure f = count_record(rec_, rq_, ws_, *src_, fig)) {
            r.fail = failing(f);
            return false;
        }
        r.rec.counted = true;
        r.rec.samples = fig.N;
        r.rec.t_first = fig.t_first;
        r.rec.t_last = fig.t_last;
        if (!obs_.counted(fig, p)) return stop();
        r.p = p;
        if (const failure g = fits(p.nsegment, fig.N)) {
            r.fail = g;
            return false;
        }
        // A record of frames counted from its header has not been read
        // (a slice of it has: its count read it through).
        const bool unread = rec_.counted_from_header() && !rec_.checks().sliced();
        watch(unread ? *base_ : rec_.start(true, &ws_.fourier), 2);
        return true;
    }

    // The segment pass, through the slice and the checks; in one pass the
    // times are checked, and the record's figures taken, as the samples go
    // by. The samples in order go to the request's consumer meanwhile.
    bool segments(const plan& p)
    {
        const record_checks& checks = rec_.checks();
        pair_source* rows = src_;
        if (checks.sliced()) {
            ws_.slicer.start(*rows, checks);
            rows = &ws_.slicer;
        }
        if (how_.checking) {
            ws_.checker.start(*rows, checks, p.nsegment);
            rows = &ws_.checker;
        }
        sample_feed* feed = rq_.in_order ? &ws_.feed : nullptr;
        if (feed) feed->begin(*rq_.in_order, r.channels, p.nsegment);
        timing tms[max_channels];
        bool whole = true;
        segment_pass pass(p, r.channels, *rows, rec_.rows(), how_, ws_, obs_, feed);
        const failure f = pass.run(tms, whole, r.read.samples_dropped);
        if (feed) feed->end(!f && whole);
        if (f) {
            // A record too short for a segment in one pass is not a change
            // of the file.
            r.fail = whole ? failing(f) : f;
            return false;
        }
        if (!whole) return false;
        r.tm = tms[0];
        ws_.fourier.finish();
        take_pass_figures(rec_, how_, ws_, r);
        return true;
    }

    // The record changed while it was read: the count and the pass disagree
    // (below the count's cap), or its size or time stamp moved. (A slice is
    // not read to the record's end, and stretches leave samples unread into
    // segments: the count's figure cannot be compared then.)
    bool unchanged()
    {
        const bool all_read = !rec_.checks().sliced() && !how_.splitting;
        const bool short_count = all_read && r.rec.counted && r.rec.fig.N < rq_.count_cap;
        const bool changed =
            !rec_.read_once() && ((short_count && ws_.seg[0].nread != r.rec.fig.N) || rec_.changed());
        if (changed) r.fail = fail_with(fault::changed);
        return !changed;
    }

    double rate() const { return run_rate(rec_, how_.checking, ws_, r); }

private:
    // The reads of the pass come from s, through the progress when the
    // observer wants it.
    void watch(pair_source& s, int pass)
    {
        shower_.restart(s, pass);
        src_ = obs_.wants_progress() ? static_cast<pair_source*>(&shower_) : &s;
    }

    // The record must be the same one in both passes, and from the first
    // read to the last: its size and time stamp when it was opened are
    // compared at the end (a pipe has none). With the record's checks, a
    // failure of a file that changed while it was read is that change,
    // whatever it looked like (a line cut short, a sample gone).
    failure failing(const failure& f) const
    {
        if (rec_.checks().lines && f.kind != fault::changed && rec_.changed()) return fail_with(fault::changed);
        return f;
    }

    record& rec_;
    const request& rq_;
    workspace& ws_;
    observer& obs_;
    pass_kind how_;
    watched shower_;
    pair_source* base_ = nullptr;
    pair_source* src_ = nullptr;
};

}  // namespace

void pass_setup::run()
{
    prefault_segments(p, K, *ws);
    make_tables(p.nsegment, ws->tb);
    ws->acc.setup(p, K, what);
    const std::size_t size = static_cast<std::size_t>(ws->acc.lines()) * static_cast<std::size_t>(K);
    ws->lines.resize(size);
    if (held) ws->held.resize(size);
    if (p.nsegment > inline_transform) ws->fourier.touch();
}

psd_summary segment_psd(const outcome& run, const weighting& w, const double* power, double* out)
{
    const psd_summary sum = scaled_sums(run, power, 1, out);
    const weighting rw = run_weighting(run, w);
    return rw.any() ? weighted(sum, out, rw) : sum;
}

failure fits(std::int32_t n, std::int64_t N)
{
    return n > N ? fail_with(fault::longer_than_record, N) : failure{};
}

outcome analyse(const record_input& in, const request& rq, workspace& ws, observer& obs)
{
    outcome r;
    // A run that finds no memory for its buffers, or no thread to start,
    // fails as a run that cannot go on does: with its failure, which the
    // front end reports (the threads of the run are done with it by then).
    try {
        record rec = open_record(in, ws.readers);
        if (rec.fail()) {
            r.fail = rec.fail();
            return r;
        }
        r = analyse_opened(rec, rq, ws, obs);
    } catch (const std::bad_alloc&) {
        r = outcome{};
        r.fail = fail_no_memory();
    } catch (const std::system_error& e) {
        r = outcome{};
        r.fail = fail_text(std::string("the system refused the analysis a thread: ") + e.what());
    }
    // libsndfile lets go of the stream now, before the caller closes it.
    close_input(ws.readers);
    return r;
}

// The order of a run: opened, the first pass started (a table's header
// told), the count and the plan from it (two passes), ready, the segment
// pass, the record unchanged, the PSDs handed out.
outcome analyse_opened(record& rec, const request& rq, workspace& ws, observer& obs)
{
    const drained drain{ws.fourier, rec, ws.feed};
    run_steps run(rec, rq, ws, obs);
    const auto steps = [&] {
        if (!obs.opened(rec)) return run.stop();
        if (!run.start()) return false;
        plan p = rq.p;
        if (!run.one_pass() && !run.count(p)) return false;
        run.r.p = p;
        if (!obs.ready(p)) return run.stop();
        set_up_pass(p, rec.channels(), rec.cheap_to_read(), rq, ws, obs);
        if (!run.segments(p) || !run.unchanged()) return false;
        if (rq.samples_only)
            run.r.fs = run.rate();
        else
            run.r.fail = hand_out(run.r, run.rate(), rec.channels(), ws, obs, rq);
        return true;
    };
    steps();
    return run.r;
}

}  // namespace spectrel
