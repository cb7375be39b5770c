// The segment-size advisor: the scan of the record (alone, or split in two
// halves scanned at once), and the figures and table from its count and
// times.
#include "engine/advisor.h"

#include "engine/source/columns.h"

#include "platform/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

namespace spectrel {

namespace {

// What a scan of (part of) the record found. Sample numbers and lines are
// counted from the start of the part.
struct scan {
    std::int64_t count = 0;      // samples counted
    double first = 0.0;          // time of the first sample counted
    double last = 0.0;           // time of the last sample counted
    bool any = false;            // some time was converted
    fault status = fault::none;
    failure why;                 // the source's failure, with what it knows of it
    std::int64_t sample = 0;     // where a check failed
    std::int64_t line = 0;
    std::int64_t first_line = 0; // line of the first sample counted
    bool half = false;           // the last read was a half pair
};

// Places in a scan to start again from: after `count` samples, the byte
// offset where reading goes on, and the last time. One every
// `stride` samples, in fixed storage (the stride doubles when it is full).
struct checkpoint {
    std::int64_t count;
    std::int64_t offset;
    double last;
};
struct checkpoints {
    static constexpr int most = 256;
    checkpoint at[most];
    int n = 0;
    std::int64_t stride = 1;

    void note(std::int64_t count, const pair_source& src, double last)
    {
        if (count % stride != 0) return;
        if (n == most) {
            int kept = 0;
            for (int q = 0; q < n; ++q)
                if (at[q].count % (2 * stride) == 0) at[kept++] = at[q];
            n = kept;
            stride *= 2;
            if (count % stride != 0) return;
        }
        at[n++] = checkpoint{count, src.offset(), last};
    }
};

// The check every time of the record gets: finite, and (after the first)
// not earlier than the one before. Times that are not numbers or that go
// backwards (a third column, two records joined, a clock reset) would give
// figures that look right and are not.
inline fault time_check(double t, bool has_before, double before)
{
    if (!std::isfinite(t)) return fault::time_not_finite;
    if (has_before && t < before) return fault::time_backwards;
    return fault::none;
}

// A scan of src for at most `most` samples, each time checked against the
// one before (`before`, when has_before, for the first).
class time_scan {
public:
    time_scan(pair_source& src, std::int64_t most, bool has_before, double before, checkpoints* marks)
        : src_(src), most_(most), marks_(marks), before_(before), has_before_(has_before)
    {
    }

    // With first_counts the first read counts as a sample whatever it
    // converts, as the record's very first read does.
    scan run(bool first_counts);

private:
    static constexpr std::int32_t block = 512;

    std::int32_t read_block(bool& failed);
    bool read_one(bool first_counts, bool& failed);

    pair_source& src_;
    const std::int64_t most_;
    checkpoints* const marks_;
    scan s_;
    double t_ = 0.0;
    double before_;
    bool has_before_;
    bool first_ = true;
    bool blocks_ = true;   // the source may read common lines in blocks
};

// After the first sample, the common lines (rows) of a source that reads
// them so are read in blocks, each ending at the next count a checkpoint
// may take (its offset is then the reader's). Returns the samples read: 0
// where the next is to be read alone. failed: a time failed its check.
std::int32_t time_scan::read_block(bool& failed)
{
    std::int64_t room = std::min<std::int64_t>(most_ - s_.count, block);
    if (marks_) room = std::min(room, marks_->stride - s_.count % marks_->stride);
    // Lines from the last sample's, so that they fit 32 bits.
    const std::int64_t base = src_.line();
    double tb[block];
    std::int32_t lb[block];
    const std::int32_t k = src_.read_common_times(tb, lb, base, static_cast<std::int32_t>(room));
    if (k < 0) blocks_ = false;
    for (std::int32_t j = 0; j < k; ++j) {
        t_ = tb[j];
        ++s_.count;
        s_.status = time_check(t_, true, before_);
        if (s_.status != fault::none) {
            s_.sample = s_.count;
            s_.line = base + lb[j];
            failed = true;
            return j + 1;
        }
        before_ = t_;
    }
    if (k <= 0) return 0;
    s_.half = false;
    s_.last = t_;
    if (marks_) marks_->note(s_.count, src_, t_);
    return k;
}

// Reads the next sample alone: false at the end of the data. failed: its
// time failed its check.
bool time_scan::read_one(bool first_counts, bool& failed)
{
    const int got = src_.read_time(t_);
    if (got == 0) {
        if (first_ && first_counts && src_.failure() == fault::none) {
            s_.count = 1;
            s_.first = s_.last = 0.0;
        }
        return false;
    }
    s_.half = got == 1;
    ++s_.count;
    s_.status = time_check(t_, has_before_, before_);
    if (s_.status != fault::none) {
        s_.sample = s_.count;
        s_.line = src_.line();
        failed = true;
        return false;
    }
    if (first_) {
        s_.first = t_;
        s_.first_line = src_.line();
    }
    s_.last = t_;
    s_.any = true;
    if (marks_) marks_->note(s_.count, src_, t_);
    before_ = t_;
    has_before_ = true;
    first_ = false;
    return true;
}

scan time_scan::run(bool first_counts)
{
    bool failed = false;
    while (s_.count < most_) {
        if (blocks_ && !first_ && read_block(failed) > 0) {
            if (failed) return s_;
            continue;
        }
        if (!read_one(first_counts, failed)) {
            if (failed) return s_;
            break;
        }
    }
    if (src_.failure() != fault::none) {
        s_.status = src_.failure();
        s_.why = src_.why();
        s_.sample = s_.count + 1;
        s_.line = src_.line();
    }
    return s_;
}

// Scans src for at most `most` samples (see time_scan).
scan scan_times(pair_source& src, std::int64_t most, bool first_counts, bool has_before, double before,
                checkpoints* marks = nullptr)
{
    return time_scan(src, most, has_before, before, marks).run(first_counts);
}

// The figures and the table from the count and the first and last time.
failure figures(const scan& s, record_figures& fig)
{
    failure res;
    if (s.status != fault::none) return fail_known(s.status, s.why, s.sample, s.line);
    const auto N = static_cast<std::int32_t>(s.count);
    if (N < 2) {
        res.kind = fault::too_few;
        return res;
    }
    if (s.last == s.first) {
        res.kind = fault::no_advance;
        return res;
    }

    fig.t_first = s.first;
    fig.t_last = s.last;
    fig.N = N;
    fig.T = s.last - s.first;
    fig.h = fig.T / N;
    fig.r = 1.0 / fig.h;
    const double T = fig.T;
    const double h = fig.h;

    // The largest power of two not above N, at most 65536.
    const auto p = static_cast<std::int32_t>(std::log(static_cast<double>(N)) / 0.6931471805599453);
    std::int32_t L = std::int32_t{1} << p;
    std::int32_t S = 1;
    while (L > 65536) {
        L = L / 2;
        S = S * 2;
    }
    const double U = L * h;

    double df = 1.0 / U;
    std::int32_t D = 2;
    double E = 1.0 / std::sqrt(df * T);
    std::int32_t choice = 1;
    // The first row's Dof and duration describe one segment.
    fig.rows[fig.nrows++] = advice_row{choice, df, L, S, D, U, E};
    for (;;) {
        df = df + df;
        E = 1.0 / std::sqrt(df * T);
        L = L / 2;
        S = N / L;
        const double R = static_cast<double>(S * L) * h;
        D = 2 * S;
        if (L <= 4) break;
        choice = choice + 1;
        fig.rows[fig.nrows++] = advice_row{choice, df, L, S, D, R, E};
    }
    return res;
}

}  // namespace

failure advise(pair_source& src, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    return figures(scan_times(src, cap, true, false, 0.0), fig);
}

failure advise_known(std::int64_t N, double rate, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    scan s;
    s.count = N < cap ? N : cap;
    s.any = s.count > 0;
    s.first = 0.0;
    s.last = s.count > 0 ? static_cast<double>(s.count - 1) / rate : 0.0;
    return figures(s, fig);
}

namespace {

// How each reader starts a part of the record: from the start (with a byte
// limit for the first half), and in the middle of the data (a place to read
// again from).
void begin(text_pairs& r, std::FILE* f, std::int64_t limit)
{
    r.start(f, limit);
}
void begin(column_pairs& r, std::FILE* f, std::int64_t limit)
{
    r.restart(f, limit);
}
void begin_within(text_pairs& r, std::FILE* f)
{
    r.start(f);
}
void begin_within(column_pairs& r, std::FILE* f)
{
    r.start_within(f);
}

// A record counted in parts at once: part q (from 1) starts after the first
// line end at or after at[q - 1] (its start, from_[q]) and ends where part
// q + 1 starts; part 0 is the record's start. Each part is read by r[q]
// through a stream of its own.
template <class Reader>
class split_count {
public:
    split_count(std::FILE* f, const std::int64_t* at, int parts,
                const std::function<std::FILE*(std::int64_t)>& open_at, Reader* const* r, std::int32_t cap,
                checkpoints* marks)
        : f_(f), at_(at), parts_(parts), open_at_(open_at), r_(r), cap_(cap), marks_(marks)
    {
    }
    ~split_count()
    {
        for (std::FILE* g : g_)
            if (g) std::fclose(g);
    }
    split_count(const split_count&) = delete;
    split_count& operator=(const split_count&) = delete;

    // Starts each part's reader where its part starts; false where the
    // record is to be counted as one: no line end in reach, or parts that
    // would overlap (a line longer than a part).
    bool place();
    // Scans the parts at once, part 0 on this thread; false where a thread
    // would not start (the parts begun are let finish).
    bool count();
    // The parts' scans joined in order into joined; false where the record
    // is to be counted as one after all.
    bool join(scan& joined);

private:
    bool count_to_cap(int q, std::int64_t want, scan& joined);

    std::FILE* const f_;
    const std::int64_t* const at_;
    const int parts_;
    const std::function<std::FILE*(std::int64_t)>& open_at_;
    Reader* const* const r_;
    const std::int32_t cap_;
    checkpoints* const marks_;
    std::FILE* g_[max_split_parts] = {};
    std::int64_t from_[max_split_parts] = {};
    scan part_[max_split_parts];
};

template <class Reader>
bool split_count<Reader>::place()
{
    for (int q = 1; q < parts_; ++q) {
        if (at_[q - 1] <= (q > 1 ? at_[q - 2] : 0)) return false;
        g_[q] = open_at_(at_[q - 1]);
        if (!g_[q]) return false;
        const std::int64_t skipped = r_[q]->start_after_line_end(g_[q]);
        if (skipped < 0) return false;
        from_[q] = at_[q - 1] + skipped;
        if (from_[q] <= from_[q - 1]) return false;
    }
    begin(*r_[0], f_, from_[1]);
    for (int q = 1; q + 1 < parts_; ++q)
        if (!r_[q]->end_at(from_[q + 1] - at_[q - 1])) return false;
    return true;
}

template <class Reader>
bool split_count<Reader>::count()
{
    // About a thousandth of the count at most between two places (and the
    // first doubling halves their number): the read again stays short.
    std::thread others[max_split_parts];
    for (int q = 1; q < parts_; ++q) {
        marks_[q].n = 0;
        marks_[q].stride = cap_ / 1024 > 0 ? cap_ / 1024 : 1;
        try {
            others[q] = platform::quiet_thread(
                [this, q] { part_[q] = scan_times(*r_[q], cap_, false, false, 0.0, &marks_[q]); });
        } catch (const std::system_error&) {
            // A thread the system will not start: the record is counted in
            // one scan.
            for (int b = 1; b < q; ++b) others[b].join();
            return false;
        }
    }
    part_[0] = scan_times(*r_[0], cap_, true, false, 0.0);
    for (int q = 1; q < parts_; ++q) others[q].join();
    return true;
}

// The count stops inside part q, where it found nothing wrong: its last
// time is that of the part's sample `want`, read again from the nearest
// place before it.
template <class Reader>
bool split_count<Reader>::count_to_cap(int q, std::int64_t want, scan& joined)
{
    checkpoint again{0, from_[q] - at_[q - 1], joined.last};
    for (int m = 0; m < marks_[q].n && marks_[q].at[m].count <= want; ++m) again = marks_[q].at[m];
    std::fclose(g_[q]);
    g_[q] = open_at_(at_[q - 1] + again.offset);
    if (!g_[q]) return false;
    begin_within(*r_[q], g_[q]);
    const scan rest = scan_times(*r_[q], want - again.count, false, true, again.last);
    if (rest.status != fault::none || rest.count != want - again.count) return false;
    joined.count = cap_;
    joined.last = rest.any ? rest.last : again.last;
    return true;
}

// Each part's samples follow those before it, its lines follow their line
// ends, and its first time must not be earlier than the last time before
// it.
template <class Reader>
bool split_count<Reader>::join(scan& joined)
{
    joined = part_[0];
    std::int64_t line0 = 0;   // line ends before part q
    for (int q = 1; q < parts_; ++q) {
        const scan& before = part_[q - 1];
        // The parts so far decide alone when the data end before the split,
        // a part fails, or the count ends inside them.
        if (r_[q - 1]->ended_at_text() || before.status != fault::none || joined.count >= cap_) return true;
        // A half pair at the split (the next part's numbers pair the other
        // way round) or no sample in the part before (a table's header may
        // then reach past the split): one scan after all.
        if (before.half || !before.any) return false;

        line0 += r_[q - 1]->position_line() - 1;
        const scan& next = part_[q];
        if (next.any && !(next.status == fault::time_not_finite && next.sample == 1) && next.first < joined.last) {
            joined.status = fault::time_backwards;
            joined.sample = joined.count + 1;
            joined.line = line0 + next.first_line;
            return true;
        }
        const std::int64_t want = cap_ - joined.count;   // samples the count takes from this part
        if (next.count > want || (next.status != fault::none && next.sample > want))
            return count_to_cap(q, want, joined);
        if (next.status != fault::none) {
            joined.status = next.status;
            joined.why = next.why;
            joined.sample = joined.count + next.sample;
            joined.line = line0 + next.line;
            return true;
        }
        joined.count += next.count;
        if (next.any) joined.last = next.last;
    }
    return true;
}

template <class Reader>
failure split_scan(std::FILE* f, const std::int64_t* at, int cuts,
                   const std::function<std::FILE*(std::int64_t)>& open_at, Reader* const* r, record_figures& fig,
                   std::int32_t cap)
{
    fig = record_figures{};
    const auto alone = [&] {
        std::rewind(f);
        begin(*r[0], f, -1);
        return figures(scan_times(*r[0], cap, true, false, 0.0), fig);
    };
    const int parts = std::min(std::max(cuts, 0), max_split_parts - 1) + 1;
    if (parts < 2) return alone();
    static checkpoints marks[max_split_parts];
    scan joined;
    {
        split_count<Reader> split(f, at, parts, open_at, r, cap, marks);
        if (!split.place() || !split.count() || !split.join(joined)) return alone();
    }
    return figures(joined, fig);
}

}  // namespace

failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, text_pairs* const* r,
                     record_figures& fig, std::int32_t cap)
{
    return split_scan(f, at, cuts, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, column_pairs* const* r,
                     record_figures& fig, std::int32_t cap)
{
    return split_scan(f, at, cuts, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     text_pairs& a, text_pairs& b, record_figures& fig, std::int32_t cap)
{
    text_pairs* const r[] = {&a, &b};
    return split_scan(f, &half, 1, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     column_pairs& a, column_pairs& b, record_figures& fig, std::int32_t cap)
{
    column_pairs* const r[] = {&a, &b};
    return split_scan(f, &half, 1, open_at, r, fig, cap);
}

}  // namespace spectrel
