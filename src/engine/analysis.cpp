// The run of one analysis, from the record's source to each channel's PSD.
#include "engine/analysis.h"

#include "platform/infile.h"

#include <algorithm>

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
    ~drained()
    {
        t.finish();
        a.finish();
    }
};

// Segments of at most this many samples are transformed where they are
// read: for them, the hand-over to the transform thread (and the wait while
// that thread finishes converting a chunk) costs more than the transform,
// and the thread converts chunks all the while instead. (The same function
// on the same values: the same bits either way.)
constexpr std::int32_t inline_transform = 8192;

}  // namespace

failure fits(std::int32_t n, std::int64_t N)
{
    return n > N ? fail_with(fault::longer_than_record, N) : failure{};
}

outcome analyse(const record_input& in, const request& rq, workspace& ws, observer& obs)
{
    const drained drain{ws.fourier, ws.ahead};
    outcome r;
    const int K = in.table ? in.nacols : 1;
    // A table's times from its sample rate, counted from its first sample.
    const bool rate_times = in.table && (in.chosen ? in.rate > 0.0 : in.tcol == 0);
    const bool several = K > 1;
    r.channels = K;

    // The source, from the start of the record. A table's header is read
    // now, so that the front end can name its outputs after it.
    // The record must be the same one in both passes, and from the first
    // read to the last: its size and time stamp now are compared at the end
    // (a pipe has none).
    const infile::stamp before = in.once ? infile::stamp{} : infile::stamp_of(in.f);
    bool first_start = true;
    // The segment pass reads a record of pairs on two threads ahead of it
    // (the count reads it in one reader, or two halves at once).
    auto restart = [&](bool segments) -> pair_source& {
        const bool head = first_start && in.head_len > 0;
        first_start = false;
        if (in.table) {
            if (in.chosen)
                ws.table.start(in.f, in.choice, in.rate, in.checks);
            else
                ws.table.start(in.f, in.tcol, in.acols, in.nacols, in.rate);
            if (head) ws.table.put_back(in.head, in.head_len);
            ws.table.prime();
            return ws.table;
        }
        ws.text.set_checks(in.checks);
        ws.text2.set_checks(in.checks);
        if (segments) {
            ws.fourier.lend(ws.ahead);
            ws.ahead.start(in.f, in.checks, head ? in.head : nullptr, head ? in.head_len : 0, ws.text, &ws.fourier);
            return ws.ahead;
        }
        ws.text.start(in.f);
        if (head) ws.text.put_back(in.head, in.head_len);
        return ws.text;
    };
    const bool one_pass = rq.p.nsegment != 0;
    pair_source& base = restart(one_pass);
    if (in.table) {
        obs.table_header(ws.table.header());
        if (!ws.table.units().empty()) obs.table_units(ws.table.units());
        if (in.chosen && ws.table.failure() != fault::none) {
            // The columns could not be settled, or the first row is wrong:
            // nothing is named or written after it.
            r.fail = ws.table.why();
            r.fail.sample = 1;
            return r;
        }
        if (ws.table.failure() == fault::none) {
            int acols[max_channels];
            for (int k = 0; k < K; ++k) acols[k] = ws.table.amplitude_column(k);
            obs.table_columns(ws.table.time_column(), acols, K);
        }
    }
    // With the record's checks: a failure of a file that changed while it
    // was read is that change, whatever it looked like (a line cut short, a
    // sample gone).
    const auto failing = [&](failure f) {
        if (in.checks.lines && !in.once && f.kind != fault::changed && infile::stamp_of(in.f) != before)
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
        // The count. A long record is counted as two halves at once, on two
        // cores (a table only when it has a time column: times from a rate
        // count from the first sample).
        record_figures& fig = r.rec.fig;
        failure f;
        const char* name = in.name;
        const auto open_at = [name](std::int64_t at) { return infile::open_at(name, at); };
        const bool split = name && before.size >= split_size && !rate_times && !in.checks.sliced();
        if (split) {
            // From the record's start (a table's header has been read
            // already).
            std::rewind(in.f);
            if (in.table) {
                ws.table2.adopt(ws.table);
                f = advise_split(in.f, before.size / 2, open_at, ws.table, ws.table2, fig, rq.count_cap);
            } else {
                f = advise_split(in.f, before.size / 2, open_at, ws.text, ws.text2, fig, rq.count_cap);
            }
        } else if (in.checks.sliced()) {
            // Only the slice is counted: its figures choose the segment.
            ws.slicer.start(*src, in.checks);
            f = advise(ws.slicer, fig, rq.count_cap);
        } else {
            f = advise(*src, fig, rq.count_cap);
        }
        if (f) {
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
        std::rewind(in.f);
        pair_source& again = restart(true);
        shower.restart(again, 2);
        src = shown ? static_cast<pair_source*>(&shower) : &again;
    }
    r.p = p;
    if (!obs.ready(p)) {
        r.stopped = true;
        return r;
    }
    make_tables(p.nsegment, ws.tb);

    // The segment pass. In one pass the times are checked, and the record's
    // figures taken, as the samples go by; several channels read each row
    // once and share it out.
    pair_source* rows = src;
    if (in.checks.sliced()) {
        ws.slicer.start(*src, in.checks);
        rows = &ws.slicer;
    }
    if (checking) {
        ws.checker.start(*rows, in.checks);
        rows = &ws.checker;
    }
    if (several) ws.fan.start(*rows, ws.table, K);
    timing tms[max_channels];
    std::int32_t navg[max_channels] = {};   // segments handed to the transform, per channel
    for (int k = 0; k < K; ++k) {
        clear(ws.sp[k]);
        ws.seg[k].nread = 0;
    }
    // With gaps split, each stretch starts again with a whole first
    // segment; the time base stays the first stretch's.
    const bool splitting = checking && in.checks.split_gaps && in.checks.even;
    bool timed = false;
    bool first_next = false;        // the next read is a stretch's first segment
    std::int64_t longest = 0;       // the longest stretch too short for a segment
    for (bool first = true;; first = first_next, first_next = false) {
        if (several) ws.fan.fill(first ? p.nsegment : p.nhs);
        bool ended = false;
        for (int k = 0; k < K; ++k) {
            pair_source& from = several ? ws.fan.channel(k) : *rows;
            segment& seg = ws.seg[k];
            timing later;
            const read_result x = first ? read2(from, p, seg, timed ? later : tms[k]) : read3(from, p, seg);
            if (x.fscanf_error && k == 0) obs.no_first_value();
            if (checking && ws.checker.status() != fault::none) {
                failure c = fail_at(ws.checker.status(), ws.checker.sample(), ws.checker.fail_line());
                c.x = ws.checker.step();
                c.y = ws.checker.interval();
                r.fail = failing(c);
                return r;
            }
            if (x.fail) {
                r.fail = x.fail;
                if (x.fail.kind == fault::amplitude_not_finite) r.fail.detail = k;
                r.fail = failing(r.fail);
                return r;
            }
            holddat(p, seg);
            if (x.end) {
                ended = true;
                if (!first) obs.end_of_data(k, seg, p);
                continue;
            }
            if (first && k == K - 1) timed = true;
            obs.segment_read(k, ++navg[k], seg, tms[k]);
            if (p.nsegment <= inline_transform)
                transform(p, ws.tb, seg.ave, seg.y, ws.sp[k]);   // seg.y is read afresh by read3
            else
                ws.fourier.submit(p, ws.tb, seg.ave, seg.y, ws.sp[k]);
        }
        if (!ended) continue;
        if (splitting && ws.checker.at_gap()) {
            // The stretch ended at a gap: what it read of a segment is
            // left, and the next stretch begins with a first segment.
            r.samples_dropped += ws.seg[0].ns;
            if (first) longest = std::max<std::int64_t>(longest, ws.seg[0].ns);
            ws.checker.next_stretch();
            if (several) ws.fan.start(*rows, ws.table, K);
            first_next = true;
            continue;
        }
        if (splitting && first && timed) {
            r.samples_dropped += ws.seg[0].ns;
            break;
        }
        if (splitting && !first) r.samples_dropped += ws.seg[0].ns;
        if (!first) break;
        if (!one_pass) {
            // The count found enough samples: the record changed since.
            r.fail = failing(fail_with(fault::first_segment_short));
            return r;
        }
        if (splitting && ws.checker.stretches() > 1) {
            longest = std::max<std::int64_t>(longest, ws.seg[0].ns);
            failure g = fail_with(fault::no_whole_stretch, ws.checker.stretches());
            g.extra = longest;
            r.fail = g;
            return r;
        }
        // In one pass a short record shows here, with the checks the count
        // makes at its end.
        const std::int64_t n = ws.checker.count();
        if (n < 2)
            r.fail = fail_with(fault::too_few);
        else if (ws.checker.last_time() == ws.checker.first_time())
            r.fail = fail_with(fault::no_advance);
        else
            r.fail = fits(p.nsegment, n);
        return r;
    }
    r.tm = tms[0];
    if (checking) {
        r.rec.samples = ws.checker.count();
        r.rec.t_first = ws.checker.first_time();
        r.rec.t_last = ws.checker.last_time();
        r.uneven = ws.checker.uneven();
        r.first_uneven_line = ws.checker.first_uneven_line();
        if (splitting) r.stretches = ws.checker.stretches();
    }
    if (in.checks.sliced()) r.samples_before = ws.slicer.before();
    if (in.checks.skip_text) {
        r.lines_skipped = in.table ? ws.table.skipped() : ws.text.skipped();
        r.first_skipped_line = in.table ? ws.table.first_skipped_line() : ws.text.first_skipped_line();
    }
    ws.fourier.finish();
    r.ended_at_text = in.table ? ws.table.ended_at_text() : ws.text.ended_at_text();
    if (r.ended_at_text && in.checks.stop_at_text) {
        r.end_line = in.table ? ws.table.line() : ws.text.line();
        r.lines_unread = in.table ? ws.table.lines_left() : ws.text.lines_left();
    }

    // The record changed while it was read: the count and the pass disagree
    // (below the count's cap), or its size or time stamp moved.
    // (A slice is not read to the record's end, and stretches leave samples
    // unread into segments: the count's figure cannot be compared then.)
    const bool whole = !in.checks.sliced() && !splitting;
    const bool changed =
        !in.once && ((whole && r.rec.counted && r.rec.fig.N < rq.count_cap && ws.seg[0].nread != r.rec.fig.N) ||
                     infile::stamp_of(in.f) != before);
    if (changed) {
        r.fail = fail_with(fault::changed);
        return r;
    }

    // Each channel's PSD. The run's one sample rate: the given rate, else
    // the whole record's (N - 1) / (last time - first time); the standard
    // convention scales by it, and the integrals divide by the bins' true
    // frequencies k fs / n in both conventions.
    // (Gaps split or joined: the stretches' own rate, their intervals over
    // their spans, the gaps left out.)
    const bool stretched = checking && in.checks.even && ws.checker.stretches() > 1;
    const double fs = rate_times   ? in.rate
                      : stretched ? ws.checker.even_rate()
                                  : static_cast<double>(r.rec.samples - 1) / (r.rec.t_last - r.rec.t_first);
    r.fs = fs;
    double sumw2 = 0.0;
    if (p.conv == convention::standard) sumw2 = sum_of_squares(p.window, p.nsegment, ws.tb);
    weighting w = rq.w;
    w.bin_hz = fs / p.nsegment;
    w.window = p.window;
    // Every channel is scaled (and weighted, as asked), and found finite,
    // before any is written: a PSD of infinities and NaNs (amplitudes too
    // large for the transform, or a weighting that takes the lines beyond
    // double's range, either way) fails the run, with nothing written.
    psd_summary sums[max_channels];
    for (int k = 0; k < K; ++k) {
        sums[k] = p.conv == convention::standard ? psd_standard_scaled(ws.sp[k], p.nsegment, fs, sumw2)
                                                 : psd_scaled(ws.sp[k], p.nsegment, r.tm.df);
        const bool scaled_finite = psd_finite(sums[k]);
        std::int32_t lost = 0;
        if (w.any()) sums[k] = weighted(sums[k], ws.sp[k].mag, w, &lost);
        if (!psd_finite(sums[k])) {
            r.fail = fail_with(scaled_finite ? fault::scaled_too_large : fault::overflow, k);
            return r;
        }
        if (lost > 0) {
            r.fail = fail_with(fault::scaled_too_small, k);
            r.fail.extra = lost;
            return r;
        }
    }
    const auto line = [&obs](const char* text, std::size_t len) { obs.psd_line(text, len); };
    for (int k = 0; k < K; ++k) {
        if (!obs.psd_open(k, r)) continue;
        psd_lines(sums[k], line);
        obs.psd_done(k, sums[k]);
    }
    return r;
}

}  // namespace spectrel
