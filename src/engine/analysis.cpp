// The run of one analysis, from the record's source to each channel's PSD.
#include "engine/analysis.h"

#include "engine/report/confidence.h"
#include "platform/infile.h"
#include "platform/memory.h"
#include "platform/threads.h"

#include <algorithm>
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
    watched(pair_source& inner, observer& obs, int passes) : inner_(&inner), obs_(obs), passes_(passes) {}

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

    pair_source* inner_;
    observer& obs_;
    int passes_;
    int pass_ = 1;
    std::int64_t count_ = 0;
};

// Waits for the transform thread on every way out of a run, so that no
// segment is still being added when the spectra are read or reused.
struct drained {
    transformer& t;
    pairs_ahead& a;
    table_ahead& b;
    ~drained()
    {
        t.finish();
        a.finish();
        b.finish();
    }
};

// Segments of at most this many samples are transformed where they are
// read: for them, the hand-over to the transform thread (and the wait while
// that thread finishes converting a chunk) costs more than the transform,
// and the thread converts chunks all the while instead. (The same function
// on the same values: the same bits either way.)
constexpr std::int32_t inline_transform = 8192;

// The record's source, from its start, for one pass: a record of frames
// its reader; a table its reader with the columns asked; pairs one reader
// (the count) or, for the segment pass, pairs read ahead on two threads.
class sources {
public:
    sources(const record_handle& h, const record_input& in, workspace& ws) : h_(h), in_(in), ws_(ws) {}

    bool table() const { return h_.kind == record_kind::table; }
    bool text() const { return h_.frames == nullptr; }

    pair_source& start(bool segments)
    {
        const bool head = first_ && h_.head_len > 0;
        const bool again = !first_;
        first_ = false;
        if (h_.frames) {
            if (again) h_.frames->rewind();
            return *h_.frames;
        }
        if (again) std::rewind(in_.f);
        if (table()) {
            if (in_.chosen)
                ws_.table.start(in_.f, in_.choice, in_.rate, in_.checks);
            else
                ws_.table.start(in_.f, in_.tcol, in_.acols, in_.nacols, in_.rate);
            if (head) ws_.table.put_back(h_.head, h_.head_len);
            ws_.table.prime();
            // In the segment pass, the rows after those the reader holds
            // are read ahead in chunks, as pairs are.
            table_rows_ = false;
            if (segments) {
                ws_.fourier.lend(ws_.table_rows);
                table_rows_ = ws_.table_rows.start_rest(in_.f, ws_.table, &ws_.fourier);
                if (table_rows_) return ws_.table_rows;
            }
            return ws_.table;
        }
        ws_.text.set_checks(in_.checks);
        for (text_pairs& part : ws_.text_parts) part.set_checks(in_.checks);
        if (segments) {
            ws_.fourier.lend(ws_.ahead);
            ws_.ahead.start(in_.f, in_.checks, head ? h_.head : nullptr, head ? h_.head_len : 0, ws_.text,
                            &ws_.fourier);
            return ws_.ahead;
        }
        ws_.text.start(in_.f);
        if (head) ws_.text.put_back(h_.head, h_.head_len);
        return ws_.text;
    }

    // The reader whose row() holds every channel's amplitudes.
    const row_source& rows() const
    {
        if (h_.frames) return *h_.frames;
        if (table_rows_) return ws_.table_rows;
        return ws_.table;
    }

    // Where the data of a text record ended (at text, with stop_at_text).
    bool ended_at_text() const
    {
        if (!text()) return false;
        return table() ? ws_.table.ended_at_text() : ws_.text.ended_at_text();
    }
    std::int64_t end_line() const { return table() ? ws_.table.line() : ws_.text.line(); }
    std::int64_t lines_left() { return table() ? ws_.table.lines_left() : ws_.text.lines_left(); }

private:
    const record_handle& h_;
    const record_input& in_;
    workspace& ws_;
    bool first_ = true;
    bool table_rows_ = false;   // the table is read ahead (table_rows)
};

// The advisor's count of the record: from the header's length where it
// gives one; a long text record counted in parts at once, on two cores or
// more (a table only when it has a time column: times from a rate count
// from the first sample); else one scan of src.
failure count_record(const record_handle& h, const record_input& in, const request& rq, workspace& ws,
                     pair_source& src, record_figures& fig)
{
    if (in.checks.sliced()) {
        // Only the slice is counted: its figures choose the segment.
        ws.slicer.start(src, in.checks);
        return advise(ws.slicer, fig, rq.count_cap);
    }
    if (h.frames && h.samples >= 0) return advise_known(h.samples, h.rate, fig, rq.count_cap);
    const char* name = in.name;
    const auto open_at = [name](std::int64_t at) { return infile::open_at(name, at); };
    const bool split = !h.frames && name && h.before.size >= split_size && h.rate <= 0.0;
    if (!split) return advise(src, fig, rq.count_cap);
    // From the record's start (a table's header has been read already).
    std::rewind(in.f);
    const long long size = h.before.size;
    int parts = std::min(std::max(platform::usable_cores(), 2), max_split_parts);
    while (parts > 2 && size / parts < split_size / 2) --parts;
    std::int64_t at[max_split_parts - 1];
    for (int q = 1; q < parts; ++q) at[q - 1] = static_cast<std::int64_t>(size / parts * q);
    if (h.kind == record_kind::table) {
        column_pairs* r[max_split_parts] = {&ws.table};
        for (int q = 1; q < parts; ++q) {
            r[q] = &ws.table_parts[q - 1];
            r[q]->adopt(ws.table);
        }
        return advise_split(in.f, at, parts - 1, open_at, r, fig, rq.count_cap);
    }
    text_pairs* r[max_split_parts] = {&ws.text};
    for (int q = 1; q < parts; ++q) r[q] = &ws.text_parts[q - 1];
    return advise_split(in.f, at, parts - 1, open_at, r, fig, rq.count_cap);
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

// The segment pass over rows (checked as they go when `checking`): read2,
// holddat and read3 per channel (several channels read each row once and
// share it out), each segment told to the observer; then the segment of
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
failure segment_pass(const plan& p, int K, pair_source& rows, const row_source& table, bool checking, bool one_pass,
                     bool splitting, workspace& ws, observer& obs, timing* tms, bool& whole, std::int64_t& dropped)
{
    whole = true;
    const bool several = K > 1;
    if (several) ws.fan.start(rows, table, K);
    // The pages the fan writes first, filled at once (the segments' were,
    // by pass_setup).
    if (several) ws.fan.prefault(p.nsegment);
    std::int32_t navg = 0;   // segments of every channel handed to the transform
    for (int k = 0; k < K; ++k) ws.seg[k].nread = 0;
    spectrum_listener* listener = obs.wants_spectra() ? &obs : nullptr;
    cpair* ys[max_channels];
    double aves[max_channels];
    bool timed = false;             // the first segment has set the time base
    bool first_next = false;        // the next read is a stretch's first segment
    std::int64_t longest = 0;       // the longest stretch too short for a segment
    double t0 = 0.0;                // the stretch's first time, and its step
    double dt = 0.0;
    std::int64_t in_stretch = 0;    // segments of the stretch so far
    for (bool first = true;; first = first_next, first_next = false) {
        if (several) ws.fan.fill(first ? p.nsegment : p.nstep);
        bool ended = false;
        for (int k = 0; k < K; ++k) {
            pair_source& chan = several ? ws.fan.channel(k) : rows;
            segment& seg = ws.seg[k];
            timing later;
            timing& tk = timed ? later : tms[k];
            const read_result x = first ? read2(chan, p, seg, tk) : read3(chan, p, seg);
            if (x.fscanf_error && k == 0) obs.no_first_value();
            if (checking && ws.checker.status() != fault::none) {
                failure c = fail_at(ws.checker.status(), ws.checker.sample(), ws.checker.fail_line());
                c.x = ws.checker.step();
                c.y = ws.checker.interval();
                return c;
            }
            if (x.fail) {
                failure f = x.fail;
                if (f.kind == fault::amplitude_not_finite) f.detail = k;
                return f;
            }
            holddat(p, seg);
            if (x.end) {
                ended = true;
                if (!first) obs.end_of_data(k, seg, p);
                continue;
            }
            if (first && k == 0) {
                t0 = tk.time1;
                dt = tk.dt;
                in_stretch = 0;
            }
            if (first && k == K - 1) timed = true;
            obs.segment_read(k, navg + 1, seg, tms[k]);
            ys[k] = seg.y;   // seg.y is read afresh by read3
            aves[k] = seg.ave;
        }
        if (!ended) {
            ++navg;
            const double t = t0 + static_cast<double>(in_stretch * p.nstep) * dt;
            ++in_stretch;
            if (p.nsegment <= inline_transform)
                segment_spectra(p, ws.tb, K, ys, aves, navg, t, ws.acc, listener);
            else
                ws.fourier.submit(p, ws.tb, K, ys, aves, navg, t, ws.acc, listener);
            continue;
        }
        if (splitting && ws.checker.at_gap()) {
            // The stretch ended at a gap: what it read of a segment is
            // left, and the next stretch begins with a first segment.
            dropped += ws.seg[0].ns;
            if (first) longest = std::max<std::int64_t>(longest, ws.seg[0].ns);
            ws.checker.next_stretch();
            if (several) ws.fan.start(rows, table, K);
            first_next = true;
            continue;
        }
        if (splitting && (!first || timed)) dropped += ws.seg[0].ns;
        if (!first || timed) return {};
        // The count found enough samples: the record changed since.
        if (!one_pass) return fail_with(fault::first_segment_short);
        if (splitting && ws.checker.stretches() > 1) {
            failure g = fail_with(fault::no_whole_stretch, ws.checker.stretches());
            g.extra = std::max<std::int64_t>(longest, ws.seg[0].ns);
            return g;
        }
        // In one pass a short record shows here.
        whole = false;
        const std::int64_t n = ws.checker.count();
        if (n < 2) return fail_with(fault::too_few);
        if (ws.checker.last_time() == ws.checker.first_time()) return fail_with(fault::no_advance);
        return fits(p.nsegment, n);
    }
}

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

// Each channel's PSD, scaled (and weighted, as asked) and found finite
// before any is handed out: a PSD of infinities and NaNs (amplitudes too
// large for the transform, or a weighting that takes the lines beyond
// double's range, either way) fails the run, with nothing written. The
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
    const double low = w.band_low >= 0.0 ? w.band_low : 1.0;
    const double high = w.band_low >= 0.0 ? w.band_high : -1.0;
    for (int q = 0; q < static_cast<int>(acc.pairs().size()); ++q)
        obs.cross_done(q, cross_spectrum(acc, q, p, fs, sumw2, w.gain, dof, low, high));
    return {};
}

// A table's header, its units line and its columns told to the observer;
// false (with r.fail) when the columns asked could not be settled or the
// first row is wrong: nothing is named or written after it.
bool tell_table(const record_input& in, int K, workspace& ws, observer& obs, outcome& r)
{
    obs.table_header(ws.table.header());
    if (!ws.table.units().empty()) obs.table_units(ws.table.units());
    if (in.chosen && ws.table.failure() != fault::none) {
        r.fail = ws.table.why();
        r.fail.sample = 1;
        return false;
    }
    if (ws.table.failure() == fault::none) {
        int acols[max_channels];
        for (int k = 0; k < K; ++k) acols[k] = ws.table.amplitude_column(k);
        obs.table_columns(ws.table.time_column(), acols, K);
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
void take_pass_figures(sources& from, const record_input& in, bool checking, bool splitting, workspace& ws,
                       outcome& r)
{
    if (checking) {
        r.rec.samples = ws.checker.count();
        r.rec.t_first = ws.checker.first_time();
        r.rec.t_last = ws.checker.last_time();
        r.uneven = ws.checker.uneven();
        r.first_uneven_line = ws.checker.first_uneven_line();
        if (splitting) r.stretches = ws.checker.stretches();
    }
    if (in.checks.sliced()) r.samples_before = ws.slicer.before();
    if (in.checks.skip_text && from.text()) {
        r.lines_skipped = from.table() ? ws.table.skipped() : ws.text.skipped();
        r.first_skipped_line = from.table() ? ws.table.first_skipped_line() : ws.text.first_skipped_line();
    }
    r.ended_at_text = from.ended_at_text();
    if (r.ended_at_text && in.checks.stop_at_text) {
        r.end_line = from.end_line();
        r.lines_unread = from.lines_left();
    }
}

// The run's one sample rate: the record's given or told rate, else with
// gaps split the stretches' own, else (N - 1) / (last time - first time).
double run_rate(const record_handle& h, const record_input& in, bool checking, const workspace& ws,
                const outcome& r)
{
    if (h.rate > 0.0) return h.rate;
    if (checking && in.checks.even && ws.checker.stretches() > 1) return ws.checker.even_rate();
    return static_cast<double>(r.rec.samples - 1) / (r.rec.t_last - r.rec.t_first);
}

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
        const record_handle h = open_record(in, ws.readers);
        if (h.fail) {
            r.fail = h.fail;
            return r;
        }
        r = analyse_opened(h, in, rq, ws, obs);
    } catch (const std::bad_alloc&) {
        r = outcome{};
        r.fail = fail_no_memory();
    } catch (const std::system_error& e) {
        r = outcome{};
        r.fail = fail_text(std::string("the system refused the analysis a thread: ") + e.what());
    }
    // libsndfile lets go of the stream now, before the caller closes it.
    ws.readers.sound.close();
    return r;
}

outcome analyse_opened(const record_handle& h, const record_input& in, const request& rq, workspace& ws,
                       observer& obs)
{
    const drained drain{ws.fourier, ws.ahead, ws.table_rows};
    outcome r;
    const int K = h.channels;
    r.channels = K;
    if (!obs.opened(h)) {
        r.stopped = true;
        return r;
    }

    // The source, from the start of the record. A table's header is read
    // now, so that the front end can name its outputs after it.
    sources from(h, in, ws);
    const bool one_pass = rq.p.nsegment != 0;
    pair_source& base = from.start(one_pass);
    if (from.table() && !tell_table(in, K, ws, obs, r)) return r;
    // The record must be the same one in both passes, and from the first
    // read to the last: its size and time stamp when it was opened are
    // compared at the end (a pipe has none). With the record's checks, a
    // failure of a file that changed while it was read is that change,
    // whatever it looked like (a line cut short, a sample gone).
    const auto failing = [&](failure f) {
        if (in.checks.lines && !in.once && f.kind != fault::changed && infile::stamp_of(in.f) != h.before)
            return fail_with(fault::changed);
        return f;
    };

    // Every time used is checked as it goes by: in one pass always, and in
    // two passes when the record's own checks are asked for (the count
    // stops at its cap, the analysis does not).
    const bool checking = one_pass || in.checks.lines || in.checks.even;
    watched shower(base, obs, one_pass ? 1 : 2);
    const bool shown = obs.wants_progress();
    pair_source* src = shown ? static_cast<pair_source*>(&shower) : &base;

    plan p = rq.p;
    if (!one_pass) {
        record_figures& fig = r.rec.fig;
        if (const failure f = count_record(h, in, rq, ws, *src, fig)) {
            r.fail = failing(f);
            return r;
        }
        r.rec.counted = true;
        r.rec.samples = fig.N;
        r.rec.t_first = fig.t_first;
        r.rec.t_last = fig.t_last;
        if (!obs.counted(fig, p)) {
            r.stopped = true;
            return r;
        }
        r.p = p;
        if (const failure g = fits(p.nsegment, fig.N)) {
            r.fail = g;
            return r;
        }
        // A record of frames counted from its header has not been read
        // (a slice of it has: its count read it through).
        pair_source& again = h.frames && h.samples >= 0 && !in.checks.sliced() ? base : from.start(true);
        shower.restart(again, 2);
        src = shown ? static_cast<pair_source*>(&shower) : &again;
    }
    r.p = p;
    if (!obs.ready(p)) {
        r.stopped = true;
        return r;
    }
    set_up_pass(p, K, !from.text(), rq, ws, obs);

    // The segment pass. In one pass the times are checked, and the record's
    // figures taken, as the samples go by.
    pair_source* rows = src;
    if (in.checks.sliced()) {
        ws.slicer.start(*rows, in.checks);
        rows = &ws.slicer;
    }
    if (checking) {
        ws.checker.start(*rows, in.checks);
        rows = &ws.checker;
    }
    timing tms[max_channels];
    bool whole = true;
    const bool splitting = checking && in.checks.split_gaps && in.checks.even;
    if (const failure f = segment_pass(p, K, *rows, from.rows(), checking, one_pass, splitting, ws, obs, tms, whole,
                                       r.samples_dropped)) {
        // A record too short for a segment in one pass is not a change of
        // the file.
        r.fail = whole ? failing(f) : f;
        return r;
    }
    if (!whole) return r;
    r.tm = tms[0];
    ws.fourier.finish();
    take_pass_figures(from, in, checking, splitting, ws, r);

    // The record changed while it was read: the count and the pass disagree
    // (below the count's cap), or its size or time stamp moved.
    // (A slice is not read to the record's end, and stretches leave samples
    // unread into segments: the count's figure cannot be compared then.)
    const bool all_read = !in.checks.sliced() && !splitting;
    const bool changed =
        !in.once && ((all_read && r.rec.counted && r.rec.fig.N < rq.count_cap && ws.seg[0].nread != r.rec.fig.N) ||
                     infile::stamp_of(in.f) != h.before);
    if (changed) {
        r.fail = fail_with(fault::changed);
        return r;
    }
    r.fail = hand_out(r, run_rate(h, in, checking, ws, r), K, ws, obs, rq);
    return r;
}

}  // namespace spectrel
